#!/usr/bin/env bash
# The quality benchmark's smoke version: a few cases of the data set, every
# method, and a check that the colour fit improves on the rough masks.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs" --target Zefo_obj
/usr/bin/python3 bench/quality/run.py --library build/libZefo_obj.so --smoke --check
