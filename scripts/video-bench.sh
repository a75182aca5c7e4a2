#!/usr/bin/env bash
# The video benchmark: builds the library and the tool in Release in
# build-video-bench/, makes the sequences from photographs in Debian's
# packages, runs every method on one core and writes docs/video.md and its
# plot docs/video-iou.png.  Takes a few minutes (GrabCut is most of it).
# Extra arguments go to bench/video/run.py, for instance --frames 40.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake -S . -B build-video-bench -DCMAKE_BUILD_TYPE=Release -DZEFO_BUILD_TESTS=OFF \
  -DZEFO_BUILD_PYTHON=OFF >/dev/null
cmake --build build-video-bench -j 4 --target Zefo_obj zefo

# One core: the library runs on its caller's thread, and so does GrabCut.
pin=()
if command -v taskset >/dev/null 2>&1; then pin=(taskset -c 0); fi

# Debian's Python, where python3-opencv and python3-matplotlib live.
"${pin[@]}" /usr/bin/python3 bench/video/run.py build-video-bench/libZefo_obj.so build-video-bench \
  --tool build-video-bench/tools/zefo --doc docs/video.md "$@"
echo "wrote docs/video.md and docs/video-iou.png"
