#!/bin/sh
# Runs the Windows build's tests under Wine, in the private network that
# scripts/test-windows.sh makes (the network tests and the end-to-end sync use
# the desktop discovery range there). Starts the native peer services, one
# persistent wineserver for the whole run, then CTest; stops them all after.
#
#   run_windows_tests.sh WINDOWS_BUILD NATIVE_BUILD
set -eu

win=$(cd "$1" && pwd)
native=$(cd "$2" && pwd)

# One Wine prefix per build tree, quiet, with its home and temporary files
# inside the tree too.
export WINEPREFIX="$win/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
export HOME="$win/wine-home"
export TMPDIR="$win/wine-tmp"
mkdir -p "$WINEPREFIX" "$HOME" "$TMPDIR"

peer_pid=""
cleanup() {
  if [ -n "$peer_pid" ]; then
    kill -TERM "$peer_pid" 2>/dev/null || true
    wait "$peer_pid" 2>/dev/null || true
  fi
  wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

# Without a wineserver that outlives each program, every test waits seconds
# for Wine's helper processes.
wineserver -p60
wine_start=$(date +%s)
if [ -f "$WINEPREFIX/system.reg" ]; then wineboot >/dev/null 2>&1; else wineboot -i >/dev/null 2>&1; fi
echo "Wine ready in $(($(date +%s) - wine_start)) s (prefix $WINEPREFIX)."

peer_log="$win/native-peer.log"
"$native/tests/rgsync-windows-test-peer" > "$peer_log" 2>&1 &
peer_pid=$!
tries=0
until grep -q '^READY ' "$peer_log"; do
  tries=$((tries + 1))
  if [ $tries -gt 300 ] || ! kill -0 "$peer_pid" 2>/dev/null; then
    echo "The native peer did not get ready:" >&2
    cat "$peer_log" >&2
    exit 1
  fi
  sleep 0.1
done
ready=$(grep '^READY ' "$peer_log" | head -n 1)
port_of() { echo "$ready" | sed -n "s/.* $1=\([0-9]*\).*/\1/p"; }
RGSYNC_PEER_HTTP_PORT=$(port_of http)
RGSYNC_PEER_TLS_PORT=$(port_of tls)
RGSYNC_PEER_CLOSED_PORT=$(port_of closed)
RGSYNC_PEER_RANGE_PORT=$(port_of range)
RGSYNC_PEER_RESOLVER=$(port_of resolver)
RGSYNC_NATIVE_REFERENCE_SERVICE="$native/tools/reference_service/rigbinder-reference-service"
export RGSYNC_PEER_HTTP_PORT RGSYNC_PEER_TLS_PORT RGSYNC_PEER_CLOSED_PORT RGSYNC_PEER_RANGE_PORT
export RGSYNC_PEER_RESOLVER
export RGSYNC_NATIVE_REFERENCE_SERVICE

# One program at a time. Two at a time pass as well and take no less time:
# the three programs that use the desktop range, most of the run, never run
# side by side (their RESOURCE_LOCK). The wait once taken for two programs
# hanging was Wine bringing an outdated prefix up to date, which every
# program started meanwhile waits for; wineboot above does that first
# (README, "Windows module").
log="$win/windows-tests.log"
status=0
ctest --test-dir "$win" --output-on-failure -V > "$log" 2>&1 || status=$?

grep -E '^[0-9]+/[0-9]+ Test|tests passed|tests failed|FIGURE|^\s*[0-9]+ - ' "$log" | sed -e 's/^[0-9]*: //' || true
if [ $status -ne 0 ]; then
  echo "The Windows tests failed; their whole output is in $log. The failures:" >&2
  grep -E '\[  FAILED  \]|FAILED:|Failure|error' "$log" | head -n 60 >&2 || true
fi
# CTest's summary line, and each program's GoogleTest summary (its verbose
# lines carry the test's number).
summary=$(grep -E 'tests passed, [0-9]+ tests failed out of' "$log" | tail -n 1)
cases=$(sed -n 's/^[0-9]*: \[  PASSED  \] \([0-9]*\) test.*/\1/p' "$log" | awk '{ s += $1 } END { print s + 0 }')
echo "Windows tests under Wine: $summary; $cases GoogleTest cases passed in them."
exit $status
