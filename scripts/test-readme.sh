#!/usr/bin/env bash
# Runs every code block of README.md as written, on small generated files,
# with HOME in a scratch folder (tests/readme/ says how each block runs and
# how to add one).  The build comes first with a bounded number of jobs, so
# the README's own build commands find it done.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZEFO_BUILD_PYTHON=ON >/dev/null
cmake --build build -j "$jobs"
CMAKE_BUILD_PARALLEL_LEVEL=$jobs /usr/bin/python3 tests/readme/run_examples.py . "$@"
