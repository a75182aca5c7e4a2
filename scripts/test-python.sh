#!/usr/bin/env bash
# Builds the Python extension, the module and the command-line tool in build/
# and runs the zefo package's tests with Debian's Python (the interpreter that
# Debian's numpy, pytest and Dask belong to).  Extra arguments go to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4
python=/usr/bin/python3

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZEFO_BUILD_PYTHON=ON >/dev/null
cmake --build build -j "$jobs" --target zefo_python Zefo_obj zefo

export PYTHONPATH="$PWD/build/python${PYTHONPATH:+:$PYTHONPATH}"
export ZEFO_LIBRARY="$PWD/build/libZefo_obj.so"
export ZEFO_TOOL="$PWD/build/tools/zefo"
export PYTHONDONTWRITEBYTECODE=1
"$python" -m pytest -q -rs -p no:cacheprovider python/tests "$@"
