"""Runs the quality benchmark and writes the report.

    python3 bench/quality/run.py --library build/libZefo_obj.so --out docs

Every case is cropped to the rough mask's box grown by a fixed margin, the
same crop for every method.  GrabCut gets the band matched to each error
size (its best case) and runs with 1 and 5 iterations; the library's fits
run with their defaults only.
"""
import argparse
import collections
import json
import subprocess
import tempfile
import os
import sys
import time

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dataset  # noqa: E402
import measures  # noqa: E402
import methods  # noqa: E402

MARGIN = 32
PANEL = 320
# The colour fit's options; the benchmark itself keeps its defaults.
COLOUR_OPTIONS = {}
METHODS = ("rough", "blocks", "colour", "grabcut1", "grabcut5")
LABELS = {"rough": "rough mask", "blocks": "blocks (BoundaryFitting, size 16, precise)",
          "colour": "colour (defaults)", "grabcut1": "GrabCut, 1 iteration",
          "grabcut5": "GrabCut, 5 iterations", "grabcut": "GrabCut, best of 1 and 5"}


def crop_box(rough):
    ys, xs = np.nonzero(rough)
    h, w = rough.shape
    return (max(0, ys.min() - MARGIN), min(h, ys.max() + MARGIN + 1),
            max(0, xs.min() - MARGIN), min(w, xs.max() + MARGIN + 1))


def run_case(lib, case, wanted):
    y0, y1, x0, x1 = crop_box(case["rough"])
    image = np.ascontiguousarray(case["image"][y0:y1, x0:x1])
    truth = case["truth"][y0:y1, x0:x1]
    rough = np.ascontiguousarray(case["rough"][y0:y1, x0:x1])
    planes = methods.ycbcr_planes(image)
    band = max(5, 2 * case["size"])
    results = {"rough": (rough, 0.0)}
    if "blocks" in wanted:
        results["blocks"] = lib.blocks(planes, rough)
    if "colour" in wanted:
        results["colour"] = lib.colour(planes, rough, **COLOUR_OPTIONS)
    if "grabcut1" in wanted:
        results["grabcut1"] = methods.grabcut(image, rough, band, 1)
    if "grabcut5" in wanted:
        results["grabcut5"] = methods.grabcut(image, rough, band, 5)
    row = dict(group=case["group"], scene=case["scene"], kind=case["kind"], size=case["size"],
               pixels=rough.size)
    for name, (mask, seconds) in results.items():
        (f1, f2), distance = measures.boundary_scores(mask, truth)
        row[name] = dict(iou=measures.iou(mask > 0, truth > 0), f1=f1, f2=f2, mbd=distance,
                         ms=seconds * 1000)
    return row, (image, truth, results)


_FRESH = r"""
import sys, time, numpy as np
sys.path.insert(0, sys.argv[1])
import methods
data = np.load(sys.argv[3])
image, rough = data["image"], data["rough"]
start = time.perf_counter()
if sys.argv[4] == "colour":
    lib = methods.Library(sys.argv[2])
    lib.colour(methods.ycbcr_planes(image), rough)
else:
    methods.grabcut(image, rough, int(sys.argv[5]), 1)
print((time.perf_counter() - start) * 1000)
"""


def fresh_process_ms(library, case, folder):
    """One call in a new process, loading the module included: what a host
    that fits one image sees.  The median of three processes."""
    y0, y1, x0, x1 = crop_box(case["rough"])
    path = os.path.join(folder, "fresh-case.npz")
    np.savez(path, image=case["image"][y0:y1, x0:x1], rough=case["rough"][y0:y1, x0:x1])
    here = os.path.dirname(os.path.abspath(__file__))
    out = {}
    for method in ("colour", "grabcut1"):
        runs = [float(subprocess.run([sys.executable, "-c", _FRESH, here, library, path,
                                      method.rstrip("1"), str(max(5, 2 * case["size"]))],
                                     check=True, capture_output=True, text=True).stdout)
                for _ in range(3)]
        out[method] = sorted(runs)[1]
    os.remove(path)
    return out


def mean(rows, method, key):
    return float(np.mean([r[method][key] for r in rows]))


def add_best_grabcut(rows):
    """GrabCut's better setting overall by F@2, the one the goals compare to."""
    if not rows or "grabcut1" not in rows[0] or "grabcut5" not in rows[0]:
        return None
    best = max(("grabcut1", "grabcut5"), key=lambda m: mean(rows, m, "f2"))
    for r in rows:
        r["grabcut"] = r[best]
    return best


def table(rows, methods_shown, key_of, title):
    groups = collections.OrderedDict()
    for r in rows:
        groups.setdefault(key_of(r), []).append(r)
    lines = [f"### {title}", "",
             "| " + title.split(" by ")[-1] + " | cases | " +
             " | ".join(f"{m} IoU | {m} F@1 | {m} F@2 | {m} MBD" for m in methods_shown) + " |",
             "|---|---:|" + "---:|" * (4 * len(methods_shown))]
    for key, rs in groups.items():
        cells = []
        for m in methods_shown:
            cells += [f"{mean(rs, m, 'iou'):.3f}", f"{mean(rs, m, 'f1'):.3f}",
                      f"{mean(rs, m, 'f2'):.3f}", f"{mean(rs, m, 'mbd'):.2f}"]
        lines.append(f"| {key} | {len(rs)} | " + " | ".join(cells) + " |")
    return "\n".join(lines) + "\n"


def overlay(image, truth, results, shown, path):
    """One panel per method: the image with the true boundary (white) and
    the method's boundary (green; the rough mask in magenta), each panel at
    most PANEL pixels wide."""
    thick = np.ones((3, 3), np.uint8)
    scale = min(1.0, PANEL / image.shape[1])
    size = (max(1, int(image.shape[1] * scale)), max(1, int(image.shape[0] * scale)))
    panels = []
    for name in shown:
        mask = results[name][0]
        panel = image.copy()
        panel[cv2.dilate(measures.boundary(truth).astype(np.uint8), thick) > 0] = (255, 255, 255)
        colour = (255, 0, 255) if name == "rough" else (0, 255, 0)
        panel[cv2.dilate(measures.boundary(mask).astype(np.uint8), thick) > 0] = colour
        panel = cv2.resize(panel, size, interpolation=cv2.INTER_AREA)
        cv2.putText(panel, name, (4, 14), cv2.FONT_HERSHEY_SIMPLEX, 0.45, (255, 255, 0), 1)
        panels.append(panel)
    cv2.imwrite(path, cv2.cvtColor(np.hstack(panels), cv2.COLOR_RGB2BGR),
                [cv2.IMWRITE_PNG_COMPRESSION, 9])


def goals(rows):
    """The colour fit against GrabCut's better setting and the rough masks."""
    if "colour" not in rows[0] or "grabcut" not in rows[0]:
        return []
    lines = ["### The colour fit against GrabCut and the rough masks", "",
             "| measure | colour | GrabCut | difference |", "|---|---:|---:|---:|"]
    for label, rs, key in (("F@2, all", rows, "f2"), ("IoU, all", rows, "iou"),
                           ("F@2, lettering", [r for r in rows if r["group"] == "lettering"], "f2"),
                           ("F@2, composites", [r for r in rows if r["group"] == "composite"], "f2")):
        if rs:
            a, b = mean(rs, "colour", key), mean(rs, "grabcut", key)
            lines.append(f"| {label} | {a:.3f} | {b:.3f} | {a - b:+.3f} |")
    if "grabcut1" in rows[0]:
        ratio = mean(rows, "colour", "ms") / mean(rows, "grabcut1", "ms")
        each = np.median([r["colour"]["ms"] / r["grabcut1"]["ms"] for r in rows])
        lines.append(f"| time against one GrabCut iteration | {mean(rows, 'colour', 'ms'):.1f} ms "
                     f"| {mean(rows, 'grabcut1', 'ms'):.1f} ms | {ratio:.3f} of it "
                     f"(median per case {each:.3f}) |")
    lines.append("")
    lines += ["Kinds and sizes of error where the colour fit is on average worse than the rough "
              "mask: " + worse_than_rough(rows) + ".", ""]
    # The fit's rules must hold beyond the scenes they were tried on: the
    # same check on each half of the scenes (every other one by name).
    scenes = sorted({r["scene"] for r in rows})
    if len(scenes) > 1:
        halves = [[r for r in rows if scenes.index(r["scene"]) % 2 == h] for h in (0, 1)]
        lines += ["The same on each half of the scenes (every other scene by name): " +
                  "; ".join(f"half {h + 1} (F@2 {mean(rs, 'colour', 'f2'):.3f}, IoU "
                            f"{mean(rs, 'colour', 'iou'):.3f}): {worse_than_rough(rs)}"
                            for h, rs in enumerate(halves)) + ".", ""]
    return lines


def worse_than_rough(rows):
    """The kinds and sizes of error where the colour fit is on average worse
    than the rough mask by IoU or F@2, or "none"."""
    worse = []
    for key in sorted({(r["kind"], r["size"]) for r in rows}):
        rs = [r for r in rows if (r["kind"], r["size"]) == key]
        for measure in ("iou", "f2"):
            if mean(rs, "colour", measure) < mean(rs, "rough", measure):
                worse.append(f"{key[0]} {key[1]} px ({'IoU' if measure == 'iou' else 'F@2'} "
                             f"{mean(rs, 'colour', measure):.4f} against "
                             f"{mean(rs, 'rough', measure):.4f})")
    return "; ".join(worse) if worse else "none"


def report(rows, best, out, pictures, fresh, load=None):
    shown = [m for m in ("rough", "blocks", "grabcut", "colour") if m in rows[0]]
    times = [m for m in ("blocks", "colour", "grabcut1", "grabcut5") if m in rows[0]]
    lines = ["# Colour fitting: quality", "",
             "Written by `scripts/quality.sh`.  The data set is made from the photographs that "
             "Debian's `python3-skimage` and `opencv-doc` ship: composites (an object cut from "
             "one photograph by a silhouette or a matte, over another; the truth is the "
             "compositing alpha at one half), lettering (rendered words filled from one "
             "photograph over another, and real photographs of words with their masks) and a "
             "real photograph with its matte.  Every scene gets rough masks of every kind "
             "(dilated, eroded, shifted, displaced along the normal by a smooth offset, "
             "polygonised) and size (2, 4, 8 and 12 px).", "",
             f"Every method sees the same crop: the rough mask's box grown by {MARGIN} px.  "
             "blocks is `BoundaryFitting` with the block fit's defaults in the tool (size 16, precise, YCbCr); "
             "colour is `ColourFitting` with its defaults on the same planes and nothing else; "
             f"GrabCut (OpenCV {cv2.__version__}) starts from the rough mask with the band "
             "matched to each error size (definite object inside the rough mask eroded by "
             "max(5, 2k), definite background outside it dilated by as much), its best case; "
             f"the goals compare with its better setting overall ({LABELS.get(best, best)}).", "",
             "IoU, boundary F-measure at 1 and 2 px (F@1, F@2) and the symmetric mean boundary "
             "distance in pixels (MBD; a result without boundary counts as the crop's larger "
             "side, which is what lifts some means far above the others).", ""]
    lines += goals(rows)
    lines.append(table(rows, shown, lambda r: "all", "Overall by all"))
    lines.append(table(rows, shown, lambda r: r["group"], "Results by group"))
    lines.append(table(rows, shown, lambda r: r["kind"], "Results by error kind"))
    lines.append(table(rows, shown, lambda r: f"{r['size']} px", "Results by error size"))
    lines.append(table(rows, shown, lambda r: f"{r['kind']} {r['size']} px",
                       "Results by kind and size"))
    lines += ["### Time", "",
              "Milliseconds per call on the crop (one core, in one warm process; the crops "
              "are up to 640 x 480)." + (
                  f"  The machine's load average over a minute was {load[0]:.1f} when the run "
                  f"began and {load[1]:.1f} when it ended: other work slows every method alike, "
                  "so the ratio to GrabCut measured in the same run is the figure to compare."
                  if load else ""), "",
              "| method | mean ms | largest crop's ms |", "|---|---:|---:|"]
    biggest = max(r["pixels"] for r in rows)
    for m in times:
        big = [r[m]["ms"] for r in rows if r["pixels"] == biggest]
        lines.append(f"| {LABELS[m]} | {mean(rows, m, 'ms'):.1f} | {np.mean(big):.1f} |")
    lines.append("")
    if fresh:
        lines += [f"A fresh process (loading the module, one call, the median of three) on "
                  f"the largest crop, {fresh['shape']}: colour {fresh['colour']:.1f} ms, GrabCut "
                  f"with one iteration {fresh['grabcut1']:.1f} ms (OpenCV imported before the "
                  "clock starts).", ""]
    if pictures:
        lines += ["### Pictures", "", "True boundary white, rough mask magenta, each method's "
                  "result green.", ""]
        lines += [f"![{p}]({p})" for p in pictures]
        lines.append("")
    with open(os.path.join(out, "quality.md"), "w") as f:
        f.write("\n".join(lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", required=True)
    parser.add_argument("--out", help="folder for quality.md and the pictures")
    parser.add_argument("--smoke", action="store_true", help="a few cases, a quick check")
    parser.add_argument("--methods", default=",".join(METHODS[1:]))
    parser.add_argument("--every", type=int, default=1, help="only every N-th case")
    parser.add_argument("--check", action="store_true",
                        help="fail unless the colour fit beats the rough masks on IoU and F@2")
    parser.add_argument("--detail", action="store_true", help="print figures by kind and size")
    parser.add_argument("--rows", help="write every case's figures to this JSON file")
    parser.add_argument("--reuse", help="take the methods not run from this JSON file of an "
                        "earlier run on the same cases")
    args = parser.parse_args()
    lib = methods.Library(args.library)
    wanted = set(args.methods.split(","))
    if args.smoke:
        cases = list(dataset.cases(limit=None, kinds=("dilated", "eroded"), sizes=(4,)))
        cases = [c for c in cases if c["scene"] in ("plant", "text1")]
    else:
        cases = list(dataset.cases())[::args.every]
    rows, pictures = [], []
    picture_cases = {("composite", "shape9", "normal", 8), ("lettering", "text2", "eroded", 4),
                     ("lettering", "word02", "dilated", 8), ("real", "plant", "polygon", 12)}
    start = time.time()
    load_start = os.getloadavg()[0]
    for case in cases:
        row, (image, truth, results) = run_case(lib, case, wanted)
        rows.append(row)
        key = (case["group"], case["scene"], case["kind"], case["size"])
        if args.out and key in picture_cases:
            name = f"quality-{case['scene']}-{case['kind']}{case['size']}.png"
            overlay(image, truth, results, [m for m in ("rough", "blocks", "grabcut1", "colour")
                                            if m in results], os.path.join(args.out, name))
            pictures.append(name)
    if args.reuse:
        with open(args.reuse) as f:
            earlier = json.load(f)
        for row, old in zip(rows, earlier):
            for m in METHODS:
                if m not in row and m in old:
                    row[m] = old[m]
    if args.rows:
        with open(args.rows, "w") as f:
            json.dump(rows, f)
    best = add_best_grabcut(rows)
    shown = [m for m in ("rough", "blocks", "grabcut", "colour") if m in rows[0]]
    if args.detail:
        for key in sorted({(r["kind"], r["size"]) for r in rows}):
            rs = [r for r in rows if (r["kind"], r["size"]) == key]
            print(f"{key[0]:8s} {key[1]:2d} " + "  ".join(
                f"{m} {mean(rs, m, 'iou'):.3f}/{mean(rs, m, 'f2'):.3f}" for m in shown))
    for group in ["all"] + sorted({r["group"] for r in rows}):
        rs = rows if group == "all" else [r for r in rows if r["group"] == group]
        print(f"{group:10s} " + "  ".join(
            f"{m}: IoU {mean(rs, m, 'iou'):.3f} F@2 {mean(rs, m, 'f2'):.3f}" for m in shown))
    worst = min(((mean([r for r in rows if (r['kind'], r['size']) == ks], "colour", "f2") -
                  mean([r for r in rows if (r['kind'], r['size']) == ks], "rough", "f2"), ks)
                 for ks in {(r["kind"], r["size"]) for r in rows}), default=None) \
        if "colour" in wanted else None
    if worst:
        print(f"colour against rough, worst kind and size by F@2: {worst[1]} {worst[0]:+.3f}")
    for m in ("blocks", "colour", "grabcut1", "grabcut5"):
        if m in wanted:
            print(f"{m}: {mean(rows, m, 'ms'):.1f} ms mean")
    print(f"{len(rows)} cases in {time.time() - start:.0f} s")
    fresh = None
    if args.out and "colour" in wanted and "grabcut1" in wanted:
        largest = max(cases, key=lambda c: int(np.prod([b - a for a, b in
                                                         zip(crop_box(c["rough"])[::2],
                                                             crop_box(c["rough"])[1::2])])))
        with tempfile.TemporaryDirectory() as folder:
            fresh = fresh_process_ms(args.library, largest, folder)
        y0, y1, x0, x1 = crop_box(largest["rough"])
        fresh["shape"] = f"{x1 - x0} x {y1 - y0}"
        print(f"fresh process on {fresh['shape']}: colour {fresh['colour']:.1f} ms, "
              f"grabcut1 {fresh['grabcut1']:.1f} ms")
    if args.out:
        report(rows, best, args.out, pictures, fresh, (load_start, os.getloadavg()[0]))
    if args.check:
        for key in ("iou", "f2"):
            if not mean(rows, "colour", key) > mean(rows, "rough", key):
                sys.exit(f"colour fit does not improve on the rough masks by {key}")
    return rows


if __name__ == "__main__":
    main()
