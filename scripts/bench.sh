#!/usr/bin/env bash
# Installs what the benchmarks need when it is missing (Google Benchmark and
# OpenCV for the peers), builds them in Release in build-bench/ and prints the
# table of docs/performance.md with the goals beside the figures.  Two kinds
# of figure:
#   - warm loop: the benchmark program on one core, median of five
#     repetitions, the heap warmed by everything the program did before;
#   - fresh process: every case in a process of its own that only loads the
#     module and calls it (glibc's default heap), as a real host does.
# --warm-only or --host-only runs one kind; other arguments go to the
# benchmark program, for instance --benchmark_filter=BoundaryFitting.
set -euo pipefail
cd "$(dirname "$0")/.."

warm=1
host=1
args=()
for arg in "$@"; do
  case "$arg" in
    --warm-only) host=0 ;;
    --host-only) warm=0 ;;
    *) args+=("$arg") ;;
  esac
done

scripts/install-deps.sh libbenchmark-dev libopencv-dev

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DZEFO_BUILD_BENCH=ON \
  -DZEFO_BUILD_TESTS=OFF -DZEFO_BUILD_TOOLS=OFF -DZEFO_BUILD_PYTHON=OFF >/dev/null
cmake --build build-bench -j 2 --target zefo_bench zefo_host_bench

# One core: the library runs on its caller's thread, and so do the peers.
pin=()
if command -v taskset >/dev/null 2>&1; then pin=(taskset -c 0); fi

if [ "$warm" = 1 ]; then
  "${pin[@]}" build-bench/bench/zefo_bench \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_out=build-bench/bench.json.part --benchmark_out_format=json ${args[@]+"${args[@]}"} >&2
  # Renamed only when complete, so that an interrupted run leaves no half
  # file for the table to read.
  mv build-bench/bench.json.part build-bench/bench.json
fi

if [ "$host" = 1 ]; then
  # The frames are made once and kept here, so that each case's process
  # maps them instead of building them on its own heap.
  export ZEFO_BENCH_FRAMES=build-bench/frames
  mkdir -p "$ZEFO_BENCH_FRAMES"
  hostbench=build-bench/bench/zefo_host_bench
  out=build-bench/host.jsonl
  : >"$out.part"
  # The stateless export (0) and the workspace form (1).
  for workspace in 0 1; do
    for mode in 0 1 2; do
      "${pin[@]}" "$hostbench" fit 1920 1080 1920 1080 3 "$mode" 200 "$workspace" >>"$out.part"
      "${pin[@]}" "$hostbench" fit 7680 4320 1920 1080 3 "$mode" 20 "$workspace" >>"$out.part"
      "${pin[@]}" "$hostbench" fit 7680 4320 7680 4320 3 "$mode" 20 "$workspace" >>"$out.part"
    done
  done
  "${pin[@]}" "$hostbench" corner 1920 1080 200 >>"$out.part"
  "${pin[@]}" "$hostbench" corner 7680 4320 20 >>"$out.part"
  # Threads on independent frames: one thread against fourteen, unpinned.
  for workspace in 0 1; do
    "$hostbench" threads 1920 1080 3 1 1 5 "$workspace" >>"$out.part"
    "$hostbench" threads 1920 1080 3 1 14 5 "$workspace" >>"$out.part"
  done
  # What the machine itself gives from one thread to fourteen: the bounds of
  # the threads row.
  "$hostbench" ceiling 1 3 >>"$out.part"
  "$hostbench" ceiling 14 3 >>"$out.part"
  mv "$out.part" "$out"
fi

files=()
[ -f build-bench/bench.json ] && files+=(--warm build-bench/bench.json)
[ -f build-bench/host.jsonl ] && files+=(--host build-bench/host.jsonl)
python3 bench/table.py ${files[@]+"${files[@]}"}
