#!/usr/bin/env bash
# The whole test suite: installs what is missing, then builds and runs every
# test under AddressSanitizer and UndefinedBehaviorSanitizer. Needs root: the
# tests that use the discovery range run in a private network namespace
# (scripts/private-network.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
build=build/asan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRGSYNC_SANITIZE=address,undefined
cmake --build "$build" -j "$jobs"

# The sanitizers' options are compiled into every program
# (cmake/sanitizer_default_options.cpp), so CTest, this script and a program
# started by hand run alike.
ctest --test-dir "$build" -j "$jobs" --output-on-failure

# The threaded suites (the sync worker, background disconnects, the fake
# service's threads, the reference service's HTTP and command threads) once
# more under ThreadSanitizer. Only their targets are built, so this stays a
# few minutes on two cores.
tsan=build/tsan
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRGSYNC_SANITIZE=thread -DRGSYNC_BUILD_BENCH=OFF
cmake --build "$tsan" -j "$jobs" --target test_sync test_service test_tools

"$tsan/tests/test_sync" --gtest_brief=1
"$tsan/tests/test_service" --gtest_brief=1
# The reference service's tests use the discovery range: in a private network,
# as CTest runs them.
scripts/private-network.sh "$tsan/tools/reference_service/test_tools" --gtest_brief=1

# Every fuzz target briefly, from its seed corpus (clang and libFuzzer).
scripts/test-fuzz.sh

# The Windows module, cross-built with MinGW-w64 and tested under Wine. Its
# network tests use the services this script built above.
RGSYNC_NATIVE_BUILD="$build" scripts/test-windows.sh
