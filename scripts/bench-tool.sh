#!/usr/bin/env bash
# The zefo tool's time around the fit, against its goals: on a 1920 x 1280
# photograph `fit --overlay --cutout` at most 3 times `fit` alone, and
# `track` per 640 x 480 frame at most 3 times the fit plus the decode of the
# frame.  Whole commands are timed as fresh processes (hyperfine); the steps
# inside them and every PNG setting in one warm process (bench/tool).
# Installs what it needs when missing; builds in build-bench-tool/.
set -euo pipefail
cd "$(dirname "$0")/.."

# The inputs come from Debian's OpenCV documentation: a photograph and a
# street video.
scripts/install-deps.sh hyperfine imagemagick ffmpeg opencv-doc
samples=/usr/share/doc/opencv-doc/examples/data
build=build-bench-tool

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEFO_BUILD_TOOL_BENCH=ON \
  -DZEFO_BUILD_TESTS=OFF -DZEFO_BUILD_PYTHON=OFF -DZEFO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j 2 --target zefo zefo_tool_bench
zefo="$PWD/$build/tools/zefo"

inputs="$build/inputs"
mkdir -p "$inputs/frames"
if [ ! -s "$inputs/photo.jpg" ]; then
  convert "$samples/aloeL.jpg" -resize 1920x1280^ -gravity center -extent 1920x1280 -quality 92 "$inputs/photo.jpg"
  convert -size 1920x1280 xc:black -fill white -draw "ellipse 960,640 560,420 0,360" \
    -type Grayscale -depth 8 "$inputs/rough.png"
fi
if [ ! -s "$inputs/frames/f048.jpg" ]; then
  ffmpeg -v error -y -i "$samples/vtest.avi" -frames:v 48 -vf scale=640:480 -q:v 3 "$inputs/frames/f%03d.jpg"
  convert -size 640x480 xc:black -fill white -draw "ellipse 320,240 160,160 0,360" \
    -type Grayscale -depth 8 "$inputs/first.png"
fi

cd "$inputs"
rm -rf out track-masks && mkdir -p out
frames=(frames/f*.jpg)
hyperfine --warmup 2 --runs 10 -N --export-json commands.json \
  -n fit "$zefo fit photo.jpg rough.png -o out/fitted.png" \
  -n "fit --overlay" "$zefo fit photo.jpg rough.png -o out/fitted.png --overlay out/overlay.png" \
  -n "fit --cutout" "$zefo fit photo.jpg rough.png -o out/fitted.png --cutout out/cutout.png" \
  -n "fit --overlay --cutout" \
  "$zefo fit photo.jpg rough.png -o out/fitted.png --overlay out/overlay.png --cutout out/cutout.png" \
  -n "track ${#frames[@]} frames" \
  "$zefo track ${frames[*]} --mask first.png -o out"
"../bench-tool/zefo_tool_bench" photo.jpg rough.png "${frames[@]}" | tee steps.txt

/usr/bin/python3 - "${#frames[@]}" <<'PYTHON'
import json, re, sys
frames = int(sys.argv[1])
runs = {r["command"]: r for r in json.load(open("commands.json"))["results"]}
mean = {name: 1000 * r["mean"] for name, r in runs.items()}
steps = open("steps.txt").read()
frame = dict(re.findall(r"(decode|planes|fit|mask write) ([0-9.]+) ms", steps.split("Frames:")[1]))
fit, decode = float(frame["fit"]), float(frame["decode"])
per_frame = mean[f"track {frames} frames"] / frames
print("\n| command (fresh process, mean of 10) | ms |\n|---|---|")
for name, ms in mean.items():
    print(f"| `zefo {name}` | {ms:.0f} |")
ratio = mean["fit --overlay --cutout"] / mean["fit"]
print("\n| goal | measured |\n|---|---|")
print(f"| `fit --overlay --cutout` at most 3 x `fit` | {ratio:.2f} x ({mean['fit --overlay --cutout']:.0f} ms against {mean['fit']:.0f} ms) |")
print(f"| `track` per frame at most 3 x fit + decode | {per_frame:.1f} ms against 3 x {fit:.2f} + {decode:.2f}"
      f" = {3 * fit + decode:.1f} ms (3 x (fit + decode) = {3 * (fit + decode):.1f} ms) |")
PYTHON
