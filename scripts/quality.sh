#!/usr/bin/env bash
# Builds the module and runs the colour fit's quality benchmark: every
# method on every case of the data set made from the photographs Debian
# ships, GrabCut beside them.  Writes docs/quality.md and its pictures.
# Extra arguments go to bench/quality/run.py (--smoke for a quick check).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs" --target Zefo_obj
/usr/bin/python3 bench/quality/run.py --library build/libZefo_obj.so --out docs "$@"
