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
