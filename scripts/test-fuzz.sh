#!/usr/bin/env bash
# The fuzz stage of the test command: builds the fuzz targets (build/fuzz,
# clang-14 with AddressSanitizer and UndefinedBehaviorSanitizer) and runs each
# one briefly from its seed corpus, two at a time, so that a crash on a seed
# or close to one fails the suite early. Long sessions: scripts/fuzz.sh.
# FUZZ_SECONDS sets the time per target (default 10).
set -euo pipefail
cd "$(dirname "$0")/.."

start=$SECONDS
scripts/fuzz.sh build
targets=()
for f in fuzz/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
printf '%s\n' "${targets[@]}" | FUZZ_NO_BUILD=1 xargs -P 2 -I{} scripts/fuzz.sh {} "${FUZZ_SECONDS:-10}"
echo "fuzz stage: ${#targets[@]} targets in $((SECONDS - start)) s"
