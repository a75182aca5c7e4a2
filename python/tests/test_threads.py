"""Threads fitting different frames at once get what one thread gets."""

from concurrent.futures import ThreadPoolExecutor

import numpy as np

import zefo
from conftest import Scene

THREADS = 6


def work(scene):
    marks = np.zeros(scene.rough.shape, bool)
    for x, y in ((10, 10), (60, 12), (40, 50)):
        marks[y:y + 4, x:x + 4] = True
    return (zefo.fit(scene.image, scene.rough, size=16, mode="precise"),
            zefo.fit(list(np.moveaxis(scene.image, 2, 0)), scene.rough, method="blocks", size=8, mode="fast",
                     planes="ycbcr"),
            *zefo.fit_corners(scene.image, marks),
            zefo.refine_corner(scene.image, 40, 30))


def test_parallel_fits_equal_serial_fits():
    scenes = [Scene(100 + k, height=72 + 4 * k, width=88 + 2 * k) for k in range(3 * THREADS)]
    serial = [work(scene) for scene in scenes]
    with ThreadPoolExecutor(THREADS) as pool:
        parallel = list(pool.map(work, scenes))
    for one, many in zip(serial, parallel):
        for a, b in zip(one, many):
            np.testing.assert_array_equal(a, b)
