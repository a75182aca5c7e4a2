# Bindings of the library; the zefo package checks every argument first.
from typing import Dict, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

_Planes = Tuple[npt.NDArray[np.uint8], npt.NDArray[np.uint8], npt.NDArray[np.uint8]]

def defaults() -> Dict[str, Union[str, int]]: ...
def choice(name: str, text: str) -> int: ...
def band(band: int) -> int: ...
def ignored_options(method: int, band: int, size: int, mode: int) -> str: ...
def fit(
    planes: _Planes,
    kind: int,
    mask: npt.NDArray[np.uint8],
    method: int,
    band: int,
    size: int,
    mode: int,
    box: Optional[Tuple[int, int, int, int]],
) -> str: ...
def fit_corners(planes: _Planes, kind: int, marks: npt.NDArray[np.uint8]) -> Tuple[npt.NDArray[np.int64], str]: ...
def refine_corner(planes: _Planes, kind: int, x: int, y: int, block: int) -> Tuple[int, int]: ...
