#!/usr/bin/env bash
# The show's change of one device while the designer keeps editing another,
# end to end through the built module (Release) in the headless host against
# the reference service, in a private network (scripts/private-network.sh):
# on the benchmark rig (bench/rig) of DEVICES Lighting Devices, the user types
# into "Field 3" of BENCH-7 every EDIT_GAP for EDIT_SECONDS; a few syncs into
# the edits the show changes "Field 0" of BENCH-11. Reported:
#
#   queued -> acknowledged   the show queued its change -> the service took in
#                            its acknowledgement "applied"
#   deferred acknowledgements of the change before that one
#   edits typed meanwhile, and whether the last value typed stands in the
#   drawing and in the show once the edits have stopped
#
#   scripts/bench-show-change-while-editing.sh                # 20000 devices, 40 s of edits 0.5 s apart
#   EDIT_SECONDS=8 EDIT_GAP=0.3 scripts/bench-show-change-while-editing.sh 2000
#
# Logs stay in build/bench-show-change/.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C

build=${RGSYNC_BENCH_BUILD:-build/release}
run_root=build/bench-show-change
edit_seconds=${EDIT_SECONDS:-40}
edit_gap=${EDIT_GAP:-0.5}

if [ -z "${RGSYNC_BENCH_IN_PRIVATE_NETWORK:-}" ]; then
  case "${1:-20000}" in '' | *[!0-9]*) echo "usage: $0 [DEVICES]" >&2; exit 2 ;; esac
  scripts/install-deps.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRGSYNC_BUILD_TOOLS=ON >/dev/null
  cmake --build "$build" -j 4 --target rgsync_module rigbinder-headless-host rigbinder-reference-service \
    rgsync-bench-rig
  exec scripts/private-network.sh env RGSYNC_BENCH_IN_PRIVATE_NETWORK=1 "$0" "$@"
fi

devices=${1:-20000}
module="$build/src/Rigbinder-Sync.vlb"
host_bin="$build/tools/headless_host/rigbinder-headless-host"
service_bin="$build/tools/reference_service/rigbinder-reference-service"
rig_bin="$build/bench/rgsync-bench-rig"
edits=$(awk -v s="$edit_seconds" -v g="$edit_gap" 'BEGIN { printf "%d", s / g }')

. scripts/reference-service.sh

dir="$run_root/$devices"
rm -rf "$dir"
mkdir -p "$dir"
chmod 700 "$run_root"  # the service's log holds the connection blob, API key included
"$rig_bin" "$devices" "$dir/rig.json" "$dir/mapping.json"

# The service marks a device once the first sync is committed, so that the
# edits begin on a settled plug-in; a few syncs into the edits it changes
# another device.
{
  echo 'wait-sync 1 timeout=900'
  echo 'update BENCH-0 "Field 15=synced"'
  echo 'wait-ack timeout=900'
  echo 'wait-sync +3 timeout=900'
  echo 'update BENCH-11 "Field 0=777"'
  echo 'wait-ack timeout=900'
} > "$dir/service-script.txt"
start_service "$dir" --state-out "$dir/show.json"

{
  echo "open"
  settled_start_steps
  echo "idle-until quiet 5s 900s"
  for k in $(seq 1 "$edits"); do
    echo "edit BENCH-7 \"Field 3=typed-$k\""
    echo "idle ${edit_gap}s"
  done
  echo "idle-until acknowledged 900s"
  echo "idle-until quiet 3s 900s"
  echo "expect field BENCH-7 \"Field 3\" typed-$edits"
  echo "expect field BENCH-11 \"Field 0\" 777"
} > "$dir/scenario.txt"
rm -f "$dir/settings.json"
set +e
"$host_bin" --module "$module" --resources resources --drawing "$dir/rig.json" --settings "$dir/settings.json" \
  --script "$dir/scenario.txt" > >(stamp > "$dir/host.log") 2>&1
status=$?
set -e
stop_service
sleep 0.2  # the stamped logs catch up
if [ "$status" -ne 0 ]; then
  echo "The headless host failed; see $dir/host.log:" >&2
  grep -E ' (FAIL|FAILED) ' "$dir/host.log" >&2 || true
  exit 1
fi

queued_line=$(grep -E ' QUEUED ins-[0-9]+ update_fields .*Field 0=777' "$dir/service.log" | head -n 1)
[ -n "$queued_line" ] || { echo "The show never queued its change; see $dir/." >&2; exit 1; }
queued=${queued_line%% *}
instruction=$(sed -E 's/.* QUEUED (ins-[0-9]+) .*/\1/' <<< "$queued_line")
applied=$(awk -v ins="$instruction" '$2 == "RECV" && $3 == "ack" && index($0, " " ins " applied") { print $1; exit }' \
  "$dir/service.log")
deferred=$(grep -c " RECV ack .* $instruction deferred" "$dir/service.log" || true)
first_edit=$(awk '/] STEP edit BENCH-7/ { print $1; exit }' "$dir/host.log")
last_edit=$(awk '/] STEP edit BENCH-7/ { t = $1 } END { print t }' "$dir/host.log")
edits_before=$(awk -v at="${applied:-0}" '/] STEP edit BENCH-7/ && $1 < at { n++ } END { print n + 0 }' "$dir/host.log")
shown=$(grep -c '"typed-'"$edits"'"' "$dir/show.json" || true)

{
  echo "devices=$devices, $edits edits of BENCH-7 ${edit_gap}s apart over $(awk -v a="$first_edit" -v b="$last_edit" 'BEGIN { printf "%.1f", b - a }') s"
  if [ -n "$applied" ]; then
    echo "  queued -> acknowledged applied: $(awk -v a="$queued" -v b="$applied" 'BEGIN { printf "%.2f", b - a }') s" \
      "($deferred deferred acknowledgements before; $edits_before edits typed by then)"
  else
    echo "  never acknowledged applied ($deferred deferred acknowledgements)"
  fi
  echo "  the last value typed (typed-$edits): in the drawing (expect step passed), in the show: $([ "$shown" -gt 0 ] && echo yes || echo no)"
} | tee "$run_root/summary-$devices.txt"
echo "Logs: $dir/"
