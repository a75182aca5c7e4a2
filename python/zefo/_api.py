"""The numpy interface: argument checks and conversions around the bindings."""

from __future__ import annotations

import numbers
from typing import Any, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _zefo

ImageLike = Union[npt.ArrayLike, Sequence[npt.ArrayLike]]
Box = Tuple[int, int, int, int]

_INT32_MAX = 2**31 - 1
_SIZE_CODES = {32: 3, 16: 2, 8: 1, 4: 0}
_MODE_NAMES = {"fast": 0, "balanced": 1, "precise": 2}
_PLANE_KINDS = ("rgb", "ycbcr")

_Planes = Tuple[np.ndarray, np.ndarray, np.ndarray]


def _is_integer(value: Any) -> bool:
    return isinstance(value, numbers.Integral) and not isinstance(value, (bool, np.bool_))


def _as_array(value: Any, name: str, expected: str) -> np.ndarray:
    if value is None:
        raise TypeError(f"{name} must be {expected}, got None")
    try:
        return np.asarray(value)
    except (TypeError, ValueError) as error:
        raise TypeError(f"{name} must be {expected}: {error}") from None


def _check_pixels(height: int, width: int, name: str) -> None:
    if height < 1 or width < 1:
        raise ValueError(f"{name} must have at least one row and one column, got {height} x {width}")
    if height * width > _INT32_MAX:
        raise ValueError(f"{name} must have fewer than 2**31 pixels, got {height} x {width}")


def _plane(value: Any, name: str) -> np.ndarray:
    plane = _as_array(value, name, "an H x W uint8 array")
    if plane.dtype != np.uint8:
        raise TypeError(f"{name} must be a uint8 array, got dtype {plane.dtype}")
    if plane.ndim != 2:
        raise ValueError(f"{name} must be an H x W plane, got shape {plane.shape}")
    return plane


def _image_planes(image: Any, name: str = "image") -> Tuple[_Planes, bool]:
    """The three H x W uint8 planes of an image, as views where possible, and
    whether the image is grey (one plane in all three)."""
    if isinstance(image, (list, tuple)):
        if len(image) != 3:
            raise ValueError(f"{name} given as a sequence must hold three H x W planes, got {len(image)}")
        planes = tuple(_plane(item, f"{name}[{index}]") for index, item in enumerate(image))
        if not planes[0].shape == planes[1].shape == planes[2].shape:
            shapes = ", ".join(str(plane.shape) for plane in planes)
            raise ValueError(f"the three planes of {name} must have the same shape, got {shapes}")
        grey = False
    else:
        array = _as_array(image, name, "an H x W, H x W x 3 or H x W x 4 uint8 array")
        if array.dtype != np.uint8:
            raise TypeError(f"{name} must be a uint8 array, got dtype {array.dtype}")
        grey = array.ndim == 2
        if grey:
            planes = (array, array, array)
        elif array.ndim == 3 and array.shape[2] in (3, 4):
            # The fourth channel (alpha) is ignored.
            planes = (array[:, :, 0], array[:, :, 1], array[:, :, 2])
        else:
            raise ValueError(f"{name} must be H x W, H x W x 3 or H x W x 4, got shape {array.shape}")
    _check_pixels(planes[0].shape[0], planes[0].shape[1], name)
    return planes, grey  # type: ignore[return-value]


def _plane_kind(planes: Any) -> bool:
    if not isinstance(planes, str):
        raise TypeError(f"planes must be 'rgb' or 'ycbcr', got {type(planes).__name__}")
    if planes not in _PLANE_KINDS:
        raise ValueError(f"planes must be 'rgb' or 'ycbcr', got {planes!r}")
    return planes == "ycbcr"


def _object_mask(mask: Any, shape: Tuple[int, int], name: str) -> np.ndarray:
    array = _as_array(mask, name, "an H x W integer or bool array")
    if array.dtype.kind not in "biu":
        raise TypeError(f"{name} must be an integer or bool array, got dtype {array.dtype}")
    if array.shape != shape:
        raise ValueError(f"{name} must have the image's shape {shape}, got {array.shape}")
    return array


def _zero_one(mask: np.ndarray, out: np.ndarray) -> np.ndarray:
    """Writes 1 where mask is nonzero and 0 elsewhere into the uint8 array out."""
    np.not_equal(mask, 0, out=out.view(np.bool_))
    return out


def _size_code(size: Any) -> int:
    if not _is_integer(size):
        raise TypeError(f"size must be an int (32, 16, 8 or 4), got {type(size).__name__}")
    if int(size) not in _SIZE_CODES:
        raise ValueError(f"size must be 32, 16, 8 or 4, got {size}")
    return _SIZE_CODES[int(size)]


def _mode_code(mode: Any) -> int:
    if isinstance(mode, str):
        if mode not in _MODE_NAMES:
            raise ValueError(f"mode must be 'fast', 'balanced', 'precise', 0, 1 or 2, got {mode!r}")
        return _MODE_NAMES[mode]
    if not _is_integer(mode):
        raise TypeError(f"mode must be a str or an int, got {type(mode).__name__}")
    if int(mode) not in (0, 1, 2):
        raise ValueError(f"mode must be 'fast', 'balanced', 'precise', 0, 1 or 2, got {mode}")
    return int(mode)


def _box(box: Any) -> Box:
    """The box as the library takes it; (-1, -1, -1, -1) when there is none."""
    if box is None:
        return (-1, -1, -1, -1)
    if isinstance(box, (str, bytes)) or not isinstance(box, Sequence) and not isinstance(box, np.ndarray):
        raise TypeError(f"box must be an (x0, y0, x1, y1) tuple of ints, got {type(box).__name__}")
    values = list(box)
    if len(values) != 4:
        raise ValueError(f"box must hold four values (x0, y0, x1, y1), got {len(values)}")
    if not all(_is_integer(value) for value in values):
        raise TypeError(f"box must hold ints, got {tuple(values)!r}")
    x0, y0, x1, y1 = (int(value) for value in values)
    # A negative coordinate would silently switch the box off in the library.
    if min(x0, y0, x1, y1) < 0 or max(x0, y0, x1, y1) > _INT32_MAX:
        raise ValueError(f"box coordinates must lie in 0 ... 2**31 - 1, got {(x0, y0, x1, y1)}")
    if x0 > x1 or y0 > y1:
        raise ValueError(f"box must have x0 <= x1 and y0 <= y1, got {(x0, y0, x1, y1)}")
    return (x0, y0, x1, y1)


def _output(out: Any, shape: Tuple[int, int]) -> np.ndarray:
    if not isinstance(out, np.ndarray):
        raise TypeError(f"out must be a numpy array, got {type(out).__name__}")
    if out.dtype != np.uint8:
        raise TypeError(f"out must be a uint8 array, got dtype {out.dtype}")
    if out.shape != shape:
        raise ValueError(f"out must have the image's shape {shape}, got {out.shape}")
    if not out.flags.c_contiguous:
        raise ValueError("out must be C-contiguous")
    if not out.flags.writeable:
        raise ValueError("out must be writeable")
    return out


def _coordinate(value: Any, limit: int, name: str) -> int:
    if not _is_integer(value):
        raise TypeError(f"{name} must be an int, got {type(value).__name__}")
    if not 0 <= int(value) < limit:
        raise ValueError(f"{name} must lie inside the image (0 ... {limit - 1}), got {value}")
    return int(value)


_METHODS = ("colour", "blocks")


def _method(method: Any) -> str:
    if not isinstance(method, str):
        raise TypeError(f"method must be a str ('colour' or 'blocks'), got {type(method).__name__}")
    if method not in _METHODS:
        raise ValueError(f"method must be 'colour' or 'blocks', got {method!r}")
    return method


def _band(band: Any) -> int:
    if not _is_integer(band):
        raise TypeError(f"band must be an int, got {type(band).__name__}")
    if not 0 <= int(band) <= 1024:
        raise ValueError(f"band must be 0 (chosen by the library) to 1024, got {band}")
    return int(band)


def check_options(
    method: Any = "colour",
    band: Any = 0,
    size: Any = 16,
    mode: Any = "balanced",
    box: Any = None,
    planes: Any = "rgb",
) -> None:
    """Raises the error that ``fit`` would raise for these options."""
    _method(method)
    _band(band)
    _size_code(size)
    _mode_code(mode)
    _box(box)
    _plane_kind(planes)


def fit(
    image: ImageLike,
    mask: npt.ArrayLike,
    *,
    method: str = "colour",
    band: int = 0,
    size: int = 16,
    mode: Union[str, int] = "balanced",
    box: Optional[Box] = None,
    planes: str = "rgb",
    out: Optional[np.ndarray] = None,
) -> np.ndarray:
    """Moves the boundary of a rough object mask onto the object's edges.

    Parameters
    ----------
    image
        H x W x 3 (or H x W x 4, alpha ignored) or H x W (grey) uint8 array,
        or a sequence of three H x W uint8 planes.  Any strides are accepted;
        arrays that are not laid out as the library needs are copied once.
    mask
        H x W array of any integer or bool dtype; nonzero is object.
    method
        ``"colour"`` learns the colours inside and outside the rough mask and
        cuts the band around its boundary along the best edge;
        ``"blocks"`` moves the boundary by self-similar block matching.
    band
        ``"colour"`` only: how many pixels the result may move from the
        rough boundary, 0 (the default) lets the library choose.
    size
        ``"blocks"`` only: starting block size: 32, 16, 8 or 4.  Larger
        sizes move the boundary further.
    mode
        ``"blocks"`` only: ``"fast"`` (0), ``"balanced"`` (1) or
        ``"precise"`` (2).
    box
        Optional ``(x0, y0, x1, y1)``, inclusive: only the boundary inside
        this box is fitted.
    planes
        ``"rgb"`` compares the image's channels as given; ``"ycbcr"``
        converts them (as R, G, B) with JPEG's full-range conversion first.
        A grey H x W image fills all three planes either way.
    out
        Optional H x W C-contiguous uint8 array that receives the result (it
        may be ``mask`` itself), so that video loops need no allocation.

    Returns
    -------
    numpy.ndarray
        The fitted H x W uint8 mask of 0 and 1 (``out`` when given).

    Raises
    ------
    TypeError, ValueError
        For an argument of the wrong type, dtype, shape or value.
    MemoryError
        When the library cannot allocate its working images; ``out`` then
        holds the 0/1 copy of ``mask``.
    """
    views, grey = _image_planes(image)
    shape = views[0].shape
    ycbcr = _plane_kind(planes) and not grey
    chosen = _method(method)
    band_width = _band(band)
    size_code = _size_code(size)
    mode_code = _mode_code(mode)
    x0, y0, x1, y1 = _box(box)
    source = _object_mask(mask, shape, "mask")
    if out is None:
        result = np.empty(shape, np.uint8)
    else:
        result = _output(out, shape)
        if any(np.may_share_memory(result, view) for view in views):
            raise ValueError("out must not share memory with image")
    _zero_one(source, result)
    if chosen == "colour":
        _zefo.fit_colour(views, ycbcr, result, band_width, x0, y0, x1, y1)
    else:
        _zefo.fit(views, ycbcr, result, size_code, mode_code, x0, y0, x1, y1)
    return result


def fit_corners(
    image: ImageLike, marks: npt.ArrayLike, *, planes: str = "rgb"
) -> Tuple[np.ndarray, np.ndarray]:
    """Turns corner marks into the filled polygon of the refined corners.

    ``marks`` is an H x W integer or bool array holding up to eight small
    marks (nonzero pixels), each near one corner of a polygonal object in
    ``image`` (as for ``fit``).  Each mark's centre is moved onto the image's
    own corner by block matching.  Marks are taken in raster order of their
    first pixel; a mark inside a hole of another belongs to that one; marks
    beyond the eighth are ignored.

    Returns
    -------
    (polygon_mask, corners)
        ``polygon_mask`` is a new H x W uint8 array: the filled polygon
        spanned by the refined corners (1) on 0, all 0 for fewer than two
        marks.  ``corners`` is an N x 2 int64 array of (x, y) in the
        library's order; a corner at the image border may lie a pixel or two
        outside the image, and for a mark touching the border the search
        starts beyond it, as the image's edge pixels are repeated there.

    Raises
    ------
    TypeError, ValueError
        For an argument of the wrong type, dtype or shape.
    MemoryError
        When the working images cannot be allocated.
    """
    views, grey = _image_planes(image)
    shape = views[0].shape
    # Corner fitting works on a copy with up to 32 more pixels on every side;
    # an image too large for it is refused before anything is copied.
    if (shape[0] + 64) * (shape[1] + 64) > _INT32_MAX:
        raise ValueError(f"image is too large for corner fitting, which works on a copy with up to 32 more "
                         f"pixels on every side (fewer than 2**31 pixels), got {shape[0]} x {shape[1]}")
    ycbcr = _plane_kind(planes) and not grey
    source = _object_mask(marks, shape, "marks")
    polygon = _zero_one(source, np.empty(shape, np.uint8))
    corners = _zefo.fit_corners(views, ycbcr, polygon)
    return polygon, corners


def refine_corner(
    image: ImageLike, x: int, y: int, *, block: int = 16, planes: str = "rgb"
) -> Tuple[int, int]:
    """Refines one corner position and returns the refined ``(x, y)``.

    A ``block`` x ``block`` square centred on (x, y), which must lie inside
    ``image`` (as for ``fit``), is matched against the regions of twice its
    size up to ``block // 2`` pixels away; the corner moves to the fixed
    point of the best match.  When nothing can be matched (a block too large
    for the image) the corner stays where it was.  The refined corner
    may lie a pixel or two outside the image when the true corner is on its
    border.

    Raises
    ------
    TypeError, ValueError
        For an argument of the wrong type or value (a corner outside the
        image, a block below 1).
    MemoryError
        When the working images cannot be allocated.
    """
    views, grey = _image_planes(image)
    height, width = views[0].shape
    ycbcr = _plane_kind(planes) and not grey
    cx = _coordinate(x, width, "x")
    cy = _coordinate(y, height, "y")
    if not _is_integer(block):
        raise TypeError(f"block must be an int, got {type(block).__name__}")
    if not 1 <= int(block) <= _INT32_MAX:
        raise ValueError(f"block must be at least 1, got {block}")
    return _zefo.refine_corner(views, ycbcr, cx, cy, int(block))
