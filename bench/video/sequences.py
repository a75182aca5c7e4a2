"""Video sequences with exact ground truth, made from photographs that ship
with Debian's packages: an object cut from one photograph by an exact alpha
moves (translation, rotation, scaling) over another photograph while the
camera pans.  Every frame's true mask is the alpha at one half or more."""
import os

import cv2
import numpy as np

SKIMAGE = "/usr/lib/python3/dist-packages/skimage/data"
OPENCV = "/usr/share/doc/opencv-doc/examples/data"

# (object photograph, background photograph, seed)
SEQUENCES = [
    ("chelsea", os.path.join(SKIMAGE, "chelsea.png"), os.path.join(OPENCV, "building.jpg"), 1),
    ("coffee", os.path.join(SKIMAGE, "coffee.png"), os.path.join(OPENCV, "home.jpg"), 2),
    ("astronaut", os.path.join(SKIMAGE, "astronaut.png"), os.path.join(OPENCV, "fruits.jpg"), 3),
    ("baboon", os.path.join(OPENCV, "baboon.jpg"), os.path.join(SKIMAGE, "coffee.png"), 4),
    ("butterfly", os.path.join(OPENCV, "butterfly.jpg"), os.path.join(OPENCV, "starry_night.jpg"), 5),
]

WIDTH, HEIGHT = 640, 480
SUPER = 4  # the alpha is drawn at this many samples per pixel side


def available():
    return [s for s in SEQUENCES if os.path.exists(s[1]) and os.path.exists(s[2])]


def _read_rgb(path):
    image = cv2.imread(path, cv2.IMREAD_COLOR)
    if image is None:
        raise RuntimeError(f"cannot read {path}")
    return cv2.cvtColor(image, cv2.COLOR_BGR2RGB)


def _shape(rng, radius):
    """A smooth blob: radius times a few low harmonics of the angle."""
    harmonics = [(k, rng.uniform(0.04, 0.16) / k ** 0.5, rng.uniform(0, 2 * np.pi))
                 for k in range(2, 7)]
    angles = np.linspace(0, 2 * np.pi, 720, endpoint=False)
    r = np.ones_like(angles)
    for k, amplitude, phase in harmonics:
        r += amplitude * np.cos(k * angles + phase)
    return np.stack([np.cos(angles) * r * radius, np.sin(angles) * r * radius], axis=1)


def _alpha(outline, matrix):
    """Coverage of the moved outline per pixel, from a finer drawing."""
    moved = outline @ matrix[:, :2].T + matrix[:, 2]
    canvas = np.zeros((HEIGHT * SUPER, WIDTH * SUPER), np.uint8)
    points = np.round((moved + 0.5) * SUPER * 16 - 0.5 * 16).astype(np.int32)
    cv2.fillPoly(canvas, [points], 255, lineType=cv2.LINE_8, shift=4)
    return cv2.resize(canvas.astype(np.float32) / 255.0, (WIDTH, HEIGHT),
                      interpolation=cv2.INTER_AREA)


def make(sequence, frames=100):
    """Frames (RGB uint8), true masks (0/1 uint8) and the rough first mask."""
    name, object_path, background_path, seed = sequence
    rng = np.random.default_rng(seed)
    texture = _read_rgb(object_path)
    background = _read_rgb(background_path)
    # A background large enough for the pan.
    scale = max((WIDTH + 400) / background.shape[1], (HEIGHT + 300) / background.shape[0])
    background = cv2.resize(background, None, fx=scale, fy=scale, interpolation=cv2.INTER_CUBIC)
    radius = rng.uniform(75, 110)
    outline = _shape(rng, radius)
    # Texture coordinates: the object photograph's centre under the outline.
    tex_scale = 2.4 * radius / min(texture.shape[:2])
    tex_centre = np.array([texture.shape[1], texture.shape[0]]) / 2.0

    velocity = rng.uniform(1.0, 4.0) * np.array([np.cos(a := rng.uniform(0, 2 * np.pi)), np.sin(a)])
    spin = rng.uniform(-1.0, 1.0) * np.pi / 180
    growth = rng.uniform(-0.002, 0.002)
    pan_velocity = rng.uniform(-2.0, 2.0, size=2)
    position = np.array([WIDTH / 2.0, HEIGHT / 2.0])
    angle, size = 0.0, 1.0
    pan = np.array([200.0, 150.0])
    images, truths = [], []
    margin = radius * 1.3
    for _ in range(frames):
        c, s = np.cos(angle) * size, np.sin(angle) * size
        matrix = np.array([[c, -s, position[0]], [s, c, position[1]]])
        alpha = _alpha(outline, matrix)
        # Object texture: texture pixel = tex_centre + (R^-1 (p - position)) / tex_scale.
        inverse = cv2.invertAffineTransform(matrix)
        tex_matrix = inverse / tex_scale
        tex_matrix[:, 2] += tex_centre
        obj = cv2.warpAffine(texture, tex_matrix, (WIDTH, HEIGHT), flags=cv2.INTER_LINEAR | cv2.WARP_INVERSE_MAP,
                             borderMode=cv2.BORDER_REFLECT)
        shift = np.array([[1.0, 0.0, pan[0]], [0.0, 1.0, pan[1]]])
        back = cv2.warpAffine(background, shift, (WIDTH, HEIGHT), flags=cv2.INTER_LINEAR | cv2.WARP_INVERSE_MAP,
                              borderMode=cv2.BORDER_REFLECT)
        a = alpha[..., None]
        frame = np.clip(obj * a + back * (1 - a) + 0.5, 0, 255).astype(np.uint8)
        images.append(frame)
        truths.append((alpha >= 0.5).astype(np.uint8))
        # Next frame: bounce the object off the frame's edges.
        position += velocity
        for axis, limit in ((0, WIDTH), (1, HEIGHT)):
            if position[axis] < margin or position[axis] > limit - margin:
                velocity[axis] = -velocity[axis]
                position[axis] = np.clip(position[axis], margin, limit - margin)
        angle += spin
        size = float(np.clip(size * (1 + growth), 0.85, 1.15))
        pan += pan_velocity
        pan = np.clip(pan, 0, [background.shape[1] - WIDTH - 1, background.shape[0] - HEIGHT - 1])
    return images, truths, rough_mask(truths[0], rng)


def rough_mask(truth, rng, error=4.0):
    """The true mask with its boundary displaced by up to error pixels, by a
    smooth random field along the normal."""
    inside = cv2.distanceTransform(truth, cv2.DIST_L2, 5)
    outside = cv2.distanceTransform(1 - truth, cv2.DIST_L2, 5)
    signed = inside - outside  # positive inside
    field = rng.standard_normal((HEIGHT // 32 + 2, WIDTH // 32 + 2)).astype(np.float32)
    field = cv2.resize(field, (WIDTH, HEIGHT), interpolation=cv2.INTER_CUBIC)
    field = np.clip(field / (np.abs(field).max() + 1e-6) * error * 1.5, -error, error)
    return (signed + field > 0).astype(np.uint8)
