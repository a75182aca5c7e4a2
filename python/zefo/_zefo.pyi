# Bindings of the library; the zefo package checks every argument first.
from typing import Tuple

import numpy as np
import numpy.typing as npt

__version__: str

_Planes = Tuple[npt.NDArray[np.uint8], npt.NDArray[np.uint8], npt.NDArray[np.uint8]]

def fit(
    planes: _Planes,
    ycbcr: bool,
    mask: npt.NDArray[np.uint8],
    size_code: int,
    mode: int,
    x0: int,
    y0: int,
    x1: int,
    y1: int,
) -> None: ...
def fit_colour(
    planes: _Planes,
    ycbcr: bool,
    mask: npt.NDArray[np.uint8],
    band: int,
    x0: int,
    y0: int,
    x1: int,
    y1: int,
) -> None: ...
def fit_corners(planes: _Planes, ycbcr: bool, marks: npt.NDArray[np.uint8]) -> npt.NDArray[np.int64]: ...
def refine_corner(planes: _Planes, ycbcr: bool, x: int, y: int, block: int) -> Tuple[int, int]: ...

class Tracker:
    def __init__(
        self, planes: _Planes, ycbcr: bool, first_mask: npt.NDArray[np.uint8], search_range: int, band: int
    ) -> None: ...
    def next(self, planes: _Planes, ycbcr: bool, out: npt.NDArray[np.uint8]) -> None: ...

class VideoFrames:
    def __init__(self, path: str) -> None: ...
    @property
    def size(self) -> Tuple[int, int]: ...
    @property
    def count(self) -> int: ...
    def __iter__(self) -> "VideoFrames": ...
    def __next__(self) -> npt.NDArray[np.uint8]: ...
