#!/usr/bin/env bash
# The zefo tool's time around the fit, against its goals: on a 1920 x 1280
# photograph `fit --overlay --cutout` at most 3 times `fit` alone, and
# `track` per 640 x 480 frame at most 3 times the fit plus the decode of the
# frame; with the default method and with --method blocks.  Whole commands are timed as fresh processes (hyperfine); the steps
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
fit="$zefo fit photo.jpg rough.png -o out/fitted.png"
track="$zefo track ${frames[*]} --mask first.png -o out"
hyperfine --warmup 2 --runs 10 -N --export-json commands.json \
  -n "fit" "$fit" \
  -n "fit --overlay" "$fit --overlay out/overlay.png" \
  -n "fit --cutout" "$fit --cutout out/cutout.png" \
  -n "fit --overlay --cutout" "$fit --overlay out/overlay.png --cutout out/cutout.png" \
  -n "track" "$track" \
  -n "fit --method blocks" "$fit --method blocks" \
  -n "fit --method blocks --overlay --cutout" "$fit --method blocks --overlay out/overlay.png --cutout out/cutout.png" \
  -n "track --method blocks" "$track --method blocks"
"../bench-tool/zefo_tool_bench" photo.jpg rough.png "${frames[@]}" | tee steps.txt

/usr/bin/python3 - "${#frames[@]}" <<'PYTHON'
import json, re, sys
frames = int(sys.argv[1])
mean = {r["command"]: 1000 * r["mean"] for r in json.load(open("commands.json"))["results"]}
steps = open("steps.txt").read()
per_method = {}
for method, rest in re.findall(r"Frames \(method (\w+)\): \d+, mean per frame, warm: (.*)", steps):
    per_method[method] = {k: float(v) for k, v in re.findall(r"(decode|planes|fit|mask write) ([0-9.]+) ms", rest)}
print(f"\n| command (fresh process, mean of 10; track: {frames} frames) | ms |\n|---|---|")
for name, ms in mean.items():
    print(f"| `zefo {name}` | {ms:.0f} |")
print("\n| goal | measured |\n|---|---|")
for method, suffix in (("colour", ""), ("blocks", " --method blocks")):
    fit_alone, everything = mean["fit" + suffix], mean[f"fit{suffix} --overlay --cutout"]
    print(f"| `fit{suffix} --overlay --cutout` at most 3 x `fit{suffix}` | {everything / fit_alone:.2f} x"
          f" ({everything:.0f} ms against {fit_alone:.0f} ms) |")
    step = per_method[method]
    per_frame = mean["track" + suffix] / frames
    print(f"| `track{suffix}` per frame at most 3 x fit + decode | {per_frame:.1f} ms against 3 x {step['fit']:.2f}"
          f" + {step['decode']:.2f} = {3 * step['fit'] + step['decode']:.1f} ms |")
PYTHON
