"""Shared fixtures: synthetic scenes and direct calls of the module's exports."""

from __future__ import annotations

import ctypes
import os
from pathlib import Path
from typing import List, Optional, Sequence, Tuple

import numpy as np
import pytest

REPOSITORY = Path(__file__).resolve().parents[2]

# The package's own spellings, mapped to the exports' codes.
SIZE_CODES = {32: 3, 16: 2, 8: 1, 4: 0}
MODE_CODES = {"fast": 0, "balanced": 1, "precise": 2, 0: 0, 1: 1, 2: 2}


class _ImagePlanes(ctypes.Structure):
    _fields_ = [("plane0", ctypes.c_void_p), ("plane1", ctypes.c_void_p), ("plane2", ctypes.c_void_p)]


class _ColourOptions(ctypes.Structure):
    _fields_ = [("bandWidth", ctypes.c_int), ("smoothness", ctypes.c_int), ("iterations", ctypes.c_int)]


def _pointer(array: np.ndarray) -> ctypes.c_void_p:
    assert array.dtype == np.uint8 and array.flags.c_contiguous
    return ctypes.c_void_p(array.ctypes.data)


class Module:
    """The exports of libZefo_obj.so, called with contiguous numpy buffers."""

    def __init__(self, path: Path):
        self.lib = ctypes.CDLL(str(path))
        int_pair = ctypes.POINTER(ctypes.c_int)
        self.lib.BoundaryFitting.argtypes = [ctypes.c_void_p, ctypes.POINTER(_ImagePlanes), ctypes.c_int,
                                             ctypes.c_int, int_pair, int_pair, ctypes.c_int, ctypes.c_int]
        self.lib.CornerFitting.argtypes = [ctypes.c_void_p, ctypes.POINTER(_ImagePlanes), ctypes.c_int,
                                           ctypes.c_int]
        self.lib.BuildPhaseImageSet.argtypes = [ctypes.POINTER(_ImagePlanes), ctypes.c_int, ctypes.c_int,
                                                ctypes.POINTER(ctypes.c_void_p)]
        self.lib.GetCornerPosition.argtypes = [int_pair, int_pair, ctypes.c_void_p, ctypes.c_void_p,
                                               ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p), ctypes.c_int,
                                               ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int]
        self.lib.ColourFitting.argtypes = [ctypes.c_void_p, ctypes.POINTER(_ImagePlanes), ctypes.c_int,
                                           ctypes.c_int, int_pair, int_pair, ctypes.POINTER(_ColourOptions)]
        for name in ("BoundaryFitting", "ColourFitting", "CornerFitting", "BuildPhaseImageSet",
                     "GetCornerPosition"):
            getattr(self.lib, name).restype = ctypes.c_int

    @staticmethod
    def _record(planes: Sequence[np.ndarray]) -> _ImagePlanes:
        return _ImagePlanes(*(plane.ctypes.data for plane in planes))

    @staticmethod
    def _mask_and_box(mask: np.ndarray, box: Optional[Tuple[int, int, int, int]]):
        """A writable copy of the mask and the export's two box corners (-1s for no box)."""
        x0, y0, x1, y1 = box if box is not None else (-1, -1, -1, -1)
        return (np.ascontiguousarray(mask, dtype=np.uint8).copy(),
                (ctypes.c_int * 2)(x0, y0), (ctypes.c_int * 2)(x1, y1))

    def boundary_fitting(self, planes: Sequence[np.ndarray], mask: np.ndarray, size_code: int, mode: int,
                         box: Optional[Tuple[int, int, int, int]] = None) -> np.ndarray:
        result, top_left, bottom_right = self._mask_and_box(mask, box)
        height, width = result.shape
        status = self.lib.BoundaryFitting(_pointer(result), ctypes.byref(self._record(planes)), width, height,
                                          top_left, bottom_right, size_code, mode)
        assert status == 0
        return result

    def colour_fitting(self, planes: Sequence[np.ndarray], mask: np.ndarray, band: int,
                       box: Optional[Tuple[int, int, int, int]] = None) -> np.ndarray:
        result, top_left, bottom_right = self._mask_and_box(mask, box)
        height, width = result.shape
        options = _ColourOptions(band, 0, 0)
        status = self.lib.ColourFitting(_pointer(result), ctypes.byref(self._record(planes)), width, height,
                                        top_left, bottom_right, ctypes.byref(options))
        assert status == 0
        return result

    def corner_fitting(self, planes: Sequence[np.ndarray], marks: np.ndarray) -> np.ndarray:
        result = np.ascontiguousarray(marks, dtype=np.uint8).copy()
        height, width = result.shape
        assert self.lib.CornerFitting(_pointer(result), ctypes.byref(self._record(planes)), width, height) == 0
        return result

    def corner_position(self, planes: Sequence[np.ndarray], x: int, y: int, block: int) -> Tuple[int, int]:
        height, width = planes[0].shape
        phases = [np.zeros((height // 2) * (width // 2) + 1, np.uint8) for _ in range(12)]
        images = (ctypes.c_void_p * 12)(*(phase.ctypes.data for phase in phases))
        assert self.lib.BuildPhaseImageSet(ctypes.byref(self._record(planes)), width, height, images) == 0
        cx, cy = ctypes.c_int(x), ctypes.c_int(y)
        status = self.lib.GetCornerPosition(ctypes.byref(cx), ctypes.byref(cy), _pointer(planes[0]),
                                            _pointer(planes[1]), _pointer(planes[2]), images, width, height,
                                            block, 0, 1)
        assert status == 0
        return cx.value, cy.value


@pytest.fixture(scope="session")
def module() -> Module:
    path = Path(os.environ.get("ZEFO_LIBRARY", REPOSITORY / "build" / "libZefo_obj.so"))
    if not path.exists():
        pytest.fail(f"{path} is missing: build the module first (scripts/test-python.sh does)")
    return Module(path)


def rgb_planes(image: np.ndarray) -> List[np.ndarray]:
    return [np.ascontiguousarray(image[:, :, k]) for k in range(3)]


def ycbcr_planes(image: np.ndarray) -> List[np.ndarray]:
    """JPEG's full-range conversion with the coefficients in exact millionths,
    rounded half up and clamped."""
    r, g, b = (image[:, :, k].astype(np.int64) for k in range(3))
    sums = [299000 * r + 587000 * g + 114000 * b,
            128000000 - 168736 * r - 331264 * g + 500000 * b,
            128000000 + 500000 * r - 418688 * g - 81312 * b]
    return [np.ascontiguousarray(np.clip((s + 500000) // 1000000, 0, 255).astype(np.uint8)) for s in sums]


def _smooth_field(rng: np.random.Generator, height: int, width: int, cell: int) -> np.ndarray:
    """Value noise in 0 ... 1: a coarse random lattice, bilinearly interpolated."""
    lattice = rng.random((height // cell + 2, width // cell + 2))
    y = np.arange(height) / cell
    x = np.arange(width) / cell
    y0, x0 = y.astype(int), x.astype(int)
    fy, fx = (y - y0)[:, None], (x - x0)[None, :]
    top = lattice[y0][:, x0] * (1 - fx) + lattice[y0][:, x0 + 1] * fx
    bottom = lattice[y0 + 1][:, x0] * (1 - fx) + lattice[y0 + 1][:, x0 + 1] * fx
    return top * (1 - fy) + bottom * fy


def render(truth: np.ndarray, seed: int) -> np.ndarray:
    """An H x W x 3 image: the object of the 0/1 mask truth with its own
    texture and colour over a different background."""
    rng = np.random.default_rng(seed)
    height, width = truth.shape
    image = np.empty((height, width, 3), np.float64)
    base = [rng.integers(30, 90, 3), rng.integers(150, 220, 3)]
    fields = [_smooth_field(rng, height, width, int(rng.integers(6, 12))),
              _smooth_field(rng, height, width, int(rng.integers(4, 8)))]
    for k in range(3):
        for inside in (0, 1):
            values = base[inside][k] + (fields[inside] - 0.5) * 50.0 * (k + 1) / 2.0
            image[:, :, k] = np.where(truth.astype(bool) == bool(inside), values, image[:, :, k])
    image += rng.integers(-4, 5, image.shape)
    return np.clip(np.rint(image), 0, 255).astype(np.uint8)


def ellipse(height: int, width: int, cx: float, cy: float, rx: float, ry: float) -> np.ndarray:
    y, x = np.mgrid[0:height, 0:width]
    return (((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0).astype(np.uint8)


def polygon(height: int, width: int, corners: Sequence[Tuple[float, float]]) -> np.ndarray:
    """Filled polygon (pixel centres inside, even-odd rule) as a 0/1 mask."""
    py, px = np.mgrid[0:height, 0:width] + 0.5
    inside = np.zeros((height, width), bool)
    count = len(corners)
    for i in range(count):
        (xi, yi), (xj, yj) = corners[i], corners[i - 1]
        if yi == yj:
            continue
        crosses = (yi > py) != (yj > py)
        inside ^= crosses & (px < (xj - xi) * (py - yi) / (yj - yi) + xi)
    return inside.astype(np.uint8)


class Scene:
    """A textured object, its true mask and a rough mask of it."""

    def __init__(self, seed: int, height: int = 80, width: int = 96):
        rng = np.random.default_rng(seed + 1000)
        cx, cy = width / 2 + rng.uniform(-6, 6), height / 2 + rng.uniform(-5, 5)
        rx, ry = width * rng.uniform(0.25, 0.32), height * rng.uniform(0.25, 0.32)
        self.truth = ellipse(height, width, cx, cy, rx, ry)
        self.image = render(self.truth, seed)
        self.rough = ellipse(height, width, cx + rng.uniform(-3, 3), cy + rng.uniform(-3, 3), rx + 4, ry - 3)


@pytest.fixture(scope="session")
def scene() -> Scene:
    return Scene(7)


def iou(a: np.ndarray, b: np.ndarray) -> float:
    a, b = a.astype(bool), b.astype(bool)
    return float((a & b).sum()) / float((a | b).sum())


def make_video(frames: Sequence[np.ndarray], folder: Path, name: str = "clip.mkv") -> str:
    """The frames as a lossless RGB video (FFV1 in Matroska), made with the
    ffmpeg command of the same FFmpeg libraries the package reads it with."""
    import shutil
    import subprocess

    from PIL import Image

    if shutil.which("ffmpeg") is None:
        pytest.skip("the ffmpeg command is not installed (scripts/deps/video.txt)")
    for index, frame in enumerate(frames):
        Image.fromarray(frame).save(folder / f"frame{index:04d}.png")
    path = folder / name
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-framerate", "25", "-i", str(folder / "frame%04d.png"),
                    "-c:v", "ffv1", "-pix_fmt", "bgr0", str(path)], check=True)
    for index in range(len(frames)):
        (folder / f"frame{index:04d}.png").unlink()
    return str(path)
