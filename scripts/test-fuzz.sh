#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a fixed time,
# starting from its seed corpus in fuzz/corpus/<target>/ (which also holds the
# inputs of every fault found so far, so they are replayed first).  Fails when
# any target reports a finding: a crash, a sanitizer report, a violated
# property, a leak or an input that runs too long.
#
#   ZEFO_FUZZ_SECONDS   seconds per target (default 60)
#   ZEFO_FUZZ_TARGETS   space-separated subset of targets (default: all)
#   ZEFO_FUZZ_SEED      the mutation seed (default 1, so that a run from the
#                       seed corpus explores the same inputs each time and a
#                       gate fails only for a change; 0 takes a new one each run)
#
# New corpus entries and the inputs of findings stay in build-fuzz/; nothing
# is written into the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${ZEFO_FUZZ_SECONDS:-60}
seed=${ZEFO_FUZZ_SEED:-1}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 2 ] && jobs=2
build=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZEFO_BUILD_FUZZ=ON -DZEFO_BUILD_TESTS=OFF -DZEFO_BUILD_PYTHON=OFF -DZEFO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target zefo_fuzzers

targets=${ZEFO_FUZZ_TARGETS:-}
if [ -z "$targets" ]; then
  for dir in fuzz/corpus/*/; do
    targets+=" $(basename "$dir")"
  done
fi

work="$build/fuzz-work"
failed=()
for target in $targets; do
  binary="$build/fuzz/${target}_fuzz"
  if [ ! -x "$binary" ]; then
    echo "fuzz: no target $target" >&2
    failed+=("$target")
    continue
  fi
  mkdir -p "$work/corpus/$target" "$work/findings"
  options=()
  [ -f "fuzz/$target.dict" ] && options+=("-dict=fuzz/$target.dict")
  # The loader's bounded mode caps decoded pixels at 32 MB, so any single
  # allocation far beyond that is a decoder spending what a header states.
  [ "$target" = image_io ] && options+=("-malloc_limit_mb=256")
  echo "== fuzz $target for ${seconds}s"
  # New inputs go to the first directory only; the seeds are read, never
  # written.
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=0 \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$binary" -seed="$seed" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 -print_final_stats=1 \
      -artifact_prefix="$work/findings/$target-" "${options[@]}" \
      "$work/corpus/$target" "fuzz/corpus/$target" >"$work/$target.log" 2>&1; then
    tail -n 60 "$work/$target.log" >&2
    failed+=("$target")
  else
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$work/$target.log" | tail -n 2 || true
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in: ${failed[*]} (inputs in $work/findings/)" >&2
  exit 1
fi
echo "fuzz: no findings"
