#!/usr/bin/env bash
# Runs the libFuzzer targets of fuzz/: one (scripts/fuzz.sh json_lookups) or
# all of them one after the other (scripts/fuzz.sh, or scripts/fuzz.sh all),
# each for SECONDS (default 60); scripts/fuzz.sh build only builds them all. Builds them first in build/fuzz (clang-14,
# AddressSanitizer and UndefinedBehaviorSanitizer). The corpus each run grows
# goes to build/fuzz/corpus/<target>/ (the seeds of fuzz/corpus/<target>/ are
# read, never written); findings are written to build/fuzz/findings/<target>/
# and end the run with a non-zero status.
#
# Environment: FUZZ_ARGS (more libFuzzer options, e.g. -jobs=2 -workers=2),
# FUZZ_NO_BUILD=1 (use the built programs as they are), FUZZ_BUILD_JOBS
# (build parallelism, default nproc); CMAKE_CXX_COMPILER_LAUNCHER (e.g. ccache)
# is passed to CMake. The log of each run is build/fuzz/logs/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:-all}
seconds=${2:-60}
build=build/fuzz

targets=()
for f in fuzz/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
if [ "$target" != all ] && [ "$target" != build ]; then
  if [ ! -f "fuzz/$target.cpp" ]; then
    echo "unknown fuzz target '$target'; one of: ${targets[*]}" >&2
    exit 2
  fi
  targets=("$target")
fi

if [ "${FUZZ_NO_BUILD:-0}" != 1 ]; then
  launcher=()
  [ -n "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER="$CMAKE_CXX_COMPILER_LAUNCHER")
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-14 \
      -DRGSYNC_BUILD_FUZZ=ON -DRGSYNC_BUILD_TESTS=OFF -DRGSYNC_BUILD_BENCH=OFF -DRGSYNC_BUILD_TOOLS=ON \
      "${launcher[@]}" >/dev/null
  fi
  cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"
fi
[ "$target" = build ] && exit 0
if ! [ "$seconds" -gt 0 ] 2>/dev/null; then
  echo "SECONDS must be a whole number above 0 (libFuzzer takes 0 as no limit)" >&2
  exit 2
fi

# The sanitizers' options are compiled into every fuzz program
# (cmake/sanitizer_default_options.cpp).

status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  log="$build/logs/$t.log"
  mkdir -p "$corpus" "$findings" "$build/logs"
  set +e
  # shellcheck disable=SC2086
  "$build/fuzz/fuzz_$t" "$corpus" "fuzz/corpus/$t" -dict=fuzz/protocol.dict \
    -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/" -print_final_stats=1 ${FUZZ_ARGS:-} >"$log" 2>&1
  rc=$?
  set -e
  # One line per run: executions, edges (cov) and features (ft) covered, corpus.
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
  echo "== $t (${seconds}s): ${done_line:-no DONE line}"
  if [ $rc -ne 0 ]; then
    tail -n 40 "$log" >&2
    echo "!! $t found a failure (status $rc): $log, $findings/" >&2
    status=1
  fi
done
exit $status
