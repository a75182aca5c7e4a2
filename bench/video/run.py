"""Runs every method on every sequence and writes the table and the plot.

usage: run.py LIBRARY OUT_DIR [--frames N] [--methods a,b] [--tool ZEFO] [--doc FILE]"""
import argparse
import ctypes
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "quality"))
import sequences  # noqa: E402
from methods import grabcut  # noqa: E402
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
        start = time.thread_time()
        lib.lib.BoundaryFitting(mask.ctypes.data, ctypes.byref(record), frame.shape[1], frame.shape[0],
                                box, box, 2, 2)
        spent += time.thread_time() - start
        out.append(mask.copy())
    return out, spent / len(frames)


def method_tracker(lib, frames, first):
    handle = ctypes.c_void_p()
    mask = first.copy()
    planes = planes_of(ycbcr(frames[0]))
    record = _record(planes)
    start = time.thread_time()
    status = lib.lib.TrackerCreate(ctypes.byref(handle), ctypes.byref(record), frames[0].shape[1],
                                   frames[0].shape[0], mask.ctypes.data, None)
    spent = time.thread_time() - start
    if status != 0:
        raise RuntimeError(f"TrackerCreate returned {status}")
    out = [mask.copy()]
    for frame in frames[1:]:
        planes = planes_of(ycbcr(frame))
        record = _record(planes)
        start = time.thread_time()
        status = lib.lib.TrackerNext(handle, ctypes.byref(record), mask.ctypes.data)
        spent += time.thread_time() - start
        if status != 0:
            raise RuntimeError(f"TrackerNext returned {status}")
        out.append(mask.copy())
    lib.lib.TrackerDestroy(handle)
    return out, spent / len(frames)


def method_grabcut(lib, frames, first, band=8):
    """GrabCut on each frame from the previous frame's result, on the box
    of the band with 16 px around it (the quality benchmark's GrabCut)."""
    mask = first.copy()
    out, spent = [], 0.0
    kernel = cv2.getStructuringElement(cv2.MORPH_ELLIPSE, (2 * band + 1, 2 * band + 1))
    for frame in frames:
        start = time.thread_time()
        ys, xs = np.nonzero(cv2.dilate(mask, kernel))
        if len(xs):
            x0, x1 = max(xs.min() - 16, 0), min(xs.max() + 17, mask.shape[1])
            y0, y1 = max(ys.min() - 16, 0), min(ys.max() + 17, mask.shape[0])
            cut, _ = grabcut(frame[y0:y1, x0:x1], np.ascontiguousarray(mask[y0:y1, x0:x1]), band, 1)
            mask = np.zeros_like(mask)
            mask[y0:y1, x0:x1] = cut
        spent += time.thread_time() - start
        out.append(mask.copy())
    return out, spent / len(frames)


METHODS = [("hold first mask", method_hold), ("blocks chaining", method_blocks),
           ("tracker", method_tracker), ("GrabCut per frame", method_grabcut)]


def tool_timing(tool, frames, first):
    """zefo track on PNG frames in a fresh process, against decoding the
    same PNG files alone: milliseconds per frame of each, on the clock, with
    every core (as a host runs the tool, its reading and writing on threads
    of their own)."""
    folder = tempfile.mkdtemp(prefix="video-bench-")
    pinned = os.sched_getaffinity(0)
    try:
        os.sched_setaffinity(0, range(os.cpu_count() or 1))
        paths = []
        for i, frame in enumerate(frames):
            path = os.path.join(folder, f"f{i:04d}.png")
            cv2.imwrite(path, cv2.cvtColor(frame, cv2.COLOR_RGB2BGR))
            paths.append(path)
        cv2.imwrite(os.path.join(folder, "first.png"), first * 255)
        out = os.path.join(folder, "out")
        os.mkdir(out)
        start = time.perf_counter()
        subprocess.run([tool, "track", *paths, "--mask", os.path.join(folder, "first.png"), "-o", out],
                       check=True, stderr=subprocess.DEVNULL)
        tool_ms = (time.perf_counter() - start) * 1000 / len(frames)
        start = time.perf_counter()
        for path in paths:
            cv2.imread(path, cv2.IMREAD_COLOR)
        decode_ms = (time.perf_counter() - start) * 1000 / len(frames)
        return tool_ms, decode_ms
    finally:
        os.sched_setaffinity(0, pinned)
        shutil.rmtree(folder)


def summary(values, at):
    return values[min(at, len(values)) - 1]


def write_doc(path, plot_path, results, frames, timing):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    names = list(results)
    sequences_run = list(next(iter(results.values())))
    lines = []
    add = lines.append
    add("# Video: tracking an object through a sequence")
    add("")
    add("Made by `scripts/video-bench.sh` (this file and its plot are written by the benchmark;")
    add("do not edit them by hand).")
    add("")
    add(f"Sequences: {len(sequences_run)} of {frames} frames, 640 x 480, made from photographs that ship")
    add("with Debian's `python3-skimage` and `opencv-doc`: an object cut from one photograph by an exact")
    add("alpha (a smooth random outline drawn at 4 x 4 samples per pixel) moves over another photograph")
    add("with translation (1 to 4 px per frame, bouncing off the frame's edges), rotation (up to 1 degree")
    add("per frame) and slow scaling, while the camera pans over the background. The true mask of every")
    add("frame is the alpha at one half or more; the first mask is the true one with its boundary")
    add("displaced by a smooth random field of up to 4 px.")
    add("")
    add("Methods, all from the same first mask:")
    add("")
    add("- **hold first mask**: the first mask for every frame.")
    add("- **blocks chaining**: `BoundaryFitting` (size 16, precise, YCbCr) on each frame from the")
    add("  previous frame's result (`zefo track --method blocks`).")
    add("- **tracker**: `TrackerCreate` / `TrackerNext` with their defaults (`zefo track`).")
    add("- **GrabCut per frame**: OpenCV's GrabCut, one iteration, from the previous frame's result")
    add("  with a band of 8 px (definite object inside the mask eroded by 8, definite background")
    add("  outside it dilated by 8), on the band's box with 16 px around it.")
    add("")
    add("How the tracker works: blocks of 16 x 16 pixels that lie wholly inside the previous mask")
    add("are matched in the new frame with the library's block cost (on the 2:1 reductions, every")
    add("whole-pixel shift in reach), a similarity (shift, turn, scale) is fitted to their shifts")
    add("with the worst left out and refined below a pixel on the blocks' own pixels, so the")
    add("panning background never moves the mask. The mask the fit last changed is moved by the")
    add("motions composed since, in one step, so that whole-pixel masks do not lose a fraction of")
    add("a pixel every frame. Then a band of 4 px around the moved mask is cut by the colour fit's")
    add("graph cut with a colour model learnt from the first frame's fit and refreshed every fourth")
    add("frame (old counts fading); a pixel whose colour is doubtful (odds within e^2 of even)")
    add("keeps its moved label, so that the cut cannot wear away what the motion knows.")
    add("")
    add("IoU(40) is the mean IoU over the first 40 frames and IoU@40 the IoU at frame 40; F@2 is the")
    add("boundary F-measure at 2 px, averaged over all frames; ms is the processor time per frame")
    add("of the call alone on its one thread (a warm loop in one process pinned to one core, the")
    add("frames already decoded and in planes; the tracker's first frame, which fits the rough")
    add("mask with the colour fit, counted in). Processor time rather than the clock, so that other")
    add("work on a shared machine does not count.")
    add("")
    add(f"| method | IoU(40) | IoU@40 | worst IoU@40 | mean IoU | IoU@{frames} | F@2 | ms per frame |")
    add("|---|---|---|---|---|---|---|---|")
    for name in names:
        r = results[name]
        iou40 = np.mean([np.mean(v["iou"][:40]) for v in r.values()])
        at40 = [summary(v["iou"], 40) for v in r.values()]
        mean = np.mean([np.mean(v["iou"]) for v in r.values()])
        last = np.mean([v["iou"][-1] for v in r.values()])
        f2 = np.mean([np.mean(v["f2"]) for v in r.values()])
        ms = np.mean([v["ms"] for v in r.values()])
        add(f"| {name} | {iou40:.4f} | {np.mean(at40):.4f} | {min(at40):.4f} | {mean:.4f} | {last:.4f} | "
            f"{f2:.4f} | {ms:.2f} |")
    add("")
    add("By sequence (IoU(40) / IoU@40 / IoU at the last frame):")
    add("")
    add("| sequence | " + " | ".join(names) + " |")
    add("|---|" + "---|" * len(names))
    for seq in sequences_run:
        cells = []
        for name in names:
            v = results[name][seq]["iou"]
            cells.append(f"{np.mean(v[:40]):.3f} / {summary(v, 40):.3f} / {v[-1]:.3f}")
        add(f"| {seq} | " + " | ".join(cells) + " |")
    add("")
    if timing is not None:
        tool_ms, decode_ms = timing
        add(f"`zefo track` on the {frames} PNG frames of the first sequence, a fresh process with")
        add("the default heap on every core (its reading and writing run on threads of their own),")
        add(f"writing a PNG mask per frame: **{tool_ms:.1f} ms per frame** all told, where")
        add(f"decoding a frame's PNG alone takes {decode_ms:.1f} ms (measured apart, with OpenCV's PNG")
        add("reader).")
        add("")
    add(f"![IoU against frame number, mean over the sequences]({os.path.basename(plot_path)})")
    add("")
    with open(path, "w") as f:
        f.write("\n".join(lines))

    fig, axes = plt.subplots(1, 1, figsize=(8, 4.5))
    for name in names:
        curves = np.array([v["iou"] for v in results[name].values()])
        axes.plot(np.arange(1, curves.shape[1] + 1), curves.mean(axis=0), label=name)
    axes.set_xlabel("frame")
    axes.set_ylabel("IoU with the true mask (mean over sequences)")
    axes.set_ylim(0.0, 1.0)
    axes.grid(True, alpha=0.3)
    axes.legend(loc="lower left")
    inset = fig.add_axes([0.55, 0.3, 0.33, 0.3])
    for name in names:
        curves = np.array([v["iou"] for v in results[name].values()])
        inset.plot(np.arange(1, curves.shape[1] + 1), curves.mean(axis=0))
    inset.set_ylim(0.95, 1.0)
    inset.set_title("0.95 to 1", fontsize=8)
    inset.tick_params(labelsize=7)
    fig.savefig(plot_path, dpi=100, bbox_inches="tight")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("library")
    parser.add_argument("out_dir")
    parser.add_argument("--frames", type=int, default=100)
    parser.add_argument("--methods", default="")
    parser.add_argument("--tool", default="")
    parser.add_argument("--doc", default="")
    args = parser.parse_args()
    cv2.setNumThreads(1)
    lib = Library(args.library)
    chosen = [m for m in METHODS if not args.methods or m[0].split()[0] in args.methods.split(",")]
    results = {name: {} for name, _ in chosen}
    timing = None
    for seq in sequences.available():
        frames, truths, first = sequences.make(seq, args.frames)
        if args.tool and timing is None:
            timing = tool_timing(args.tool, frames, first)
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
    if args.doc:
        write_doc(args.doc, os.path.join(os.path.dirname(args.doc), "video-iou.png"), results,
                  args.frames, timing)


if __name__ == "__main__":
    main()
