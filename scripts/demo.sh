#!/usr/bin/env bash
# The main job end to end. On a fresh machine: installs what is missing,
# builds (Release, tools on, tests off), starts the reference desktop sync
# service on a free port of the discovery range, opens the example drawing in
# the headless host, chooses Start Sync with the service's connection blob,
# and lets the two converge: the drawing's Lighting Devices reach the show,
# the show changes three of them and adds one, and the drawing applies,
# verifies and acknowledges every change. Prints the sync log and a summary;
# the synced drawing and the logs stay in build/demo-run/. Leaves no process
# running.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/demo
run=build/demo-run
. scripts/reference-service.sh

say() { printf '\n== %s\n' "$*"; }

say "Installing what is missing"
scripts/install-deps.sh

say "Building (Release)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DRGSYNC_BUILD_TESTS=OFF -DRGSYNC_BUILD_BENCH=OFF -DRGSYNC_BUILD_TOOLS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target rgsync_module rigbinder-reference-service rigbinder-headless-host

module="$build/src/Rigbinder-Sync.vlb"
service_bin="$build/tools/reference_service/rigbinder-reference-service"
host_bin="$build/tools/headless_host/rigbinder-headless-host"

rm -rf "$run"
mkdir -p "$run"
chmod 700 "$run"  # the service's log holds the connection blob, API key included
cp examples/small-rig.json "$run/small-rig.json"

say "Starting the reference sync service"
# Its account goes to service.log and, without the blob line, to the terminal.
"$service_bin" --show-id demo-show --script examples/demo/service-script.txt --no-stdin \
  --state-out "$run/show-state.json" \
  > >(tee "$run/service.log" | sed -u -e '/^BLOB /d' -e 's/^/  service | /') 2>&1 &
service_pid=$!

for _ in $(seq 1 600); do
  grep -q '^READY ' "$run/service.log" 2>/dev/null && break
  kill -0 "$service_pid" 2>/dev/null || { echo "The reference service ended before it was ready." >&2; exit 1; }
  sleep 0.1
done
grep -q '^READY ' "$run/service.log" || { echo "The reference service did not get ready." >&2; exit 1; }
RGSYNC_BLOB=$(sed -n 's/^BLOB //p' "$run/service.log" | head -n 1)
export RGSYNC_BLOB

say "Opening the drawing in the headless host and starting sync"
set +e
"$host_bin" --module "$module" --resources resources \
  --drawing "$run/small-rig.json" --settings "$run/settings.json" \
  --script examples/demo/host-scenario.txt 2>&1 | tee "$run/host.log" | sed -u 's/^/  host    | /'
host_status=${PIPESTATUS[0]}
set -e

# The service prints its summary and writes the show when it is stopped.
kill -TERM "$service_pid" 2>/dev/null || true
wait "$service_pid" 2>/dev/null || true
service_pid=""
sleep 0.2  # lets the service's last lines reach the terminal

say "Summary"
echo "Lighting Devices in the drawing: $(grep -c '] DEVICE ' "$run/host.log" || true)"
echo "Changes in the drawing since it was opened: $(grep -cE '] (CHANGED|MOVED|ADDED|REMOVED) ' "$run/host.log" || true)"
grep -E '] (CHANGED|MOVED|ADDED|REMOVED) ' "$run/host.log" | sed -e 's/^\[[^]]*\] /  /' || true
echo "Sync log (View Sync Log): what sync said and what it did to the drawing:"
grep -E '] LOG [0-9]{4}-' "$run/host.log" | sed -e 's/^\[[^]]*\] LOG /  /' || true
echo "Instructions acknowledged by the drawing:"
grep '^INSTRUCTION ' "$run/service.log" | sed -e 's/^/  /' || true
grep '^SUMMARY ' "$run/service.log" | sed -e 's/^SUMMARY /Service: /' || true
echo "Synced drawing:   $run/small-rig.json"
echo "Logs:             $run/host.log, $run/service.log, $run/show-state.json"

# The saved file is read back on its own: it must hold what was applied.
echo "Reading the saved drawing back:"
saved_ok=yes
"$host_bin" --module "$module" --resources resources --drawing "$run/small-rig.json" \
  open 'expect devices 8' \
  'expect-field 6F1C2A10-0001-4000-8000-000000000001 Channel 201' \
  'expect-field 6F1C2A10-0001-4000-8000-000000000001 "Unit Number" 11' \
  'expect-field 6F1C2A10-0001-4000-8000-000000000003 Color R80' \
  'expect position 6F1C2A10-0001-4000-8000-000000000002 x=-150 y=-700' \
  > "$run/check.log" 2>&1 || saved_ok=no
grep -E '] (OK|FAIL) ' "$run/check.log" | sed -e 's/^\[[^]]*\] /  /' || true

converged=yes
[ "$host_status" -eq 0 ] || converged=no
[ "$saved_ok" = yes ] || converged=no
grep -q '^DONE wait-ack' "$run/service.log" || converged=no
if grep '^INSTRUCTION ' "$run/service.log" | grep -qv 'status=applied'; then converged=no; fi
if [ "$converged" = yes ]; then
  echo "Converged: the drawing and the show agree, and every change was applied and verified."
else
  echo "Did not converge (see the logs above)." >&2
  exit 1
fi
