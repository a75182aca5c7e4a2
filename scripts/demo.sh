#!/usr/bin/env bash
# Installs what is missing, builds the library and the zefo tool, and runs the
# built-in demo: a synthetic textured object, a rough mask, the fitted mask.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs" --target zefo
build/tools/zefo demo "$@"
