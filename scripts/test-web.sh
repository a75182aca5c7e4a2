#!/usr/bin/env bash
# The page's tests: every export of the WebAssembly builds against the native
# library in node, then the page itself in headless Chromium against the
# native tool.  Screenshots of the page's states go to build-web/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4
python=/usr/bin/python3

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs" --target Zefo_obj zefo
scripts/web.sh --build-only

echo "-- the WebAssembly builds against the native library"
"$python" web/tests/exports_match.py build/libZefo_obj.so build-web/exports \
  web/dist/zefo.js web/dist/zefo-plain.js

echo "-- the page's outline of a mask"
node web/tests/outline_test.mjs

echo "-- the page's order of the refined corners"
node web/tests/corner_order_test.mjs

echo "-- the page in headless Chromium against the native tool"
log=build-web/server.log
scripts/web.sh --no-build >"$log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
url=
for _ in $(seq 100); do
  url=$(grep -m1 '^http://' "$log" || true)
  [ -n "$url" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$log" >&2; exit 1; }
  sleep 0.1
done
[ -n "$url" ] || { echo "the page's server did not start" >&2; exit 1; }
rm -rf build-web/screenshots
"$python" web/tests/page_test.py "$url" build/tools/zefo build-web/screenshots
