"""zefo.fit against the export itself, over the layouts a caller may pass."""

import numpy as np
import pytest

import zefo
from conftest import MODE_CODES, REPOSITORY, SIZE_CODES, Scene, iou, rgb_planes, ycbcr_planes

OPTION_CASES = [
    dict(),
    dict(method="blocks"),
    dict(method="blocks", size=16, mode="balanced", planes="rgb"),
    dict(method="Blocks", size=32, mode="fast", planes="RGB"),
    dict(method="blocks", size=8, mode="Precise", planes="ycbcr"),
    dict(method="blocks", size=4, mode=2),
    dict(method="blocks", size=16, mode=1, box=(20, 10, 70, 60)),
    dict(method="blocks", size=32, mode="precise", box=(0, 0, 95, 79), planes="YCbCr"),
    dict(method="colour", band=6, planes="rgb"),
    dict(method="COLOUR", box=(20, 10, 70, 60)),
]
DEFAULTS = dict(method="colour", band=0, size=16, mode="precise", planes="ycbcr")  # the command-line tool's


@pytest.mark.parametrize("options", OPTION_CASES, ids=lambda o: "-".join(f"{k}={v}" for k, v in o.items()) or "defaults")
def test_fit_gives_the_mask_of_the_export(module, scene, options):
    given = dict(DEFAULTS, **options)
    planes = ycbcr_planes(scene.image) if given["planes"].lower() == "ycbcr" else rgb_planes(scene.image)
    if given["method"].lower() == "colour":
        expected = module.colour_fitting(planes, scene.rough, given["band"], given.get("box"))
    else:
        mode = given["mode"].lower() if isinstance(given["mode"], str) else given["mode"]
        expected = module.boundary_fitting(planes, scene.rough, SIZE_CODES[given["size"]], MODE_CODES[mode],
                                           given.get("box"))
    if "box" in given:
        # Outside the box the rough mask comes back as it went in.
        x0, y0, x1, y1 = given["box"]
        inside = np.zeros(scene.rough.shape, bool)
        inside[y0:y1 + 1, x0:x1 + 1] = True
        expected = np.where(inside, expected, scene.rough)
    result = zefo.fit(scene.image, scene.rough, **options)
    assert result.dtype == np.uint8 and result.shape == scene.rough.shape
    np.testing.assert_array_equal(result, expected)


@pytest.mark.parametrize("given, ignored", [(dict(method="colour", size=8), dict(method="colour")),
                                            (dict(method="colour", mode="fast"), dict(method="colour")),
                                            (dict(method="blocks", band=6), dict(method="blocks"))])
def test_options_the_method_ignores_warn_and_change_nothing(scene, given, ignored):
    name = next(key for key in given if key != "method")
    with pytest.warns(zefo.ResultWarning, match=f"{name} .* only; the .* fit ignores it"):
        result = zefo.fit(scene.image, scene.rough, **given)
    np.testing.assert_array_equal(result, zefo.fit(scene.image, scene.rough, **ignored))


@pytest.mark.filterwarnings("ignore::zefo.ResultWarning")  # the smallest frame's fit may come back empty
def test_frames_of_changing_sizes_on_one_thread_give_the_masks_of_the_export(module):
    # The thread keeps the library's working memory between fits; larger and
    # smaller frames after each other must not notice what it held.
    for k, (width, height) in enumerate([(90, 70), (160, 120), (61, 47), (160, 120), (33, 29)]):
        scene = Scene(300 + k, height=height, width=width)
        for size, mode in ((32, 2), (4, 0), (16, 1)):
            expected = module.boundary_fitting(rgb_planes(scene.image), scene.rough, SIZE_CODES[size],
                                               MODE_CODES[mode], None)
            np.testing.assert_array_equal(zefo.fit(scene.image, scene.rough, method="blocks", size=size, mode=mode,
                                                   planes="rgb"),
                                          expected)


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
    expected = module.boundary_fitting([grey, grey, grey], scene.rough, 2, 2)
    for image in (grey, grey[::-1, ::-1].copy()[::-1, ::-1], np.asfortranarray(grey)):
        np.testing.assert_array_equal(zefo.fit(image, scene.rough, method="blocks", planes=planes), expected)


def test_three_equal_planes_convert_like_colour(module, scene):
    # Three separate planes or channels are R, G, B: neutral chroma in
    # YCbCr.  One plane given three times is a grey image.
    grey = np.ascontiguousarray(scene.image[:, :, 1])
    neutral = np.full_like(grey, 128)
    expected = module.boundary_fitting([grey, neutral, neutral], scene.rough, 2, 2)
    for image in ((grey, grey.copy(), grey.copy()), np.dstack([grey, grey, grey])):
        np.testing.assert_array_equal(zefo.fit(image, scene.rough, method="blocks", planes="ycbcr"), expected)
    as_grey = module.boundary_fitting([grey, grey, grey], scene.rough, 2, 2)
    np.testing.assert_array_equal(zefo.fit((grey, grey, grey), scene.rough, method="blocks", planes="ycbcr"),
                                  as_grey)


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


def test_the_readmes_video_loop_runs_with_masks_as_the_readme_makes_them(tmp_path):
    Image = pytest.importorskip("PIL.Image")
    frames = [Scene(30 + k) for k in range(3)]
    Image.fromarray(frames[0].rough * 255).save(tmp_path / "rough.png")
    expected, mask = [], frames[0].rough
    for frame in frames:
        mask = zefo.fit(frame.image, mask)
        expected.append(mask)
    readme_masks = {
        # The README's own: a bool array.
        "bool": lambda: np.asarray(Image.open(tmp_path / "rough.png").convert("L")) > 0,
        # The file's 0/255 pixels, copied into a writeable array.
        "uint8 from PIL": lambda: np.array(Image.open(tmp_path / "rough.png")),
    }
    for name, make in readme_masks.items():
        mask = make()
        video = (frame.image for frame in frames)
        for frame in video:
            zefo.fit(frame, mask, out=mask)
        np.testing.assert_array_equal(mask.astype(np.uint8), expected[-1], err_msg=name)
    # PIL's pixels themselves are read-only: the error says how to copy them.
    with pytest.raises(ValueError, match="np.array copies it"):
        read_only = np.asarray(Image.open(tmp_path / "rough.png"))
        zefo.fit(frames[0].image, read_only, out=read_only)


@pytest.mark.parametrize("rough, message", [("empty", "the rough mask has no object pixel"),
                                            ("speck", "the fit left no object pixel")])
def test_an_empty_result_warns(scene, rough, message):
    mask = np.zeros(scene.rough.shape, np.uint8)
    if rough == "speck":
        mask[37:43, 45:51] = 1  # a small square the block fit removes
    with pytest.warns(zefo.ResultWarning, match=message):
        result = zefo.fit(scene.image, mask, method="blocks")
    assert not result.any()
