#!/usr/bin/env bash
# Installs what is missing, builds the page and the WebAssembly module into
# web/dist/ and serves them on 127.0.0.1 at a free port, printing the URL;
# Ctrl-C stops the server.
# Usage: scripts/web.sh [--no-build | --build-only] [--port N]
set -euo pipefail
cd "$(dirname "$0")/.."
build=1
serve=1
port=0
while [ $# -gt 0 ]; do
  case "$1" in
    --no-build) build=0 ;;
    --build-only) serve=0 ;;
    --port) port="$2"; shift ;;
    *) echo "scripts/web.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

if [ "$build" -eq 1 ]; then
  scripts/install-deps.sh
  jobs=$(nproc 2>/dev/null || echo 2)
  [ "$jobs" -gt 4 ] && jobs=4
  # Emscripten's JavaScript optimizer finds its modules (acorn) in Debian's
  # shared node folder, whichever node runs it.
  export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
  mkdir -p build-web
  emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release >build-web/configure.log 2>&1 \
    || { cat build-web/configure.log >&2; exit 1; }
  cmake --build build-web -j "$jobs" >/dev/null
fi
[ "$serve" -eq 1 ] || exit 0
[ -f web/dist/index.html ] || { echo "scripts/web.sh: web/dist/ is not built" >&2; exit 1; }

exec /usr/bin/python3 - "$port" web/dist <<'PY'
import functools, http.server, sys

class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript",
                      ".mjs": "text/javascript"}

    def end_headers(self):
        # A rebuilt module is picked up on the next load.
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, *args):
        pass

handler = functools.partial(Handler, directory=sys.argv[2])
server = http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), handler)
print(f"http://127.0.0.1:{server.server_address[1]}/", flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
PY
