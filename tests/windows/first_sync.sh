#!/bin/sh
# The first sync of examples/small-rig.json under Wine: the Windows headless
# host loads the Windows module, opens the drawing and starts sync against the
# native reference service, which then changes three fixtures and adds one;
# every change must be applied, verified and acknowledged. Run by CTest in the
# private network of scripts/test-windows.sh, which names the native reference
# service in RGSYNC_NATIVE_REFERENCE_SERVICE.
#
#   first_sync.sh WINE HOST_EXE MODULE SOURCE_DIR RUN_DIR
set -eu

wine=$1 host_exe=$2 module=$3 source=$4 run=$5
service_bin=${RGSYNC_NATIVE_REFERENCE_SERVICE:?run through scripts/test-windows.sh}

rm -rf "$run"
mkdir -p "$run"
cp "$source/examples/small-rig.json" "$run/small-rig.json"

service_pid=""
cleanup() {
  if [ -n "$service_pid" ]; then
    kill -TERM "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

# The service takes the first free port of the desktop range.
"$service_bin" --show-id demo-show --script "$source/examples/demo/service-script.txt" --no-stdin \
  > "$run/service.log" 2>&1 &
service_pid=$!
tries=0
until grep -q '^READY ' "$run/service.log"; do
  tries=$((tries + 1))
  if [ $tries -gt 600 ] || ! kill -0 "$service_pid" 2>/dev/null; then
    echo "The reference service did not get ready:" >&2
    cat "$run/service.log" >&2
    exit 1
  fi
  sleep 0.1
done
# The scenario reads the blob from the environment.
RGSYNC_BLOB=$(sed -n 's/^BLOB //p' "$run/service.log" | head -n 1)
export RGSYNC_BLOB

status=0
"$wine" "$host_exe" --module "$module" --resources "$source/resources" \
  --drawing "$run/small-rig.json" --settings "$run/settings.json" \
  --script "$source/examples/demo/host-scenario.txt" > "$run/host.log" 2>&1 || status=$?

kill -TERM "$service_pid" 2>/dev/null || true
wait "$service_pid" 2>/dev/null || true
service_pid=""

cat "$run/host.log"
grep -E '^(RECV|INSTRUCTION|DONE|TIMEOUT|SUMMARY)' "$run/service.log" || true
fail() { echo "FAILED: $*" >&2; exit 1; }
[ "$status" -eq 0 ] || fail "the headless host ended with status $status"
grep -q '^DONE wait-ack' "$run/service.log" || fail "the service did not get every acknowledgement"
grep -q '^INSTRUCTION ' "$run/service.log" || fail "the service printed no instruction"
if grep '^INSTRUCTION ' "$run/service.log" | grep -qv 'status=applied'; then
  fail "an instruction was not applied"
fi
echo "First sync under Wine: every instruction applied, verified and acknowledged."
