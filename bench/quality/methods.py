"""The methods the quality benchmark compares, all on the same crop: the
library's two fits through ctypes on the built module, and OpenCV's GrabCut
as the peer."""
import ctypes
import time

import cv2
import numpy as np


class _Planes(ctypes.Structure):
    _fields_ = [("plane0", ctypes.c_void_p), ("plane1", ctypes.c_void_p), ("plane2", ctypes.c_void_p)]


class _ColourOptions(ctypes.Structure):
    _fields_ = [("bandWidth", ctypes.c_int), ("smoothness", ctypes.c_int), ("iterations", ctypes.c_int)]


def ycbcr_planes(image):
    """JPEG's full-range Y, Cb, Cr, as the tool's default planes."""
    ycrcb = cv2.cvtColor(image, cv2.COLOR_RGB2YCrCb)
    return [np.ascontiguousarray(ycrcb[..., i]) for i in (0, 2, 1)]


class Library:
    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.no_box = (ctypes.c_int * 2)(-1, -1)

    def _call(self, name, planes, mask, *extra):
        h, w = mask.shape
        out = np.ascontiguousarray(mask, dtype=np.uint8).copy()
        p = _Planes(*(q.ctypes.data for q in planes))
        fn = getattr(self.lib, name)
        start = time.perf_counter()
        status = fn(out.ctypes.data_as(ctypes.c_void_p), ctypes.byref(p), w, h,
                    self.no_box, self.no_box, *extra)
        elapsed = time.perf_counter() - start
        if status != 0:
            raise RuntimeError(f"{name} returned {status}")
        return out, elapsed

    def blocks(self, planes, mask, size_code=2, mode=2):
        return self._call("BoundaryFitting", planes, mask, size_code, mode)

    def colour(self, planes, mask, band=0, smoothness=0, iterations=0):
        options = _ColourOptions(band, smoothness, iterations)
        return self._call("ColourFitting", planes, mask, ctypes.byref(options))


def grabcut(image, rough, band, iterations):
    """GrabCut from the rough mask: definite object inside it eroded by band,
    definite background outside it dilated by band, probable in between."""
    disk = cv2.getStructuringElement(cv2.MORPH_ELLIPSE, (2 * band + 1, 2 * band + 1))
    inner = cv2.erode(rough, disk)
    outer = cv2.dilate(rough, disk)
    mask = np.full(rough.shape, cv2.GC_BGD, np.uint8)
    mask[outer > 0] = cv2.GC_PR_BGD
    mask[rough > 0] = cv2.GC_PR_FGD
    mask[inner > 0] = cv2.GC_FGD
    bgd = np.zeros((1, 65), np.float64)
    fgd = np.zeros((1, 65), np.float64)
    bgr = np.ascontiguousarray(image[..., ::-1])
    start = time.perf_counter()
    cv2.grabCut(bgr, mask, None, bgd, fgd, iterations, cv2.GC_INIT_WITH_MASK)
    elapsed = time.perf_counter() - start
    return ((mask == cv2.GC_FGD) | (mask == cv2.GC_PR_FGD)).astype(np.uint8), elapsed
