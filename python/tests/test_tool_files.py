"""zefo.fit on files read with the package's loaders gives what `zefo fit`
writes for the same files."""

import json
import os
import subprocess

import numpy as np
import pytest

import zefo
from conftest import Scene

Image = pytest.importorskip("PIL.Image")
from zefo.distributed import load_image, load_mask  # noqa: E402

TOOL = os.environ.get("ZEFO_TOOL")
pytestmark = pytest.mark.skipif(not TOOL, reason="ZEFO_TOOL names no command-line tool to compare with")


def grey_frame(scene):
    return np.ascontiguousarray(scene.image[:, :, 0])


def alpha_mask(scene):
    # Colour everywhere, the object only in the alpha.
    rgba = np.full(scene.rough.shape + (4,), 200, np.uint8)
    rgba[:, :, 3] = scene.rough * 255
    return rgba


CASES = {
    "png-rgb-defaults-of-the-tool": ("png", lambda s: s.image, lambda s: s.rough * 255,
                                     dict(size=16, mode="precise", planes="ycbcr")),
    "jpeg-rgb-alpha-mask": ("jpg", lambda s: s.image, alpha_mask,
                            dict(method="blocks", size=32, mode="fast", planes="rgb")),
    "png-grey-ycbcr": ("png", grey_frame, lambda s: s.rough * 255,
                       dict(method="blocks", size=8, mode="balanced", planes="ycbcr")),
    "png-rgb-colour-band": ("png", lambda s: s.image, lambda s: s.rough * 255,
                            dict(method="colour", band=6, size=16, mode="precise", planes="rgb")),
}


@pytest.mark.parametrize("suffix, frame, mask, options", CASES.values(), ids=CASES.keys())
def test_fit_on_files_matches_the_tool(tmp_path, suffix, frame, mask, options):
    scene = Scene(31)
    frame_path, mask_path, out_path = tmp_path / f"frame.{suffix}", tmp_path / "mask.png", tmp_path / "out.png"
    Image.fromarray(frame(scene)).save(frame_path)
    Image.fromarray(mask(scene)).save(mask_path)
    given = [f"--{name}={value}" for name, value in options.items()]
    subprocess.run([TOOL, "fit", str(frame_path), str(mask_path), "-o", str(out_path), *given],
                   check=True, capture_output=True)
    expected = np.asarray(Image.open(out_path)) // 255
    result = zefo.fit(load_image(frame_path), load_mask(mask_path), **options)
    np.testing.assert_array_equal(result, expected)


def run_tool(*arguments):
    return subprocess.run([TOOL, *map(str, arguments)], check=True, capture_output=True, text=True)


def save_scene(tmp_path, scene, suffix="png"):
    frame_path, mask_path = tmp_path / f"frame.{suffix}", tmp_path / "mask.png"
    Image.fromarray(scene.image).save(frame_path)
    Image.fromarray(scene.rough * 255).save(mask_path)
    return frame_path, mask_path


@pytest.mark.parametrize("seed, suffix", [(41, "png"), (42, "jpg"), (43, "png")])
def test_default_masks_are_byte_identical(tmp_path, seed, suffix):
    scene = Scene(seed, height=90, width=110)
    frame_path, mask_path = save_scene(tmp_path, scene, suffix)
    run_tool("fit", frame_path, mask_path, "-o", tmp_path / "out.png")
    expected = np.asarray(Image.open(tmp_path / "out.png")) // 255
    np.testing.assert_array_equal(zefo.fit(load_image(frame_path), load_mask(mask_path)), expected)


BOXES = [(20, 20, 60, 70), (0, 0, 40, 79), (50, 30, 95, 79), (30, 40, 30, 40)]


@pytest.mark.parametrize("box", BOXES, ids=str)
def test_a_boxed_fit_changes_nothing_outside_the_box_in_either(tmp_path, box):
    scene = Scene(44)
    rough = scene.rough.copy()
    rough[5:75, 92] = 1  # a thin line far from every box
    Image.fromarray(scene.image).save(tmp_path / "frame.png")
    Image.fromarray(rough * 255).save(tmp_path / "mask.png")
    run_tool("fit", tmp_path / "frame.png", tmp_path / "mask.png", "-o", tmp_path / "out.png",
             "--box", ",".join(map(str, box)))
    from_tool = np.asarray(Image.open(tmp_path / "out.png")) // 255
    from_python = zefo.fit(scene.image, rough, box=box)
    np.testing.assert_array_equal(from_python, from_tool)
    x0, y0, x1, y1 = box
    outside = np.ones(rough.shape, bool)
    outside[y0:y1 + 1, x0:x1 + 1] = False
    np.testing.assert_array_equal(from_python[outside], rough[outside])


def test_corner_and_refine_corner_agree_and_stay_inside_the_image(tmp_path):
    from conftest import polygon, render

    height, width = 72, 90
    # Corners on and beyond the border, so that many answers reach it.
    image = render(polygon(height, width, [(-2, 3), (80, -1), (91, 70), (6, 73)]), seed=8)
    path = tmp_path / "image.png"
    Image.fromarray(image).save(path)
    rng = np.random.default_rng(5)
    points = [(0, 0), (width - 1, height - 1), (width - 1, 0), (0, height - 1)]
    points += [(int(rng.integers(0, width)), int(rng.integers(0, height))) for _ in range(24)]
    points += [(int(rng.choice([0, 1, width - 2, width - 1])), int(rng.integers(0, height))) for _ in range(12)]
    for index, (x, y) in enumerate(points):
        block = (16, 8, 4, 32, 12)[index % 5]
        planes = ("ycbcr", "rgb")[index % 2]
        printed = run_tool("corner", path, x, y, "--block", block, "--planes", planes, "--json").stdout
        answer = json.loads(printed)
        refined = zefo.refine_corner(load_image(path), x, y, block=block, planes=planes)
        assert (answer["x"], answer["y"]) == refined, (x, y, block, planes)
        assert 0 <= refined[0] < width and 0 <= refined[1] < height


def test_corners_and_fit_corners_agree(tmp_path):
    scene = Scene(45)
    marks = np.zeros(scene.rough.shape, np.uint8)
    for x, y in [(20, 18), (75, 15), (80, 62), (15, 66)]:
        marks[y - 2:y + 3, x - 2:x + 3] = 255
    Image.fromarray(scene.image).save(tmp_path / "frame.png")
    Image.fromarray(marks).save(tmp_path / "marks.png")
    printed = run_tool("corners", tmp_path / "frame.png", tmp_path / "marks.png", "-o", tmp_path / "polygon.png",
                       "--json").stdout
    polygon_mask, corners = zefo.fit_corners(load_image(tmp_path / "frame.png"), load_mask(tmp_path / "marks.png"))
    assert json.loads(printed) == {"corners": corners.tolist(), "marks": 4}
    np.testing.assert_array_equal(np.asarray(Image.open(tmp_path / "polygon.png")) // 255, polygon_mask)
