#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the normal
# build, the same tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# then every further stage scripts/test-NAME.sh (the Python package's tests,
# the README's examples, the fuzz targets for a fixed time each, one
# end-to-end case under valgrind, ...).
#
#   scripts/test.sh           everything, as CI runs it
#   scripts/test.sh --quick   the release build and its unit tests only
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
case "${1:-}" in
  "") ;;
  --quick) quick=1 ;;
  -h | --help)
    sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
    exit 0 ;;
  *)
    echo "scripts/test.sh: unknown option '$1' (use --quick, or nothing for every test)" >&2
    exit 2 ;;
esac
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4

# Measured from a clean checkout with 4 build jobs, the packages installed
# (the stages print their times at the end: keep these in step with them).
if [ "$quick" -eq 1 ]; then
  echo "== scripts/test.sh --quick: the release build and unit tests, about 1 minute from a clean checkout"
else
  echo "== scripts/test.sh: every test, about 16 to 18 minutes from a clean checkout (9 of them fuzzing);"
  echo "   scripts/test.sh --quick runs the build and unit tests only"
fi

started=$SECONDS
stage_started=$SECONDS
timings=()
stage_done() {
  timings+=("$(printf '%5ds  %s' $((SECONDS - stage_started)) "$1")")
  echo "== $1 took $((SECONDS - stage_started))s"
  stage_started=$SECONDS
}

scripts/install-deps.sh
stage_done "packages"

echo "== build and test (release)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZEFO_BUILD_PYTHON=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
stage_done "build and test (release)"

if [ "$quick" -eq 0 ]; then
  echo "== build and test (AddressSanitizer + UndefinedBehaviorSanitizer)"
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEFO_SANITIZE=ON -DZEFO_BUILD_PYTHON=OFF >/dev/null
  cmake --build build-sanitize -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
  stage_done "build and test (sanitizers)"

  # Every further stage is a scripts/test-NAME.sh of its own.
  for stage in scripts/test-*.sh; do
    if [ -x "$stage" ]; then
      echo "== $stage"
      "$stage"
      stage_done "$stage"
    fi
  done
fi

echo "== time taken"
printf '%s\n' "${timings[@]}"
printf '%5ds  in all\n' $((SECONDS - started))
echo "== all tests passed"
