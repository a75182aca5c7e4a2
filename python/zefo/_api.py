"""The numpy interface: argument checks and conversions around the bindings."""

from __future__ import annotations

import numbers
import warnings
from typing import Any, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _zefo

ImageLike = Union[npt.ArrayLike, Sequence[npt.ArrayLike]]
Box = Tuple[int, int, int, int]

_INT32_MAX = 2**31 - 1
_INT64_LIMIT = 2**63

# The defaults, option names and spellings are the command-line tool's: one
# table in the library's front-end layer serves both.
_DEFAULTS = _zefo.defaults()
DEFAULT_METHOD: str = _DEFAULTS["method"]
DEFAULT_SIZE: int = int(_DEFAULTS["size"])
DEFAULT_MODE: str = _DEFAULTS["mode"]
DEFAULT_PLANES: str = _DEFAULTS["planes"]
DEFAULT_BLOCK: int = int(_DEFAULTS["block"])


class ResultWarning(UserWarning):
    """A call succeeded but its result is probably not what was wanted: an
    empty mask, corner marks left out, or an option the chosen method
    ignores."""


def _warn(operation: str, warning: str) -> None:
    if warning:
        warnings.warn(f"zefo.{operation}: {warning}", ResultWarning, stacklevel=3)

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


def _plane_kind(planes: Any) -> int:
    if not isinstance(planes, str):
        raise TypeError(f"planes must be a str (rgb or ycbcr), got {type(planes).__name__}")
    return _zefo.choice("planes", planes)


def _object_mask(mask: Any, shape: Tuple[int, int], name: str) -> np.ndarray:
    array = _as_array(mask, name, "an H x W integer or bool array")
    if array.dtype.kind not in "biu":
        raise TypeError(f"{name} must be an integer or bool array, got dtype {array.dtype}")
    if array.shape != shape:
        raise ValueError(f"{name} must have the image's shape {shape}, got {array.shape}")
    return array


def _zero_one(mask: np.ndarray, out: np.ndarray) -> np.ndarray:
    """Writes 1 where mask is nonzero and 0 elsewhere into the uint8 or bool
    array out."""
    np.not_equal(mask, 0, out=out.view(np.bool_))
    return out


def _size(size: Any) -> int:
    if not _is_integer(size):
        raise TypeError(f"size must be an int (32, 16, 8 or 4), got {type(size).__name__}")
    return _zefo.choice("size", str(int(size)))


def _mode_code(mode: Any) -> int:
    if not isinstance(mode, str) and not _is_integer(mode):
        raise TypeError(f"mode must be a str or an int, got {type(mode).__name__}")
    return _zefo.choice("mode", mode if isinstance(mode, str) else str(int(mode)))


def _box(box: Any) -> Optional[Box]:
    """The box's four ints, or None; whether it lies inside the image is
    checked with the image."""
    if box is None:
        return None
    if isinstance(box, (str, bytes)) or not isinstance(box, Sequence) and not isinstance(box, np.ndarray):
        raise TypeError(f"box must be an (x0, y0, x1, y1) tuple of ints, got {type(box).__name__}")
    values = list(box)
    if len(values) != 4:
        raise ValueError(f"box must hold four values (x0, y0, x1, y1), got {len(values)}")
    if not all(_is_integer(value) for value in values):
        raise TypeError(f"box must hold ints, got {tuple(values)!r}")
    x0, y0, x1, y1 = (int(value) for value in values)
    if any(not -_INT64_LIMIT <= value < _INT64_LIMIT for value in (x0, y0, x1, y1)):
        raise ValueError(f"box must lie inside the image, got {(x0, y0, x1, y1)}")
    return (x0, y0, x1, y1)


def _output(out: Any, shape: Tuple[int, int]) -> np.ndarray:
    if not isinstance(out, np.ndarray):
        raise TypeError(f"out must be a numpy array, got {type(out).__name__}")
    if out.dtype not in (np.uint8, np.bool_):
        raise TypeError(f"out must be a uint8 or bool array, got dtype {out.dtype}")
    if out.shape != shape:
        raise ValueError(f"out must have the image's shape {shape}, got {out.shape}")
    if not out.flags.c_contiguous:
        raise ValueError("out must be C-contiguous")
    if not out.flags.writeable:
        raise ValueError("out must be writeable (np.asarray of a PIL image is read-only; "
                         "np.array copies it)")
    return out


def _integer(value: Any, name: str) -> int:
    if not _is_integer(value):
        raise TypeError(f"{name} must be an int, got {type(value).__name__}")
    # Far out of range stays out of range, within what the bindings take.
    return max(-_INT64_LIMIT, min(int(value), _INT64_LIMIT - 1))


def _method(method: Any) -> int:
    if not isinstance(method, str):
        raise TypeError(f"method must be a str (colour or blocks), got {type(method).__name__}")
    return _zefo.choice("method", method)


def _band(band: Any) -> int:
    if not _is_integer(band):
        raise TypeError(f"band must be an int, got {type(band).__name__}")
    return _zefo.band(_integer(band, "band"))


def check_options(
    method: Any = DEFAULT_METHOD,
    band: Any = 0,
    size: Any = DEFAULT_SIZE,
    mode: Any = DEFAULT_MODE,
    box: Any = None,
    planes: Any = DEFAULT_PLANES,
) -> None:
    """Raises the error that ``fit`` would raise for these options (the box
    is checked against the image only by ``fit``)."""
    _method(method)
    _band(band)
    _size(size)
    _mode_code(mode)
    _box(box)
    _plane_kind(planes)


def fit(
    image: ImageLike,
    mask: npt.ArrayLike,
    *,
    method: str = DEFAULT_METHOD,
    band: int = 0,
    size: int = DEFAULT_SIZE,
    mode: Union[str, int] = DEFAULT_MODE,
    box: Optional[Box] = None,
    planes: str = DEFAULT_PLANES,
    out: Optional[np.ndarray] = None,
) -> np.ndarray:
    """Moves the boundary of a rough object mask onto the object's edges.

    The defaults are those of the command-line tool (the colour fit, and for
    the block fit ``--size 16 --mode precise``, on ``ycbcr`` planes), and the
    same files give the same mask in both.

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
        ``"precise"`` (2); names in any case.
    box
        Optional ``(x0, y0, x1, y1)``, inclusive, inside the image: only the
        boundary inside this box is fitted, and every pixel outside it comes
        back exactly as it went in.
    planes
        ``"ycbcr"`` converts the channels (as R, G, B) with JPEG's
        full-range conversion first; ``"rgb"`` compares them as given; any
        case.  A grey H x W image fills all three planes either way.
    out
        Optional H x W C-contiguous, writeable uint8 or bool array that
        receives the result (it may be ``mask`` itself), so that video loops
        need no allocation.

    Returns
    -------
    numpy.ndarray
        The fitted H x W mask of 0 and 1: a new uint8 array, or ``out``.

    Warns
    -----
    ResultWarning
        When the fitted mask is empty (the rough mask was, or the fit
        emptied it), and when ``size`` or ``mode`` is given other than its
        default with the colour fit, or ``band`` with the block fit, which
        ignore them.

    Raises
    ------
    TypeError, ValueError
        For an argument of the wrong type, dtype, shape or value.
    MemoryError
        When the library cannot allocate its working images; ``out`` then
        holds the 0/1 copy of ``mask``.

    Notes
    -----
    With ``method="blocks"`` each thread keeps the library's working memory
    from one call to the next (about 2.5 bytes per pixel of the largest frame
    it has fitted, 5.5 in precise mode) until the thread ends, so that a
    video loop or a Dask worker's thread reuses its working images from frame
    to frame.  The masks are the same either way.
    """
    views, _ = _image_planes(image)
    shape = views[0].shape
    kind = _plane_kind(planes)
    method_code = _method(method)
    band_width = _band(band)
    block_size = _size(size)
    mode_code = _mode_code(mode)
    checked_box = _box(box)
    source = _object_mask(mask, shape, "mask")
    if out is None:
        result = np.empty(shape, np.uint8)
    else:
        result = _output(out, shape)
        if any(np.may_share_memory(result, view) for view in views):
            raise ValueError("out must not share memory with image")
    _warn("fit", _zefo.ignored_options(method_code, band_width, block_size, mode_code))
    _zero_one(source, result)
    warning = _zefo.fit(views, kind, result.view(np.uint8), method_code, band_width, block_size,
                        mode_code, checked_box)
    _warn("fit", warning)
    return result


def fit_corners(
    image: ImageLike, marks: npt.ArrayLike, *, planes: str = DEFAULT_PLANES
) -> Tuple[np.ndarray, np.ndarray]:
    """Turns corner marks into the filled polygon of the refined corners.

    ``marks`` is an H x W integer or bool array holding small marks (nonzero
    pixels), each near one corner of a polygonal object in ``image`` (as for
    ``fit``).  Each mark's centre is moved onto the image's own corner by
    block matching.  A mark is an 8-connected group of nonzero pixels; a
    mark inside a hole of another belongs to that one; the first eight in
    reading order of their first pixels are used, as by ``zefo corners``.

    Returns
    -------
    (polygon_mask, corners)
        ``polygon_mask`` is a new H x W uint8 array: the filled polygon
        spanned by the refined corners (1) on 0, all 0 for fewer than two
        marks.  ``corners`` is an N x 2 int64 array of (x, y) in the
        polygon's order: clockwise as the image is seen, starting at the
        top-most corner (the left-most of several).  A corner at the image
        border may lie a pixel or two outside the image.

    Warns
    -----
    ResultWarning
        For fewer than two marks (the polygon is empty) and for more than
        eight (the later ones are left out).

    Raises
    ------
    TypeError, ValueError
        For an argument of the wrong type, dtype or shape.
    MemoryError
        When the working images cannot be allocated.
    """
    views, _ = _image_planes(image)
    shape = views[0].shape
    # Corner fitting works on a copy with up to 32 more pixels on every side;
    # an image too large for it is refused before anything is copied.
    if (shape[0] + 64) * (shape[1] + 64) > _INT32_MAX:
        raise ValueError(f"image is too large for corner fitting, which works on a copy with up to 32 more "
                         f"pixels on every side (fewer than 2**31 pixels), got {shape[0]} x {shape[1]}")
    kind = _plane_kind(planes)
    source = _object_mask(marks, shape, "marks")
    polygon = _zero_one(source, np.empty(shape, np.uint8))
    corners, warning = _zefo.fit_corners(views, kind, polygon)
    _warn("fit_corners", warning)
    return polygon, corners


def refine_corner(
    image: ImageLike, x: int, y: int, *, block: int = DEFAULT_BLOCK, planes: str = DEFAULT_PLANES
) -> Tuple[int, int]:
    """Refines one corner position and returns the refined ``(x, y)``.

    The same computation as ``zefo corner``: a ``block`` x ``block`` square
    (4 to 32) centred on (x, y), which must lie inside ``image`` (as for
    ``fit``), is matched against the regions of twice its size up to
    ``block // 2`` pixels away, and the corner moves to the fixed point of the
    best match.  Near the border the image's edge pixels are taken as going
    on for 32 more pixels, as for corner marks; the answer always lies inside
    the image (an answer beyond the border is moved onto it).

    Raises
    ------
    TypeError, ValueError
        For an argument of the wrong type or value (a corner outside the
        image, a block outside 4 ... 32).
    MemoryError
        When the working images cannot be allocated.
    """
    views, _ = _image_planes(image)
    kind = _plane_kind(planes)
    return _zefo.refine_corner(views, kind, _integer(x, "x"), _integer(y, "y"), _integer(block, "block"))
