#!/usr/bin/env bash
# End-to-end latency and memory of the built module (Release): for each
# drawing size, the benchmark rig (bench/rig: Lighting Devices with 20 mapped
# fields) is written as a drawing file, opened in the headless host and synced
# with the reference service, in a private network (scripts/private-network.sh)
# so that discovery meets no other program. Reported per size:
#
#   first full observation   Start Sync chosen -> the service holds the whole
#                            full observation
#   edit -> delta received   an edit typed in the drawing -> the service holds
#                            the whole delta observation that carries it
#                            (min/median/max)
#   edit -> delta handled    the same until the service has also read the
#                            observation's JSON and acted on it: its own time,
#                            which a faster service would not spend
#   peak RSS                 the headless host's high-water mark with sync on, with
#                            the same scenario without Start Sync, and the difference
#
#   scripts/bench-latency.sh                 # 2000 and 20000 devices
#   scripts/bench-latency.sh 500 5000        # other sizes
#   EDITS=9 EDIT_GAP=5s scripts/bench-latency.sh 20000   # default gap: 2s, 15s from 10000 devices
#
# Times are taken where the lines arrive: every line the host and the service
# print is stamped with the wall clock as the script reads it (both print a
# line per event and flush it). The service prints its RECV line once it has
# acted on the request, with the milliseconds it took from the moment the
# whole request was in its hands (took=Nms): the arrival is the line's time
# less that. Peak RSS is the host's VmHWM, read every 100 ms while
# it runs; the scenario ends with a second of idling, so the last reading is
# the peak. Logs stay in build/bench-latency/.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C

build=${RGSYNC_BENCH_BUILD:-build/release}
run_root=build/bench-latency
edits=${EDITS:-7}
edit_gap=${EDIT_GAP:-}

if [ -z "${RGSYNC_BENCH_IN_PRIVATE_NETWORK:-}" ]; then
  for size in "$@"; do
    case "$size" in
      '' | *[!0-9]*) echo "usage: $0 [DEVICES...]  (whole numbers; default 2000 20000)" >&2; exit 2 ;;
    esac
  done
  case "$edits" in '' | *[!0-9]* | 0) echo "EDITS must be a whole number from 1" >&2; exit 2 ;; esac
  scripts/install-deps.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRGSYNC_BUILD_TOOLS=ON >/dev/null
  cmake --build "$build" -j "$(nproc)" --target rgsync_module rigbinder-headless-host \
    rigbinder-reference-service rgsync-bench-rig
  exec scripts/private-network.sh env RGSYNC_BENCH_IN_PRIVATE_NETWORK=1 "$0" "$@"
fi

[ $# -gt 0 ] || set -- 2000 20000

module="$build/src/Rigbinder-Sync.vlb"
host_bin="$build/tools/headless_host/rigbinder-headless-host"
service_bin="$build/tools/reference_service/rigbinder-reference-service"
rig_bin="$build/bench/rgsync-bench-rig"

. scripts/reference-service.sh

# The timestamp of the first line of FILE matching the extended regular
# expression PATTERN whose time is at or after AFTER (empty: none).
first_after() {
  awk -v after="$2" -v pattern="$3" '$1 >= after && $0 ~ pattern { print $1; exit }' "$1"
}

# scenario SYNC(on|off) DEVICES: the host's scenario lines.
scenario() {
  local sync=$1 devices=$2 gap=$3 k
  echo "open"
  if [ "$sync" = on ]; then settled_start_steps; fi
  echo "idle-until quiet 5s 900s"
  for k in $(seq 1 "$edits"); do
    echo "edit BENCH-$(((k * 7919) % devices)) \"Field 3=bench-edit-$k\""
    echo "idle $gap"
  done
  echo "idle-until quiet 2s 900s"
  echo "idle 1s"
}

# run_host SYNC DEVICES DIR: runs one scenario; the host's stamped output goes
# to DIR/host-SYNC.log, its peak RSS (kB) to DIR/rss-SYNC.
run_host() {
  local sync=$1 devices=$2 dir=$3 gap=$4 host_pid hwm=0 now status
  scenario "$sync" "$devices" "$gap" > "$dir/scenario-$sync.txt"
  rm -f "$dir/settings-$sync.json"
  "$host_bin" --module "$module" --resources resources --drawing "$dir/rig.json" \
    --settings "$dir/settings-$sync.json" --script "$dir/scenario-$sync.txt" \
    > >(stamp > "$dir/host-$sync.log") 2>&1 &
  host_pid=$!
  while kill -0 "$host_pid" 2>/dev/null; do
    now=$(awk '/^VmHWM:/ { print $2 }' "/proc/$host_pid/status" 2>/dev/null || true)
    [ -n "$now" ] && hwm=$now
    sleep 0.1
  done
  set +e
  wait "$host_pid"
  status=$?
  set -e
  echo "$hwm" > "$dir/rss-$sync"
  sleep 0.2  # the stamped log catches up
  if [ "$status" -ne 0 ]; then
    echo "The headless host failed (sync $sync, $devices devices); see $dir/host-$sync.log:" >&2
    grep -E ' (FAIL|FAILED) ' "$dir/host-$sync.log" >&2 || true
    exit 1
  fi
}

start_service_of_rig() {
  local dir=$1
  printf '%s\n' 'wait-sync 1 timeout=900' 'update BENCH-0 "Field 15=synced"' > "$dir/service-script.txt"
  start_service "$dir"
}

ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", (b - a) * 1000 }'; }

# The first RECV observation line of FILE of KIND (full|delta) at or after
# AFTER, as "ARRIVED HANDLED": the times the whole request was in the
# service's hands (its line's time less its took=Nms) and of its line.
observation_after() {
  awk -v after="$2" -v kind="$3" '$1 >= after && $2 == "RECV" && $3 == "observation" && $4 == kind {
      took = 0
      for (i = 5; i <= NF; i++) if ($i ~ /^took=[0-9]+ms$/) { took = substr($i, 6) + 0 }
      printf "%.6f %s\n", $1 - took / 1000, $1
      exit
    }' "$1"
}

# "min M ms, median D ms, max X ms (N edits: ...)" of the given milliseconds.
spread() {
  local sorted count
  sorted=$(printf '%s\n' "$@" | sort -n)
  count=$#
  printf 'min %s ms, median %s ms, max %s ms (%s edits: %s)' "$(echo "$sorted" | head -n 1)" \
    "$(echo "$sorted" | sed -n "$(((count + 1) / 2))p")" "$(echo "$sorted" | tail -n 1)" "$count" "$*"
}

mkdir -p "$run_root"
chmod 700 "$run_root"  # the service's log holds the connection blob, API key included
summary="$run_root/summary.txt"
: > "$summary"

for devices in "$@"; do
  dir="$run_root/$devices"
  rm -rf "$dir"
  mkdir -p "$dir"
  gap=${edit_gap:-$([ "$devices" -ge 10000 ] && echo 15s || echo 2s)}
  echo "== $devices Lighting Devices x 20 mapped fields ($edits edits, $gap apart)"
  "$rig_bin" "$devices" "$dir/rig.json" "$dir/mapping.json"

  start_service_of_rig "$dir"
  run_host on "$devices" "$dir" "$gap"
  stop_service

  started=$(first_after "$dir/host-on.log" 0 '] STEP menu "Start Sync"')
  read -r full full_handled < <(observation_after "$dir/service.log" "$started" full)
  [ -n "${full:-}" ] || { echo "The service never received the full observation; see $dir/." >&2; exit 1; }
  received=()
  handled=()
  while read -r edited; do
    read -r delta delta_handled < <(observation_after "$dir/service.log" "$edited" delta)
    [ -n "${delta:-}" ] || { echo "An edit at $edited never reached the service; see $dir/." >&2; exit 1; }
    received+=("$(ms "$edited" "$delta")")
    handled+=("$(ms "$edited" "$delta_handled")")
  done < <(awk '/] STEP edit BENCH-/ { print $1 }' "$dir/host-on.log")

  run_host off "$devices" "$dir" "$gap"
  rss_on=$(cat "$dir/rss-on")
  rss_off=$(cat "$dir/rss-off")

  {
    echo "devices=$devices"
    echo "  first full observation:  $(ms "$started" "$full") ms received, $(ms "$started" "$full_handled") ms handled"
    echo "  edit -> delta received:  $(spread "${received[@]}")"
    echo "  edit -> delta handled:   $(spread "${handled[@]}")"
    echo "  peak RSS, sync on:       $((rss_on / 1024)) MB"
    echo "  peak RSS, sync off:      $((rss_off / 1024)) MB"
    echo "  added by sync:           $(((rss_on - rss_off) / 1024)) MB"
  } | tee -a "$summary"
done
echo "Logs: $run_root/"
