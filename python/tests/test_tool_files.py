"""zefo.fit on files read with the package's loaders gives what `zefo fit`
writes for the same files."""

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
    "jpeg-rgb-alpha-mask": ("jpg", lambda s: s.image, alpha_mask, dict(size=32, mode="fast", planes="rgb")),
    "png-grey-ycbcr": ("png", grey_frame, lambda s: s.rough * 255, dict(size=8, mode="balanced", planes="ycbcr")),
}


@pytest.mark.parametrize("suffix, frame, mask, options", CASES.values(), ids=CASES.keys())
def test_fit_on_files_matches_the_tool(tmp_path, suffix, frame, mask, options):
    scene = Scene(31)
    frame_path, mask_path, out_path = tmp_path / f"frame.{suffix}", tmp_path / "mask.png", tmp_path / "out.png"
    Image.fromarray(frame(scene)).save(frame_path)
    Image.fromarray(mask(scene)).save(mask_path)
    subprocess.run([TOOL, "fit", str(frame_path), str(mask_path), "-o", str(out_path),
                    "--size", str(options["size"]), "--mode", options["mode"], "--planes", options["planes"]],
                   check=True, capture_output=True)
    expected = np.asarray(Image.open(out_path)) // 255
    result = zefo.fit(load_image(frame_path), load_mask(mask_path), **options)
    np.testing.assert_array_equal(result, expected)
