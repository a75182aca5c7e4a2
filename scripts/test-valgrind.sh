#!/usr/bin/env bash
# Runs one end-to-end boundary fitting (every mode) and one corner fitting
# through the module under valgrind's memcheck: any invalid access, use of an
# uninitialised value or leak fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 2 ] && jobs=2
build=build-valgrind

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEFO_SANITIZE=OFF \
  -DZEFO_BUILD_FUZZ=ON -DZEFO_BUILD_TESTS=OFF -DZEFO_BUILD_TOOLS=OFF -DZEFO_BUILD_PYTHON=OFF -DZEFO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target zefo_memcheck_case

valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --show-leak-kinds=all \
  --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes --quiet \
  "$build/fuzz/zefo_memcheck_case"
echo "valgrind: no errors"
