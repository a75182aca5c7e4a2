"""The quality data set: photographs that Debian's packages ship, turned into
images with exact true masks and rough masks of every kind and size.

Groups:
  composite  an object cut from one photograph by a silhouette or a matte,
             laid over another photograph; the truth is the compositing alpha
             at one half.
  lettering  words: rendered letters filled from one photograph over
             another, and real photographs of words with their masks.
  real       real photographs with their own masks.
"""
import glob
import os

import cv2
import numpy as np
from PIL import Image, ImageDraw, ImageFont

SKIMAGE = "/usr/lib/python3/dist-packages/skimage/data"
OPENCV = "/usr/share/doc/opencv-doc/examples"
FONTS = "/usr/share/fonts/truetype/dejavu"
H, W = 480, 640
KINDS = ("dilated", "eroded", "shifted", "normal", "polygon")
SIZES = (2, 4, 8, 12)


def _read(path):
    image = cv2.imread(path, cv2.IMREAD_COLOR)
    if image is None:
        raise FileNotFoundError(path)
    return cv2.cvtColor(image, cv2.COLOR_BGR2RGB)


def _fill(image):
    """The photograph scaled and cropped to cover W x H."""
    h, w = image.shape[:2]
    s = max(W / w, H / h)
    image = cv2.resize(image, (int(np.ceil(w * s)), int(np.ceil(h * s))), interpolation=cv2.INTER_AREA)
    y0 = (image.shape[0] - H) // 2
    x0 = (image.shape[1] - W) // 2
    return np.ascontiguousarray(image[y0:y0 + H, x0:x0 + W])


def _photographs():
    names = [f"{SKIMAGE}/{n}" for n in ("astronaut.png", "chelsea.png", "coffee.png", "rocket.jpg",
                                         "motorcycle_left.png", "hubble_deep_field.jpg")]
    names += [f"{OPENCV}/data/{n}" for n in ("fruits.jpg", "baboon.jpg", "home.jpg", "HappyFish.jpg",
                                             "messi5.jpg", "building.jpg", "orange.jpg", "apple.jpg",
                                             "starry_night.jpg", "aero3.jpg", "board.jpg", "smarties.png")]
    return [_fill(_read(n)) for n in names if os.path.exists(n)]


def _place(alpha, scale):
    """The alpha scaled to fill about scale of the frame, centred."""
    ys, xs = np.nonzero(alpha > 0.5)
    alpha = alpha[ys.min():ys.max() + 1, xs.min():xs.max() + 1]
    h, w = alpha.shape
    s = min(scale * W / w, scale * H / h)
    alpha = cv2.resize(alpha, (max(1, int(w * s)), max(1, int(h * s))), interpolation=cv2.INTER_LINEAR)
    out = np.zeros((H, W), np.float32)
    y0 = (H - alpha.shape[0]) // 2
    x0 = (W - alpha.shape[1]) // 2
    out[y0:y0 + alpha.shape[0], x0:x0 + alpha.shape[1]] = alpha
    return out


def _silhouettes():
    """Object alphas: the plant's matte, shape silhouettes, the horse."""
    alphas = []
    matte = cv2.imread(f"{OPENCV}/alphamat/output_mattes/plant_result.png", 0)
    if matte is not None:
        alphas.append(("plant", _place(matte.astype(np.float32) / 255, 0.85)))
    for n in (1, 5, 9, 13, 17):
        shape = cv2.imread(f"{OPENCV}/shape/data/shape_sample/{n}.png", 0)
        if shape is not None:
            a = cv2.GaussianBlur((shape > 128).astype(np.float32), (0, 0), 0.8)
            alphas.append((f"shape{n}", _place(a, 0.75)))
    horse = cv2.imread(f"{SKIMAGE}/horse.png", 0)
    if horse is not None:
        a = cv2.GaussianBlur((horse < 128).astype(np.float32), (0, 0), 0.8)
        alphas.append(("horse", _place(a, 0.8)))
    return alphas


def _letters(text, size, seed):
    font = ImageFont.truetype(f"{FONTS}/DejaVuSans-Bold.ttf", size)
    canvas = Image.new("L", (W * 2, H * 2), 0)
    draw = ImageDraw.Draw(canvas)
    draw.multiline_text((20, 20), text, fill=255, font=font, spacing=size // 3)
    a = np.asarray(canvas, np.float32) / 255
    return _place(a, 0.9)


def _composite(obj, back, alpha):
    a = alpha[..., None]
    return np.clip(obj * a + back * (1 - a) + 0.5, 0, 255).astype(np.uint8)


def _disk(r):
    return cv2.getStructuringElement(cv2.MORPH_ELLIPSE, (2 * r + 1, 2 * r + 1))


def rough_mask(truth, kind, k, rng):
    """A rough mask about k pixels off the truth."""
    t = truth.astype(np.uint8)
    H, W = t.shape
    if kind == "dilated":
        return cv2.dilate(t, _disk(k))
    if kind == "eroded":
        e = cv2.erode(t, _disk(k))
        return e if e.any() else t
    if kind == "shifted":
        angle = rng.uniform(0, 2 * np.pi)
        dx, dy = k * np.cos(angle), k * np.sin(angle)
        m = np.float32([[1, 0, dx], [0, 1, dy]])
        return (cv2.warpAffine(t, m, (W, H), flags=cv2.INTER_NEAREST) > 0).astype(np.uint8)
    if kind == "normal":
        # The boundary moved in and out along its normal by a smooth offset
        # of up to k pixels.
        inside = cv2.distanceTransform(t, cv2.DIST_L2, 5)
        outside = cv2.distanceTransform(1 - t, cv2.DIST_L2, 5)
        signed = inside - outside
        noise = rng.standard_normal((H // 32 + 2, W // 32 + 2)).astype(np.float32)
        noise = cv2.resize(noise, (W, H), interpolation=cv2.INTER_CUBIC)
        noise = np.clip(noise / (np.abs(noise).max() + 1e-6) * 1.6, -1, 1) * k
        r = (signed > noise).astype(np.uint8)
        return r if r.any() else t
    if kind == "polygon":
        contours, _ = cv2.findContours(t, cv2.RETR_EXTERNAL, cv2.CHAIN_APPROX_NONE)
        r = np.zeros_like(t)
        polys = [cv2.approxPolyDP(c, k, True) for c in contours]
        cv2.fillPoly(r, polys, 1)
        return r if r.any() else t
    raise ValueError(kind)


def scenes(limit=None):
    """(group, name, image H x W x 3 uint8, truth H x W uint8 0/1) records."""
    photos = _photographs()
    out = []
    for i, (name, alpha) in enumerate(_silhouettes()):
        obj = photos[(2 * i) % len(photos)].astype(np.float32)
        back = photos[(2 * i + 5) % len(photos)].astype(np.float32)
        out.append(("composite", name, _composite(obj, back, alpha), (alpha >= 0.5).astype(np.uint8)))
    words = [("ZEFO", 150), ("TEL\nLINE", 110), ("Quality\nof edges", 70), ("thin type", 48)]
    for i, (text, size) in enumerate(words):
        alpha = _letters(text, size, i)
        fill = photos[(3 * i + 1) % len(photos)].astype(np.float32)
        back = photos[(3 * i + 7) % len(photos)].astype(np.float32)
        out.append(("lettering", f"text{i}", _composite(fill, back, alpha), (alpha >= 0.5).astype(np.uint8)))
    for path in sorted(glob.glob(f"{OPENCV}/text/scenetext_segmented_word0*_mask.png")):
        image = _read(path.replace("_mask.png", ".jpg"))
        truth = (cv2.imread(path, 0) > 127).astype(np.uint8)
        if image.shape[:2] == (H, W) and truth.any():
            out.append(("lettering", os.path.basename(path)[len("scenetext_segmented_"):-len("_mask.png")], image, truth))
    plant = f"{OPENCV}/alphamat/input_images/plant.jpg"
    matte = f"{OPENCV}/alphamat/output_mattes/plant_result.png"
    if os.path.exists(plant) and os.path.exists(matte):
        image = _read(plant)
        truth = (cv2.imread(matte, 0) >= 128).astype(np.uint8)
        out.append(("real", "plant", image, truth))
    return out[:limit] if limit else out


def cases(limit=None, kinds=KINDS, sizes=SIZES, seed=1):
    """Every scene with a rough mask of every kind and size:
    dicts of group, scene, kind, size, image, truth, rough."""
    rng = np.random.default_rng(seed)
    for group, name, image, truth in scenes(limit):
        for kind in kinds:
            for k in sizes:
                yield dict(group=group, scene=name, kind=kind, size=k, image=image,
                           truth=truth, rough=rough_mask(truth, kind, k, rng))
