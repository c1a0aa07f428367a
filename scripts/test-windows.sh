#!/usr/bin/env bash
# The Windows stage: cross-builds the Windows module and its tests with
# MinGW-w64 (build/windows, Release, no sanitizers) and runs them under Wine
# through CTest, in a private network (scripts/private-network.sh; needs
# root). The network tests talk to Linux services built natively: the
# reference service and tests/windows/native_peer, taken from the native
# build named by RGSYNC_NATIVE_BUILD (scripts/test.sh passes its own), or
# else built in build/windows-native. Prints how many tests ran.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
started=$(date +%s)

native=${RGSYNC_NATIVE_BUILD:-build/windows-native}
if [ ! -f "$native/CMakeCache.txt" ]; then
  cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRGSYNC_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$native" -j "$jobs" --target rigbinder-reference-service rgsync-windows-test-peer

win=build/windows
cmake -S . -B "$win" -G Ninja --toolchain cmake/MinGW-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DRGSYNC_BUILD_BENCH=OFF >/dev/null
cmake --build "$win" -j "$jobs"
built=$(date +%s)

scripts/private-network.sh tests/windows/run_windows_tests.sh "$win" "$native"
finished=$(date +%s)
echo "Windows stage: built in $((built - started)) s, tested in $((finished - built)) s."
