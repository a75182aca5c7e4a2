"""Small input files for the README's examples, made from fixed seeds.

Each fixture is a function that writes one file (or folder) under a work
folder; FIXTURES maps the name an example uses to it.  A new example that
reads a new file adds a maker here and names the file in its entry's
`needs` (see examples.py).
"""

import os
import subprocess
from pathlib import Path

import numpy as np
from PIL import Image, ImageDraw


def _texture(height, width, seed, base, spread):
    """Smooth noise plus grain in `base` +- `spread`, H x W x 3 uint8."""
    rng = np.random.default_rng(seed)
    coarse = rng.random((height // 8 + 2, width // 8 + 2, 3))
    smooth = np.kron(coarse, np.ones((8, 8, 1)))[:height, :width]
    grain = rng.random((height, width, 3)) - 0.5
    values = np.asarray(base, float) + spread * (smooth - 0.5) + 0.3 * spread * grain
    return np.clip(values, 0, 255).astype(np.uint8)


def _scene(height, width, seed, inside):
    """An orange textured object (where `inside` is true) on blue stone."""
    background = _texture(height, width, seed, (70, 120, 150), 80)
    foreground = _texture(height, width, seed + 1, (200, 120, 50), 80)
    return np.where(inside[..., None], foreground, background)


def _ellipse(height, width, cx, cy, rx, ry):
    y, x = np.mgrid[0:height, 0:width]
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def _rough(truth, grow):
    """The true mask grown by `grow` pixels: a rough outline a little off."""
    rough = truth.copy()
    for _ in range(grow):
        grown = rough.copy()
        grown[1:] |= rough[:-1]
        grown[:-1] |= rough[1:]
        grown[:, 1:] |= rough[:, :-1]
        grown[:, :-1] |= rough[:, 1:]
        rough = grown
    return rough


def _save(image, path, **options):
    path.parent.mkdir(parents=True, exist_ok=True)
    Image.fromarray(image).save(path, **options)


def _mask_png(mask, path):
    _save(mask.astype(np.uint8) * 255, path)


def _photo(work, image_name, mask_name, seed=1, shift=0, size=(120, 160), save=None):
    height, width = size
    truth = _ellipse(height, width, width / 2 + shift, height / 2, width / 4, height / 3)
    image = _scene(height, width, seed, truth)
    if image_name.endswith(".jpg"):
        _save(image, work / image_name, quality=92)
    else:
        _save(image, work / image_name)
    if mask_name:
        _mask_png(_rough(truth, 3), work / mask_name)


def photo(work):
    _photo(work, "photo.jpg", "rough.png")


def poster(work):
    """Dark lettering-like strokes on a light poster, 640 x 240."""
    height, width = 240, 640
    truth = np.zeros((height, width), bool)
    for left in range(60, 560, 70):
        truth[50:190, left:left + 10] = True
        truth[50:60, left:left + 40] = True
    image = _scene(height, width, 5, truth)
    _save(image, work / "poster.png")
    _mask_png(_rough(truth, 2), work / "lettering.png")


CARD = [(44, 38), (200, 44), (194, 150), (40, 144)]


def card(work):
    """A light quadrilateral card and a mask with a small mark by each corner."""
    height, width = 180, 240
    canvas = Image.new("1", (width, height), 0)
    ImageDraw.Draw(canvas).polygon(CARD, fill=1)
    truth = np.asarray(canvas, bool)
    _save(_scene(height, width, 9, truth), work / "card.jpg", quality=92)
    marks = Image.new("L", (width, height), 0)
    draw = ImageDraw.Draw(marks)
    for x, y in CARD:
        draw.ellipse((x + 1, y - 1, x + 5, y + 3), fill=255)
    marks.save(work / "card-marks.png")


def shot(work):
    """Three frames of an object moving right, and the first frame's rough mask."""
    for index in range(3):
        _photo(work, f"shot/frame{index + 1:03d}.jpg", "shot-first.png" if index == 0 else None,
               seed=20 + index, shift=2 * index)


def clip(work):
    """A short video of an object moving right (MPEG-4 in MP4), and its first
    rough mask."""
    frames = work / ".clip-frames"
    for index in range(6):
        _photo(frames, f"{index:03d}.png", "../first.png" if index == 0 else None,
               seed=60 + index, shift=2 * index)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-framerate", "10", "-i", str(frames / "%03d.png"),
                    "-c:v", "mpeg4", "-q:v", "3", "-pix_fmt", "yuv420p", str(work / "clip.mp4")], check=True)


def frames(work):
    """Two frames with their rough masks, for fit_frames."""
    for index in (1, 2):
        _photo(work, f"f{index:04d}.png", f"m{index:04d}.png", seed=30 + index, shift=index)


def shots(work):
    """Two short videos as folders of frames, with their first rough masks."""
    for name, seed in (("a", 40), ("b", 50)):
        for index in range(3):
            _photo(work, f"shots/{name}/{index:04d}.png", f"{name}-first.png" if index == 0 else None,
                   seed=seed + index, shift=index)


def demo_output(work):
    """What `zefo demo` writes, made by the built tool (ZEFO_TOOL)."""
    subprocess.run([os.environ["ZEFO_TOOL"], "demo", "-o", str(work / "demo-output")],
                   check=True, stdout=subprocess.DEVNULL)


FIXTURES = {
    "demo-output/": demo_output,
    "photo.jpg": photo,
    "rough.png": photo,
    "poster.png": poster,
    "lettering.png": poster,
    "card.jpg": card,
    "card-marks.png": card,
    "shot/": shot,
    "shot-first.png": shot,
    "clip.mp4": clip,
    "first.png": clip,
    "f0001.png": frames,
    "m0001.png": frames,
    "shots/": shots,
    "a-first.png": shots,
}


def make(names, work: Path):
    """Writes the fixtures with these names (each maker once) into work."""
    done = set()
    for name in names:
        maker = FIXTURES.get(name)
        if maker is None:
            raise KeyError(f"no fixture makes {name}: add one to FIXTURES in {__file__}")
        if maker not in done:
            maker(work)
            done.add(maker)
