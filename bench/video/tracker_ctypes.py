"""The library's tracker through its C exports, for the benchmark."""
import ctypes

import numpy as np


class Planes(ctypes.Structure):
    _fields_ = [("plane0", ctypes.c_void_p), ("plane1", ctypes.c_void_p), ("plane2", ctypes.c_void_p)]


class Options(ctypes.Structure):
    _fields_ = [("searchRange", ctypes.c_int), ("bandWidth", ctypes.c_int),
                ("firstBandWidth", ctypes.c_int)]


class Library:
    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib.TrackerCreate.argtypes = [ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(Planes),
                                           ctypes.c_int, ctypes.c_int, ctypes.c_void_p,
                                           ctypes.POINTER(Options)]
        self.lib.TrackerNext.argtypes = [ctypes.c_void_p, ctypes.POINTER(Planes), ctypes.c_void_p]
        self.lib.TrackerDestroy.argtypes = [ctypes.c_void_p]
        self.lib.BoundaryFitting.argtypes = [ctypes.c_void_p, ctypes.POINTER(Planes), ctypes.c_int,
                                             ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p,
                                             ctypes.c_int, ctypes.c_int]


def planes_of(frame):
    """Three contiguous planes of an RGB frame (kept alive by the caller)."""
    return [np.ascontiguousarray(frame[..., i]) for i in range(3)]


def _record(planes):
    return Planes(*(p.ctypes.data for p in planes))
