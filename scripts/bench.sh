#!/usr/bin/env bash
# Installs what the benchmarks need when it is missing (Google Benchmark and
# OpenCV for the peers), builds them in Release in build-bench/, runs them on
# one core (median of five repetitions) and prints the table of
# docs/performance.md.  Extra arguments go to the benchmark program, for
# instance --benchmark_filter=BoundaryFitting.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh libbenchmark-dev libopencv-dev

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DZEFO_BUILD_BENCH=ON \
  -DZEFO_BUILD_TESTS=OFF -DZEFO_BUILD_TOOLS=OFF -DZEFO_BUILD_PYTHON=OFF >/dev/null
cmake --build build-bench -j 2 --target zefo_bench

# One core: the library runs on its caller's thread, and so do the peers.
pin=()
if command -v taskset >/dev/null 2>&1; then pin=(taskset -c 0); fi

"${pin[@]}" build-bench/bench/zefo_bench \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out=build-bench/bench.json --benchmark_out_format=json "$@"

python3 bench/table.py build-bench/bench.json
