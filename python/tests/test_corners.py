"""fit_corners and refine_corner against the module's own exports."""

import math
import warnings

import numpy as np
import pytest

import zefo
from conftest import polygon, render, rgb_planes, ycbcr_planes

HEIGHT, WIDTH = 100, 120
OBJECT = [(30, 25), (90, 20), (97, 75), (22, 82)]
MARGIN = 32  # edge-repeating room that the library's corner fitting gives marks near the border


@pytest.fixture(scope="module")
def image():
    return render(polygon(HEIGHT, WIDTH, OBJECT), seed=3)


def rectangles(*boxes):
    marks = np.zeros((HEIGHT, WIDTH), np.uint8)
    for x0, y0, x1, y1 in boxes:
        marks[y0:y1 + 1, x0:x1 + 1] = 1
    return marks


def ring_with_island():
    marks = rectangles((30, 30, 40, 40), (80, 30, 84, 34), (55, 70, 59, 74))
    marks[33:38, 33:38] = 0
    marks[35, 35] = 1
    return marks


def nine_marks():
    return rectangles(*[(20 + 35 * i, 15 + 30 * j, 22 + 35 * i, 17 + 30 * j) for j in range(3) for i in range(3)])


def single_pixels(*points):
    marks = rectangles()
    for x, y in points:
        marks[y, x] = 1
    return marks


def diagonal_pair():
    marks = rectangles((90, 70, 93, 73), (20, 78, 24, 82))
    marks[50, 50] = marks[51, 51] = 1
    return marks


# marks, the start points the library's grouping gives (raster order of each
# mark's first pixel, centre of its box; marks touching the border reach into
# the repeated margin), the planes, and whether every corner is a vertex of
# the polygon (corners in convex position).
FOUR_MARKS = rectangles((28, 23, 33, 27), (88, 18, 92, 22), (95, 73, 99, 77), (20, 80, 24, 84))
LAYOUTS = {
    "four-near-the-vertices": (FOUR_MARKS, [(90, 20), (30, 25), (97, 75), (22, 82)], "rgb", True),
    "four-in-ycbcr": (FOUR_MARKS, [(90, 20), (30, 25), (97, 75), (22, 82)], "ycbcr", True),
    "raster-order-of-first-pixels": (rectangles((80, 10, 82, 30), (20, 12, 40, 14), (60, 60, 64, 64)),
                                     [(81, 20), (30, 13), (62, 62)], "rgb", True),
    "touching-the-border": (rectangles((0, 40, 3, 44), (60, 0, 64, 2), (115, 95, 119, 99)),
                            [(62, -15), (-15, 42), (133, 113)], "rgb", True),
    "ring-with-an-island": (ring_with_island(), [(35, 35), (82, 32), (57, 72)], "rgb", True),
    "nine-marks-use-eight": (nine_marks(),
                             [(21 + 35 * i, 16 + 30 * j) for j in range(3) for i in range(3)][:8], "rgb", False),
    "diagonal-pixels-are-one-mark": (diagonal_pair(), [(50, 50), (91, 71), (22, 80)], "rgb", True),
    "two-marks": (rectangles((28, 23, 33, 27), (95, 73, 99, 77)), [(30, 25), (97, 75)], "rgb", True),
    "one-mark": (rectangles((28, 23, 33, 27)), [(30, 25)], "rgb", False),
    "no-marks": (rectangles(), [], "rgb", False),
    # Single pixels off the grid of the library's quick box scan: it then
    # leaves no margin on the right and bottom, and the marks near those
    # borders are refined there without one.
    "single-pixels-near-the-border": (single_pixels((30, 25), (112, 50), (61, 95)), None, "rgb", True),
}


def polygon_order(points):
    """Clockwise as the image is seen, by angle around the mean, from the
    top-most point (the left-most of several)."""
    points = [tuple(p) for p in points]
    if len(points) < 2:
        return points
    cx = sum(x for x, _ in points) / len(points)
    cy = sum(y for _, y in points) / len(points)
    ordered = sorted(points, key=lambda p: (math.atan2(p[1] - cy, p[0] - cx) % (2 * math.pi),
                                            (p[0] - cx) ** 2 + (p[1] - cy) ** 2))
    top = ordered.index(min(points, key=lambda p: (p[1], p[0])))
    return ordered[top:] + ordered[:top]


def padded_position(module, planes, x, y, block):
    """The refinement on the image with 32 edge pixels repeated on every side."""
    padded = [np.pad(plane, MARGIN, mode="edge") for plane in planes]
    px, py = module.corner_position(padded, x + MARGIN, y + MARGIN, block)
    return px - MARGIN, py - MARGIN


def on_boundary(mask, x, y):
    if not (0 <= x < WIDTH and 0 <= y < HEIGHT) or not mask[y, x]:
        return False
    neighbours = [(x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1)]
    return any(not (0 <= u < WIDTH and 0 <= v < HEIGHT) or not mask[v, u] for u, v in neighbours)


@pytest.mark.parametrize("layout", LAYOUTS, ids=str)
def test_fit_corners_matches_the_exports(module, image, layout):
    marks, starts, planes, vertices = LAYOUTS[layout]
    reference_planes = ycbcr_planes(image) if planes == "ycbcr" else rgb_planes(image)

    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        polygon_mask, corners = zefo.fit_corners(image, marks.astype(bool), planes=planes)
    # Fewer than two marks make no polygon, more than eight leave some out.
    assert len(caught) == (1 if len(corners) < 2 or layout == "nine-marks-use-eight" else 0)
    assert all(issubclass(w.category, zefo.ResultWarning) for w in caught)

    np.testing.assert_array_equal(polygon_mask, module.corner_fitting(reference_planes, marks))
    assert corners.dtype == np.int64 and corners.ndim == 2 and corners.shape[1] == 2
    if starts is not None:
        # These marks are at least 32 pixels from the border or reach it,
        # where the library repeats 32 edge pixels.
        expected = polygon_order(padded_position(module, reference_planes, x, y, 16) for x, y in starts)
        np.testing.assert_array_equal(corners, np.reshape(expected, (-1, 2)))
    else:
        assert [tuple(c) for c in corners] == polygon_order(corners)
    if vertices:
        # The library's polygon has these corners as vertices.
        inside = [(x, y) for x, y in corners if 0 <= x < WIDTH and 0 <= y < HEIGHT]
        assert all(on_boundary(polygon_mask, x, y) for x, y in inside)
    if len(corners) < 2:
        assert not polygon_mask.any()


def test_fit_corners_leaves_the_marks_unchanged(image):
    marks = rectangles((28, 23, 33, 27), (88, 18, 92, 22), (95, 73, 99, 77)) * 255
    before = marks.copy()
    zefo.fit_corners(image, marks)
    np.testing.assert_array_equal(marks, before)


CORNER_CASES = [
    (30, 25, 16, "rgb"),
    (31, 26, 16, "ycbcr"),
    (3, 50, 16, "rgb"),     # block reaching past the left border
    (117, 20, 16, "rgb"),   # block reaching past the right border
    (90, 20, 8, "rgb"),
    (0, 0, 4, "rgb"),
    (119, 99, 32, "YCBCR"),
]


@pytest.mark.parametrize("x, y, block, planes", CORNER_CASES)
def test_refine_corner_matches_the_export_on_the_extended_image(module, image, x, y, block, planes):
    reference_planes = ycbcr_planes(image) if planes.lower() == "ycbcr" else rgb_planes(image)
    px, py = padded_position(module, reference_planes, x, y, block)
    # An answer beyond the border is moved onto it.
    expected = (min(max(px, 0), WIDTH - 1), min(max(py, 0), HEIGHT - 1))
    assert zefo.refine_corner(image, x, y, block=block, planes=planes) == expected


def test_refine_corner_defaults_are_the_tools(module, image):
    expected = padded_position(module, ycbcr_planes(image), 31, 26, 16)
    assert zefo.refine_corner(image, 31, 26) == expected
