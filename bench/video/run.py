"""Runs every method on every sequence and writes the table and the plot.

usage: run.py LIBRARY OUT_DIR [--frames N] [--quick]"""
import argparse
import ctypes
import json
import os
import sys
import time

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sequences  # noqa: E402
from tracker_ctypes import Library, Options, _record, planes_of  # noqa: E402


def iou(a, b):
    union = np.count_nonzero(a | b)
    return 1.0 if union == 0 else np.count_nonzero(a & b) / union


def boundary(mask):
    m = mask.astype(np.uint8)
    return m - cv2.erode(m, np.ones((3, 3), np.uint8)) > 0


def boundary_f(result, truth, tolerance=2):
    rb, tb = boundary(result), boundary(truth)
    if not rb.any() or not tb.any():
        return float(rb.any() == tb.any())
    dist_t = cv2.distanceTransform((~tb).astype(np.uint8), cv2.DIST_L2, 5)
    dist_r = cv2.distanceTransform((~rb).astype(np.uint8), cv2.DIST_L2, 5)
    precision = np.mean(dist_t[rb] <= tolerance)
    recall = np.mean(dist_r[tb] <= tolerance)
    return 0.0 if precision + recall == 0 else 2 * precision * recall / (precision + recall)


def ycbcr(frame):
    y, cr, cb = cv2.split(cv2.cvtColor(frame, cv2.COLOR_RGB2YCrCb))
    return np.dstack([y, cb, cr])


def method_hold(lib, frames, first):
    return [first.copy() for _ in frames], 0.0


def method_blocks(lib, frames, first):
    mask = first.copy()
    out, spent = [], 0.0
    box = (ctypes.c_int * 2)(-1, -1)
    for frame in frames:
        planes = planes_of(ycbcr(frame))
        record = _record(planes)
        start = time.perf_counter()
        lib.lib.BoundaryFitting(mask.ctypes.data, ctypes.byref(record), frame.shape[1], frame.shape[0],
                                box, box, 2, 2)
        spent += time.perf_counter() - start
        out.append(mask.copy())
    return out, spent / len(frames)


def method_tracker(lib, frames, first):
    handle = ctypes.c_void_p()
    mask = first.copy()
    planes = planes_of(ycbcr(frames[0]))
    record = _record(planes)
    start = time.perf_counter()
    status = lib.lib.TrackerCreate(ctypes.byref(handle), ctypes.byref(record), frames[0].shape[1],
                                   frames[0].shape[0], mask.ctypes.data, None)
    spent = time.perf_counter() - start
    if status != 0:
        raise RuntimeError(f"TrackerCreate returned {status}")
    out = [mask.copy()]
    for frame in frames[1:]:
        planes = planes_of(ycbcr(frame))
        record = _record(planes)
        start = time.perf_counter()
        status = lib.lib.TrackerNext(handle, ctypes.byref(record), mask.ctypes.data)
        spent += time.perf_counter() - start
        if status != 0:
            raise RuntimeError(f"TrackerNext returned {status}")
        out.append(mask.copy())
    lib.lib.TrackerDestroy(handle)
    return out, spent / len(frames)


def method_grabcut(lib, frames, first, band=8):
    mask = first.copy()
    out, spent = [], 0.0
    kernel = cv2.getStructuringElement(cv2.MORPH_ELLIPSE, (2 * band + 1, 2 * band + 1))
    for frame in frames:
        start = time.perf_counter()
        inner = cv2.erode(mask, kernel)
        outer = cv2.dilate(mask, kernel)
        labels = np.full(mask.shape, cv2.GC_BGD, np.uint8)
        labels[outer > 0] = cv2.GC_PR_BGD
        labels[mask > 0] = cv2.GC_PR_FGD
        labels[inner > 0] = cv2.GC_FGD
        ys, xs = np.nonzero(outer)
        if len(xs):
            x0, x1 = max(xs.min() - 16, 0), min(xs.max() + 17, mask.shape[1])
            y0, y1 = max(ys.min() - 16, 0), min(ys.max() + 17, mask.shape[0])
            roi = np.ascontiguousarray(cv2.cvtColor(frame[y0:y1, x0:x1], cv2.COLOR_RGB2BGR))
            sub = np.ascontiguousarray(labels[y0:y1, x0:x1])
            bgd, fgd = np.zeros((1, 65)), np.zeros((1, 65))
            cv2.grabCut(roi, sub, None, bgd, fgd, 1, cv2.GC_INIT_WITH_MASK)
            mask = np.zeros_like(mask)
            mask[y0:y1, x0:x1] = ((sub == cv2.GC_FGD) | (sub == cv2.GC_PR_FGD)).astype(np.uint8)
        spent += time.perf_counter() - start
        out.append(mask.copy())
    return out, spent / len(frames)


METHODS = [("hold first mask", method_hold), ("blocks chaining", method_blocks),
           ("tracker", method_tracker), ("GrabCut per frame", method_grabcut)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("library")
    parser.add_argument("out_dir")
    parser.add_argument("--frames", type=int, default=100)
    parser.add_argument("--methods", default="")
    args = parser.parse_args()
    cv2.setNumThreads(1)
    lib = Library(args.library)
    chosen = [m for m in METHODS if not args.methods or m[0].split()[0] in args.methods.split(",")]
    results = {name: {} for name, _ in chosen}
    for seq in sequences.available():
        frames, truths, first = sequences.make(seq, args.frames)
        for name, method in chosen:
            masks, ms = method(lib, frames, first)
            ious = [iou(m > 0, t > 0) for m, t in zip(masks, truths)]
            fs = [boundary_f(m > 0, t > 0) for m, t in zip(masks, truths)]
            results[name][seq[0]] = {"iou": ious, "f2": fs, "ms": ms * 1000}
            print(f"{seq[0]:10s} {name:18s} mean IoU(40) {np.mean(ious[:40]):.4f} "
                  f"IoU@40 {ious[min(39, len(ious) - 1)]:.4f} mean IoU {np.mean(ious):.4f} "
                  f"last {ious[-1]:.4f} F@2 {np.mean(fs):.4f} {ms * 1000:.2f} ms", flush=True)
    os.makedirs(args.out_dir, exist_ok=True)
    with open(os.path.join(args.out_dir, "video-results.json"), "w") as f:
        json.dump(results, f)


if __name__ == "__main__":
    main()
