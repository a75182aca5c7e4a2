#!/usr/bin/env python3
"""The page in headless Chromium, against the native tool.

Opens the page from the server, reports a file that is not an image and a
pasted one too large, loads a photo through the file input, paints a stroke
with real pointer events, waits for the fit and compares the mask the page
downloads with the tool's fit of the same image and painted mask; then
checks that a stroke begun during a fit cancels it; refines the corners of a
card dropped on the page in the corner mode against the tool's corners
command.  A screenshot of each state goes to OUTDIR.

page_test.py URL ZEFO_TOOL OUTDIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image
from selenium.webdriver.common.actions import interaction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Page  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
CAT = os.path.join(HERE, "fixtures", "cat.png")


def load(path):
    return np.asarray(Image.open(path))


def card_scene(path):
    """A textured card, turned a little, on a textured table; its corners."""
    rng = np.random.default_rng(7)
    height, width = 300, 400
    ys, xs = np.mgrid[0:height, 0:width]
    corners = [(92, 64), (318, 88), (300, 236), (74, 210)]
    inside = np.ones((height, width), bool)
    for (x0, y0), (x1, y1) in zip(corners, corners[1:] + corners[:1]):
        inside &= (x1 - x0) * (ys - y0) - (y1 - y0) * (xs - x0) >= 0
    table = np.stack([90 + 30 * np.sin(xs / 7.0), 60 + 20 * np.sin(ys / 5.0), 40 + 0 * xs], -1)
    card = np.stack([235 + 0 * xs, 228 + 0 * xs, 210 + 0 * xs], -1)
    image = np.where(inside[..., None], card, table) + rng.normal(0, 6, (height, width, 3))
    Image.fromarray(np.clip(image, 0, 255).astype(np.uint8)).save(path)
    return corners, inside


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def main():
    url, tool, outdir = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(outdir, exist_ok=True)
    work = tempfile.mkdtemp(prefix="zefo-page-")
    try:
        with Page(url, os.path.join(work, "downloads")) as page:
            page.wait_for("document.body.dataset.ready === 'yes'")
            page.screenshot(os.path.join(outdir, "1-start.png"))

            # A file that is not an image is named and refused.
            notes = os.path.join(work, "notes.png")
            with open(notes, "w") as f:
                f.write("a shopping list, not a picture\n")
            page.open_file(notes)
            page.wait_for("document.getElementById('message').classList.contains('error')")
            message = page.run("return document.getElementById('message').textContent")
            check("notes.png is not an image" in message, f"unclear message: {message!r}")
            page.screenshot(os.path.join(outdir, "2-not-an-image.png"))

            # A file too large (pasted) is refused from its header, before it is decoded.
            huge = os.path.join(work, "huge.png")
            with open(huge, "wb") as f:
                f.write(b"\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR" + (20000).to_bytes(4, "big") * 2
                        + b"\x08\x02\x00\x00\x00")
            page.hand_over(huge, "paste")
            page.wait_for("document.getElementById('message').textContent.startsWith('huge.png')")
            message = page.run("return document.getElementById('message').textContent")
            check("20000 × 20000" in message and "up to 40 megapixels" in message,
                  f"unclear message: {message!r}")
            page.screenshot(os.path.join(outdir, "3-too-large.png"))

            # One brush stroke over the cat, fitted with the page's defaults.
            page.open_file(CAT)
            page.wait_for("document.body.dataset.image === 'open' && document.body.dataset.module")
            page.screenshot(os.path.join(outdir, "4-opened.png"))
            page.set_brush(36)
            page.stroke([(150, 110), (200, 90), (260, 100), (300, 140), (320, 200),
                         (260, 230), (190, 220), (140, 180)])
            page.wait_for("document.body.dataset.fit === 'done'")
            page.screenshot(os.path.join(outdir, "5-fitted-colour.png"))
            rough = page.download("download-rough", "cat-rough.png")
            painted = load(rough)
            check(painted.dtype == np.uint8 and painted.ndim == 2, "rough mask is not 8-bit grey")
            check(painted[110, 150] == 255 and painted[200, 320] == 255 and painted[10, 10] == 0,
                  "the painted mask does not follow the stroke")

            # The page's default method is the tool's; then the other one.
            for method in ("", "blocks"):
                if method:
                    page.choose("method", method)
                    page.wait_for("document.body.dataset.fit === 'done'")
                fitted = page.download("download-mask", "cat-mask.png")
                native = os.path.join(work, "native-mask.png")
                subprocess.run([tool, "fit", CAT, rough, "-o", native]
                               + (["--method", method] if method else []), check=True)
                mask = load(fitted)
                check(mask.ndim == 2 and set(np.unique(mask)) <= {0, 255},
                      "mask is not a 0/255 grey PNG")
                check(np.array_equal(mask, load(native)),
                      f"page and tool masks differ in {int((mask != load(native)).sum())} pixels"
                      f" ({method or 'default method'})")
                check(not np.array_equal(mask, painted), "the fit left the painted mask as it was")
            page.screenshot(os.path.join(outdir, "6-fitted-blocks.png"))
            cutout = page.download("download-cutout", "cat-cutout.png")
            rgba = load(cutout)
            check(rgba.shape == (300, 451, 4), "cutout is not RGBA")
            check(np.array_equal(rgba[..., :3], load(CAT)) and np.array_equal(rgba[..., 3], mask),
                  "cutout is not the photo with the mask as alpha")

            # Undo takes the stroke away; redo brings back the same fit.
            page.press("z", ctrl=True)
            page.wait_for("document.body.dataset.fit === 'none'")
            page.press("z", ctrl=True, shift=True)
            page.wait_for("document.body.dataset.fit === 'done'")
            check(np.array_equal(load(page.download("download-mask", "cat-mask.png")), mask),
                  "redo did not restore the fit")

            # A pen draws a lasso that adds to the painted mask; two fingers
            # zoom without painting.
            page.press("l")
            page.stroke([(40, 240), (110, 240), (110, 290), (40, 290)], kind=interaction.POINTER_PEN)
            page.wait_for("document.body.dataset.fit === 'done'")
            lassoed = load(page.download("download-rough", "cat-rough.png"))
            check(lassoed[265, 75] == 255 and np.array_equal(lassoed[:200], painted[:200]),
                  "the pen's lasso did not add its area alone")
            page.press("b")
            scale = page.run("return document.body.dataset.view").split()[0]
            page.pinch(225, 150, 40, 120)
            page.wait_for(f"document.body.dataset.view.split(' ')[0] !== '{scale}'")
            check(np.array_equal(load(page.download("download-rough", "cat-rough.png")), lassoed),
                  "the pinch painted")
            page.screenshot(os.path.join(outdir, "7-lasso-and-pinch.png"))

            # A stroke that starts while the last one's fit runs cancels that
            # fit: once the newer stroke has begun, only the newer one's
            # result is ever shown.  (A fit that ends before the newer stroke
            # begins is shown, as it should be: a fast machine can finish
            # it between the two strokes.)
            large = os.path.join(work, "cat-large.png")
            Image.open(CAT).resize((1804, 1200), Image.LANCZOS).save(large)
            page.open_file(large)
            page.wait_for("document.getElementById('info').textContent.startsWith('cat-large.png')")
            page.choose("method", "colour")
            page.set_brush(120)
            page.run("window.shownFits = []; window.strokesBegun = 0; "
                     "document.addEventListener('pointerdown', () => { window.strokesBegun += 1; }, true); "
                     "new MutationObserver(() => window.shownFits.push([document.body.dataset.fitId, "
                     "window.strokesBegun])).observe(document.body, { attributeFilter: ['data-fit-id'] });")
            page.stroke([(600, 440), (800, 360), (1040, 400)], [(1200, 560), (1280, 800), (1040, 920)])
            page.wait_for("document.body.dataset.fit === 'done'")
            shown = page.run("return window.shownFits")
            after = [fit for fit, begun in shown if begun >= 2]
            check(page.run("return window.strokesBegun") == 2 and len(after) == 1
                  and after[0] == shown[-1][0], f"a stale fit was shown: results {shown}")
            rough = page.download("download-rough", "cat-large-rough.png")
            native = os.path.join(work, "native-large.png")
            subprocess.run([tool, "fit", large, rough, "-o", native], check=True)
            check(np.array_equal(load(page.download("download-mask", "cat-large-mask.png")),
                                 load(native)), "the newer stroke's fit is not the tool's")

            # Corner mode, on a card dropped on the page: a click near each corner.
            card = os.path.join(work, "card.png")
            corners, inside = card_scene(card)
            page.hand_over(card, "drop")
            page.wait_for("document.getElementById('info').textContent.startsWith('card.png')")
            page.press("c")
            for x, y in corners:
                page.click(x + 3, y - 2)
            page.wait_for("document.body.dataset.fit === 'done' && "
                          "document.getElementById('message').textContent.startsWith('4 corners')")
            message = page.run("return document.getElementById('message').textContent")
            page.screenshot(os.path.join(outdir, "8-corners.png"))
            marks = page.download("download-rough", "card-marks.png")
            polygon = page.download("download-mask", "card-mask.png")
            native = os.path.join(work, "native-card.png")
            listed = subprocess.run([tool, "corners", card, marks, "-o", native], check=True,
                                    stdout=subprocess.PIPE, text=True).stdout.split()
            # The page lists the corners as the tool prints them, in the polygon's order.
            shown = re.findall(r"\((\d+), (\d+)\)", message)
            check([v for xy in shown for v in xy] == listed,
                  f"the page lists the corners as {message!r}, the tool as {listed}")
            result = load(polygon)
            check(np.array_equal(result, load(native)), "page and tool polygons differ")
            overlap = ((result > 0) & inside).sum() / ((result > 0) | inside).sum()
            check(overlap > 0.97, f"the polygon misses the card (IoU {overlap:.3f})")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"page: every state checked; screenshots in {outdir}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
