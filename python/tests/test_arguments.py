"""Every bad argument raises the right exception, naming the argument."""

import numpy as np
import pytest

import zefo
from zefo import _zefo

H, W = 24, 32
IMAGE = np.zeros((H, W, 3), np.uint8)
MASK = np.zeros((H, W), np.uint8)
PLANE = np.zeros((H, W), np.uint8)


def fit(**changes):
    arguments = dict(image=IMAGE, mask=MASK)
    arguments.update(changes)
    return lambda: zefo.fit(arguments.pop("image"), arguments.pop("mask"), **arguments)


def fit_corners(**changes):
    arguments = dict(image=IMAGE, marks=MASK)
    arguments.update(changes)
    return lambda: zefo.fit_corners(arguments.pop("image"), arguments.pop("marks"), **arguments)


def refine_corner(**changes):
    arguments = dict(image=IMAGE, x=5, y=5)
    arguments.update(changes)
    return lambda: zefo.refine_corner(arguments.pop("image"), arguments.pop("x"), arguments.pop("y"), **arguments)


read_only = np.zeros((H, W), np.uint8)
read_only.flags.writeable = False

CASES = [
    # image
    ("image-float", fit(image=IMAGE.astype(np.float32)), TypeError, "image must be a uint8"),
    ("image-int16", fit(image=IMAGE.astype(np.int16)), TypeError, "image must be a uint8"),
    ("image-none", fit(image=None), TypeError, "image"),
    ("image-text", fit(image="photo.png"), TypeError, "image must be a uint8"),
    ("image-one-dimensional", fit(image=np.zeros(W, np.uint8)), ValueError, "image must be H x W"),
    ("image-two-channels", fit(image=np.zeros((H, W, 2), np.uint8)), ValueError, "image must be H x W"),
    ("image-five-channels", fit(image=np.zeros((H, W, 5), np.uint8)), ValueError, "image must be H x W"),
    ("image-four-dimensional", fit(image=np.zeros((1, H, W, 3), np.uint8)), ValueError, "image must be H x W"),
    ("image-empty", fit(image=np.zeros((0, W, 3), np.uint8), mask=np.zeros((0, W), np.uint8)),
     ValueError, "at least one row"),
    ("image-object", fit(image=object()), TypeError, "image must be a uint8"),
    ("planes-two", fit(image=(PLANE, PLANE)), ValueError, "three H x W planes"),
    ("planes-shapes-differ", fit(image=(PLANE, PLANE, PLANE[:, 1:])), ValueError, "same shape"),
    ("plane-bool", fit(image=(PLANE, PLANE.astype(bool), PLANE)), TypeError, "image[1] must be a uint8"),
    ("plane-three-dimensional", fit(image=(PLANE, PLANE, IMAGE)), ValueError, "image[2] must be an H x W"),
    # mask
    ("mask-float", fit(mask=MASK.astype(np.float64)), TypeError, "mask must be an integer or bool"),
    ("mask-object", fit(mask=MASK.astype(object)), TypeError, "mask must be an integer or bool"),
    ("mask-none", fit(mask=None), TypeError, "mask"),
    ("mask-shape", fit(mask=MASK[1:]), ValueError, "mask must have the image's shape"),
    ("mask-transposed", fit(mask=MASK.T), ValueError, "mask must have the image's shape"),
    ("mask-three-dimensional", fit(mask=IMAGE), ValueError, "mask must have the image's shape"),
    # method, band, size, mode, box, planes
    ("method-unknown", fit(method="snap"), ValueError, "method must be colour or blocks, got 'snap'"),
    ("method-number", fit(method=1), TypeError, "method must be a str"),
    ("band-negative", fit(band=-1), ValueError, "band must be 0 to 1024, got -1"),
    ("band-too-wide", fit(band=1025), ValueError, "band must be 0 to 1024, got 1025"),
    ("band-float", fit(band=4.0), TypeError, "band must be an int"),
    ("size-unknown", fit(size=12), ValueError, "size must be 32, 16, 8 or 4, got '12'"),
    ("size-zero", fit(size=0), ValueError, "size"),
    ("size-text", fit(size="16"), TypeError, "size must be an int"),
    ("size-float", fit(size=16.0), TypeError, "size must be an int"),
    ("size-bool", fit(size=True), TypeError, "size must be an int"),
    ("mode-unknown-name", fit(mode="quick"), ValueError, "mode must be fast, balanced or precise (or 0, 1, 2)"),
    ("mode-unknown-number", fit(mode=3), ValueError, "mode must be"),
    ("mode-negative", fit(mode=-1), ValueError, "mode must be"),
    ("mode-float", fit(mode=1.0), TypeError, "mode must be a str or an int"),
    ("mode-none", fit(mode=None), TypeError, "mode"),
    ("box-three-values", fit(box=(1, 2, 3)), ValueError, "box must hold four values"),
    ("box-negative", fit(box=(-1, 0, 5, 5)), ValueError, "box must lie inside the 32x24 image"),
    ("box-too-large", fit(box=(0, 0, 2**31, 5)), ValueError, "box must lie inside the 32x24 image"),
    ("box-huge", fit(box=(0, 0, 2**70, 5)), ValueError, "box must lie inside the image"),
    ("box-past-the-right-border", fit(box=(0, 0, W, 5)), ValueError, "box must lie inside the 32x24 image"),
    ("box-past-the-bottom-border", fit(box=(0, 0, 5, H)), ValueError, "0 <= Y0 <= Y1 <= 23"),
    ("box-inverted-x", fit(box=(6, 0, 5, 5)), ValueError, "0 <= X0 <= X1 <= 31"),
    ("box-inverted-y", fit(box=(0, 6, 5, 5)), ValueError, "0 <= Y0 <= Y1 <= 23"),
    ("box-floats", fit(box=(0.0, 0, 5, 5)), TypeError, "box must hold ints"),
    ("box-text", fit(box="0055"), TypeError, "box must be an (x0, y0, x1, y1)"),
    ("box-number", fit(box=5), TypeError, "box must be an (x0, y0, x1, y1)"),
    ("planes-unknown", fit(planes="hsv"), ValueError, "planes must be rgb or ycbcr, got 'hsv'"),
    ("planes-number", fit(planes=1), TypeError, "planes must be a str (rgb or ycbcr)"),
    # out
    ("out-list", fit(out=[[0] * W] * H), TypeError, "out must be a numpy array"),
    ("out-dtype", fit(out=np.zeros((H, W), np.int16)), TypeError, "out must be a uint8 or bool"),
    ("out-shape", fit(out=np.zeros((H, W + 1), np.uint8)), ValueError, "out must have the image's shape"),
    ("out-not-contiguous", fit(out=np.zeros((H, 2 * W), np.uint8)[:, ::2]), ValueError, "C-contiguous"),
    ("out-fortran", fit(out=np.asfortranarray(np.zeros((H, W), np.uint8))), ValueError, "C-contiguous"),
    ("out-read-only", fit(out=read_only), ValueError, "writeable"),
    ("out-overlaps-image", fit(image=(PLANE, PLANE, PLANE), out=PLANE), ValueError, "share memory with image"),
    # fit_corners
    ("marks-float", fit_corners(marks=MASK.astype(np.float32)), TypeError, "marks must be an integer or bool"),
    ("marks-shape", fit_corners(marks=MASK[:, 1:]), ValueError, "marks must have the image's shape"),
    ("corners-image-float", fit_corners(image=IMAGE.astype(float)), TypeError, "image must be a uint8"),
    ("corners-planes-unknown", fit_corners(planes="lab"), ValueError, "planes must be"),
    # One row of 34 million pixels fits, but not with 32 more on every side.
    ("corners-image-too-large-with-margins",
     fit_corners(image=np.broadcast_to(np.uint8(0), (1, 34_000_000)), marks=np.zeros((1, 34_000_000), bool)),
     ValueError, "too large for corner fitting"),
    # refine_corner
    ("x-outside-right", refine_corner(x=W), ValueError, "x must be 0 to 31, got 32"),
    ("x-negative", refine_corner(x=-1), ValueError, "x must be 0 to 31, got -1"),
    ("y-outside-bottom", refine_corner(y=H), ValueError, "y must be 0 to 23, got 24"),
    ("x-huge", refine_corner(x=2**80), ValueError, "x must be 0 to 31"),
    ("x-float", refine_corner(x=5.0), TypeError, "x must be an int"),
    ("y-none", refine_corner(y=None), TypeError, "y must be an int"),
    ("block-below-the-range", refine_corner(block=3), ValueError, "block must be 4 to 32, got 3"),
    ("block-above-the-range", refine_corner(block=33), ValueError, "block must be 4 to 32, got 33"),
    ("block-too-large", refine_corner(block=2**31), ValueError, "block must be 4 to 32"),
    ("block-float", refine_corner(block=16.0), TypeError, "block must be an int"),
    ("corner-image-shape", refine_corner(image=np.zeros((H, W, 2), np.uint8)), ValueError, "image must be H x W"),
]


@pytest.mark.parametrize("call, error, message", [case[1:] for case in CASES], ids=[case[0] for case in CASES])
def test_bad_argument_raises(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert message in str(raised.value)


def test_numpy_integers_are_accepted():
    mask = np.zeros((H, W), np.uint8)
    with pytest.warns(zefo.ResultWarning):  # the mask is empty
        zefo.fit(IMAGE, mask, size=np.int64(8), mode=np.uint8(2), box=np.array([0, 0, 10, 10]))
    assert zefo.refine_corner(IMAGE, np.int32(5), np.int16(5), block=np.int64(8)) is not None


# The bindings check again what could make the library step outside a
# buffer, for callers that reach past the package.
GOOD_PLANES = (PLANE, PLANE, PLANE)
BINDING_CASES = [
    ("two-planes", lambda: _zefo.fit((PLANE, PLANE), 0, MASK.copy(), 1, 0, 16, 1, None), ValueError),
    ("plane-not-array", lambda: _zefo.fit((PLANE, PLANE, [1]), 0, MASK.copy(), 1, 0, 16, 1, None),
     TypeError),
    ("plane-int16", lambda: _zefo.fit((PLANE, PLANE, PLANE.astype(np.int16)), 0, MASK.copy(), 1, 0, 16, 1, None), TypeError),
    ("planes-shapes-differ", lambda: _zefo.fit((PLANE, PLANE, PLANE[1:]), 0, MASK.copy(), 1, 0, 16, 1, None), ValueError),
    ("empty-planes", lambda: _zefo.fit((PLANE[:0],) * 3, 0, MASK[:0].copy(), 1, 0, 16, 1, None),
     ValueError),
    ("mask-bool", lambda: _zefo.fit(GOOD_PLANES, 0, MASK.astype(bool), 1, 0, 16, 1, None), TypeError),
    ("mask-small", lambda: _zefo.fit(GOOD_PLANES, 0, MASK[1:].copy(), 1, 0, 16, 1, None), ValueError),
    ("mask-strided", lambda: _zefo.fit(GOOD_PLANES, 0, np.zeros((H, 2 * W), np.uint8)[:, ::2], 1, 0, 16, 1, None), ValueError),
    ("mask-read-only", lambda: _zefo.fit(GOOD_PLANES, 0, read_only, 1, 0, 16, 1, None), ValueError),
    ("marks-strided", lambda: _zefo.fit_corners(GOOD_PLANES, 0, np.zeros((2 * H, W), np.uint8)[::2]),
     ValueError),
    ("corner-outside", lambda: _zefo.refine_corner(GOOD_PLANES, 0, W, 0, 16), ValueError),
    ("corner-negative", lambda: _zefo.refine_corner(GOOD_PLANES, 0, 0, -1, 16), ValueError),
    ("block-zero", lambda: _zefo.refine_corner(GOOD_PLANES, 0, 0, 0, 0), ValueError),
    ("box-outside", lambda: _zefo.fit(GOOD_PLANES, 0, MASK.copy(), 1, 0, 16, 1, (0, 0, W, 1)), ValueError),
    ("size-unknown", lambda: _zefo.fit(GOOD_PLANES, 0, MASK.copy(), 1, 0, 12, 1, None), ValueError),
    ("mode-unknown", lambda: _zefo.fit(GOOD_PLANES, 0, MASK.copy(), 1, 0, 16, 3, None), ValueError),
    ("method-unknown", lambda: _zefo.fit(GOOD_PLANES, 0, MASK.copy(), 2, 0, 16, 1, None), ValueError),
    ("band-too-wide", lambda: _zefo.fit(GOOD_PLANES, 0, MASK.copy(), 0, 1025, 16, 1, None), ValueError),
    ("kind-unknown", lambda: _zefo.fit(GOOD_PLANES, 2, MASK.copy(), 1, 0, 16, 1, None), ValueError),
]


@pytest.mark.parametrize("call, error", [case[1:] for case in BINDING_CASES], ids=[c[0] for c in BINDING_CASES])
def test_bindings_refuse_what_could_step_outside_a_buffer(call, error):
    with pytest.raises(error):
        call()
