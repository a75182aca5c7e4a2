"""zefo.fit against the export itself, over the layouts a caller may pass."""

import numpy as np
import pytest

import zefo
from conftest import MODE_CODES, REPOSITORY, SIZE_CODES, Scene, iou, rgb_planes, ycbcr_planes

OPTION_CASES = [
    dict(method="blocks", size=16, mode="balanced"),
    dict(method="blocks", size=32, mode="fast"),
    dict(method="blocks", size=8, mode="precise", planes="ycbcr"),
    dict(method="blocks", size=4, mode=2),
    dict(method="blocks", size=16, mode=1, box=(20, 10, 70, 60)),
    dict(method="blocks", size=32, mode="precise", box=(0, 0, 5000, 5000), planes="ycbcr"),
    dict(),
    dict(method="colour", band=6, planes="ycbcr"),
    dict(method="colour", box=(20, 10, 70, 60), size=8),
]


@pytest.mark.parametrize("options", OPTION_CASES, ids=lambda o: "-".join(f"{k}={v}" for k, v in o.items()) or "defaults")
def test_fit_gives_the_mask_of_the_export(module, scene, options):
    planes = ycbcr_planes(scene.image) if options.get("planes") == "ycbcr" else rgb_planes(scene.image)
    if options.get("method", "colour") == "colour":
        expected = module.colour_fitting(planes, scene.rough, options.get("band", 0), options.get("box"))
    else:
        expected = module.boundary_fitting(planes, scene.rough, SIZE_CODES[options["size"]],
                                           MODE_CODES[options["mode"]], options.get("box"))
    result = zefo.fit(scene.image, scene.rough, **options)
    assert result.dtype == np.uint8 and result.shape == scene.rough.shape
    np.testing.assert_array_equal(result, expected)


@pytest.mark.parametrize("method", ["colour", "blocks"])
@pytest.mark.parametrize("planes", ["rgb", "ycbcr"])
def test_fit_pulls_the_rough_boundary_onto_the_object(scene, planes, method):
    # Scrambled or misread planes would leave nothing to pull the edge.
    fitted = zefo.fit(scene.image, scene.rough, method=method, size=16, mode="precise", planes=planes)
    assert set(np.unique(fitted)) <= {0, 1}
    assert iou(fitted, scene.truth) > iou(scene.rough, scene.truth) + 0.03


def _embedded(image):
    """The same pixels as a view with steps of 2 rows and 3 columns."""
    height, width = image.shape[:2]
    big = np.zeros((2 * height, 3 * width) + image.shape[2:], np.uint8)
    big[::2, ::3] = image
    return big[::2, ::3]


IMAGE_LAYOUTS = {
    "alpha-ignored": lambda im: np.dstack([im, np.arange(im.size // 3, dtype=np.uint8).reshape(im.shape[:2])]),
    "fortran-order": np.asfortranarray,
    "strided-view": _embedded,
    "negative-strides": lambda im: im[::-1, ::-1].copy()[::-1, ::-1],
    "reversed-channel-order-view": lambda im: im[:, :, ::-1].copy()[:, :, ::-1],
    "channels-first-view": lambda im: np.ascontiguousarray(im.transpose(2, 0, 1)).transpose(1, 2, 0),
    "read-only": lambda im: np.lib.stride_tricks.as_strided(im, writeable=False),
    "tuple-of-planes": lambda im: tuple(np.ascontiguousarray(im[:, :, k]) for k in range(3)),
    "list-of-plane-views": lambda im: [im[:, :, k] for k in range(3)],
}


@pytest.mark.parametrize("planes", ["rgb", "ycbcr"])
@pytest.mark.parametrize("layout", IMAGE_LAYOUTS, ids=str)
def test_every_image_layout_fits_like_the_contiguous_image(scene, layout, planes):
    image = IMAGE_LAYOUTS[layout](scene.image)
    expected = zefo.fit(scene.image, scene.rough, mode="precise", planes=planes)
    np.testing.assert_array_equal(zefo.fit(image, scene.rough, mode="precise", planes=planes), expected)


@pytest.mark.parametrize("planes", ["rgb", "ycbcr"])
def test_grey_image_fills_all_three_planes(module, scene, planes):
    # As the command-line tool does, in either plane mode.
    grey = np.ascontiguousarray(scene.image[:, :, 1])
    expected = module.boundary_fitting([grey, grey, grey], scene.rough, 2, 1)
    for image in (grey, grey[::-1, ::-1].copy()[::-1, ::-1], np.asfortranarray(grey)):
        np.testing.assert_array_equal(zefo.fit(image, scene.rough, method="blocks", planes=planes), expected)


def test_three_equal_planes_convert_like_colour(module, scene):
    # Given as planes or channels they are R, G, B: neutral chroma in YCbCr.
    grey = np.ascontiguousarray(scene.image[:, :, 1])
    neutral = np.full_like(grey, 128)
    expected = module.boundary_fitting([grey, neutral, neutral], scene.rough, 2, 1)
    for image in ((grey, grey, grey), np.dstack([grey, grey, grey])):
        np.testing.assert_array_equal(zefo.fit(image, scene.rough, method="blocks", planes="ycbcr"), expected)


def _mask_as(rough, dtype, value):
    mask = np.zeros(rough.shape, dtype)
    mask[rough != 0] = value
    return mask


MASK_FORMS = {
    "bool": lambda m: m.astype(bool),
    "uint8-0-1": lambda m: m.astype(np.uint8),
    "uint8-0-255": lambda m: _mask_as(m, np.uint8, 255),
    "int8-minus-one": lambda m: _mask_as(m, np.int8, -1),
    "int16-negative": lambda m: _mask_as(m, np.int16, -300),
    "uint16-1000": lambda m: _mask_as(m, np.uint16, 1000),
    "int32-256": lambda m: _mask_as(m, np.int32, 256),  # low byte 0: must still count
    "int64-2**40": lambda m: _mask_as(m, np.int64, 2**40),
    "uint64-2**63": lambda m: _mask_as(m, np.uint64, 2**63),
    "fortran-order": lambda m: np.asfortranarray(m),
    "strided-view": _embedded,
    "negative-strides": lambda m: m[::-1, ::-1].copy()[::-1, ::-1],
    "nested-lists": lambda m: m.tolist(),
}


@pytest.mark.parametrize("form", MASK_FORMS, ids=str)
def test_every_mask_form_fits_like_the_zero_one_mask(scene, form):
    mask = MASK_FORMS[form](scene.rough)
    before = np.array(mask, copy=True)
    expected = zefo.fit(scene.image, scene.rough.astype(np.uint8))
    np.testing.assert_array_equal(zefo.fit(scene.image, mask), expected)
    np.testing.assert_array_equal(np.asarray(mask), before)  # the caller's mask is only read


def test_inputs_are_left_unchanged(scene):
    image = scene.image.copy()
    mask = _mask_as(scene.rough, np.uint8, 255)
    zefo.fit(image, mask, mode="precise")
    np.testing.assert_array_equal(image, scene.image)
    np.testing.assert_array_equal(mask, _mask_as(scene.rough, np.uint8, 255))


def test_out_is_filled_in_place_and_returned(scene):
    expected = zefo.fit(scene.image, scene.rough)
    out = np.full(scene.rough.shape, 7, np.uint8)  # stale content must not matter
    assert zefo.fit(scene.image, scene.rough.astype(bool), out=out) is out
    np.testing.assert_array_equal(out, expected)


def test_out_may_be_the_mask_itself(scene):
    expected = zefo.fit(scene.image, scene.rough)
    mask = _mask_as(scene.rough, np.uint8, 255)
    assert zefo.fit(scene.image, mask, out=mask) is mask
    np.testing.assert_array_equal(mask, expected)


def test_one_out_buffer_tracks_a_video():
    frames = [Scene(20 + k) for k in range(3)]
    expected, mask = [], frames[0].rough
    for frame in frames:
        mask = zefo.fit(frame.image, mask)
        expected.append(mask)
    out = frames[0].rough.copy()
    for frame, reference in zip(frames, expected):
        zefo.fit(frame.image, out, out=out)
        np.testing.assert_array_equal(out, reference)


def test_version_is_the_project_version():
    text = (REPOSITORY / "CMakeLists.txt").read_text()
    assert f"VERSION {zefo.__version__} " in text
