# Shared by the scripts that run the reference service (sourced, not run): the
# reference service started and stopped around a run of the headless host,
# and every line of output stamped with the wall clock as it is read.
# Expects $service_bin; sets $service_pid and exports RGSYNC_BLOB.

service_pid=""
cleanup() {
  if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then
    kill -TERM "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Each line prefixed with the wall clock (seconds) at which it was read.
stamp() {
  local line
  while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done
}

# start_service DIR [OPTION...]: the service of the rig in DIR (its
# mapping.json, the commands of its service-script.txt), logging to
# DIR/service.log; returns once it is ready, with RGSYNC_BLOB exported.
start_service() {
  local dir=$1
  shift
  "$service_bin" --show-id bench-show --field-mapping "$dir/mapping.json" --no-stdin \
    --script "$dir/service-script.txt" "$@" \
    > >(stamp > "$dir/service.log") 2>&1 &
  service_pid=$!
  for _ in $(seq 1 600); do
    grep -q ' READY ' "$dir/service.log" 2>/dev/null && break
    kill -0 "$service_pid" 2>/dev/null || { echo "The reference service ended before it was ready." >&2; exit 1; }
    sleep 0.1
  done
  grep -q ' READY ' "$dir/service.log" || { echo "The reference service did not get ready." >&2; exit 1; }
  RGSYNC_BLOB=$(sed -n 's/^[0-9.]* BLOB //p' "$dir/service.log" | head -n 1)
  export RGSYNC_BLOB
}

# The host's scenario lines that open the rig and start sync, until the
# first sync is committed and acknowledged (the service's script marks
# BENCH-0 once it is: then the start-up runs are over and what follows is
# timed on a settled plug-in).
settled_start_steps() {
  echo 'answer "${RGSYNC_BLOB}"'
  echo 'menu "Start Sync"'
  echo 'idle-until message "Rigbinder Sync started." 600s'
  echo 'idle-until field BENCH-0 "Field 15" synced 900s'
  echo "idle-until acknowledged 900s"
}

stop_service() {
  kill -TERM "$service_pid" 2>/dev/null || true
  wait "$service_pid" 2>/dev/null || true
  service_pid=""
}
