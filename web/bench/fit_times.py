#!/usr/bin/env python3
"""Fit times of the page in headless Chromium against the native library.

For a 640 x 480 and a 1920 x 1080 photo (the test photo enlarged) and each
method (blocks with the tool's size and mode, colour with its band) it paints
the same stroke several times with real pointer events and reads the page's
two figures: the library call in the worker, and the time from the end of the
stroke to the fitted outline drawn.  The first stroke after the page loads is
the fresh figure (the module not yet optimised by the engine); the median of
the others is the warm one.  The native figures are the same call through
libZefo_obj.so: the first call in a fresh process and the warm median.

fit_times.py URL LIBRARY.so [STROKES [METHOD,...]]
"""
import ctypes
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
from browser import Page  # noqa: E402

CAT = os.path.join(HERE, "..", "tests", "fixtures", "cat.png")

NATIVE = r"""
import ctypes, sys, time
import numpy as np
from PIL import Image
library = ctypes.CDLL(sys.argv[1])
rgb = np.asarray(Image.open(sys.argv[2]).convert("RGB")).astype(np.int64)
rough = (np.asarray(Image.open(sys.argv[3])) > 0).astype(np.uint8)
r, g, b = rgb[..., 0], rgb[..., 1], rgb[..., 2]
def plane(v):
    return np.ascontiguousarray(np.clip((v + 500000) // 1000000, 0, 255).astype(np.uint8))
planes = [plane(299000 * r + 587000 * g + 114000 * b),
          plane(128000000 - 168736 * r - 331264 * g + 500000 * b),
          plane(128000000 + 500000 * r - 418688 * g - 81312 * b)]
record = (ctypes.c_void_p * 3)(*[p.ctypes.data for p in planes])
box = (ctypes.c_int * 2)(-1, -1)
height, width = rough.shape
times = []
for _ in range(int(sys.argv[4])):
    mask = rough.copy()
    pointer = mask.ctypes.data_as(ctypes.c_void_p)
    start = time.perf_counter()
    if sys.argv[5] == "colour":
        library.ColourFitting(pointer, record, width, height, box, box, None)
    else:
        library.BoundaryFitting(pointer, record, width, height, box, box, 2, 2)
    times.append((time.perf_counter() - start) * 1000)
print(" ".join(f"{t:.3f}" for t in times))
"""


def stroke_for(width, height):
    points = [(0.33, 0.37), (0.44, 0.30), (0.58, 0.33), (0.67, 0.47), (0.71, 0.67),
              (0.58, 0.77), (0.42, 0.73), (0.31, 0.60)]
    return [(x * width, y * height) for x, y in points]


def main():
    url, library = sys.argv[1], os.path.abspath(sys.argv[2])
    strokes = int(sys.argv[3]) if len(sys.argv) > 3 else 8
    methods = sys.argv[4].split(",") if len(sys.argv) > 4 else ["blocks", "colour"]
    work = tempfile.mkdtemp(prefix="zefo-bench-")
    print(f"{'image':>11}  {'method':<7} {'where':<30} {'fresh ms':>9} {'warm ms':>9}")
    for width, height in ((640, 480), (1920, 1080)):
        photo = os.path.join(work, f"photo-{width}x{height}.png")
        Image.open(CAT).convert("RGB").resize((width, height), Image.LANCZOS).save(photo)
        for method in methods:
            with Page(url, os.path.join(work, "downloads")) as page:
                page.wait_for("document.body.dataset.ready === 'yes'")
                page.open_file(photo)
                page.wait_for("document.body.dataset.image === 'open'")
                page.choose("method", method)
                page.set_brush(max(8, width // 12))
                fits, shown = [], []
                for i in range(strokes):
                    page.stroke(stroke_for(width, height))
                    page.wait_for(f"document.body.dataset.fit === 'done' && "
                                  f"document.body.dataset.fitId === '{i + 1}'", timeout=60)
                    fits.append(float(page.run("return document.body.dataset.fitMs")))
                    shown.append(float(page.run("return document.body.dataset.shownMs")))
                    page.press("z", ctrl=True)
                    page.wait_for("document.body.dataset.fit === 'none'")
                module = page.run("return document.body.dataset.module")
                page.press("z", ctrl=True, shift=True)
                page.wait_for("document.body.dataset.fit === 'done'")
                rough = page.download("download-rough", f"photo-{width}x{height}-rough.png")
            native = subprocess.run([sys.executable, "-c", NATIVE, library, photo, rough,
                                     str(strokes), method],
                                    check=True, capture_output=True, text=True).stdout.split()
            native = [float(t) for t in native]
            rows = ((f"Chromium, {module}.wasm call", fits), ("Chromium, stroke end to shown", shown),
                    ("native library call", native))
            for where, times in rows:
                print(f"{f'{width}x{height}':>11}  {method:<7} {where:<30} {times[0]:9.1f} "
                      f"{statistics.median(times[1:]):9.1f}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
