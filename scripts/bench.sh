#!/usr/bin/env bash
# Builds the benchmarks optimised and runs them all (or those given by name).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRGSYNC_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)"

for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  if [ $# -gt 0 ] && [[ ! " $* " == *" $(basename "$b") "* ]]; then continue; fi
  echo "== $(basename "$b")"
  # In a private network: the discovery scan must not meet other programs'
  # ports in 51000-51511.
  scripts/private-network.sh "$b" --benchmark_min_time=0.2
done
