#!/usr/bin/env python3
"""Prints the benchmark results (Google Benchmark JSON) as the Markdown
tables of docs/performance.md: medians of the repetitions."""
import json
import sys

UNIT_TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def load(path):
    with open(path) as f:
        data = json.load(f)
    runs = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name", "median") != "median":
            continue
        name = b.get("run_name", b["name"])
        family, *parts = name.split("/")
        args = {}
        for part in parts:
            if ":" in part:
                key, value = part.split(":", 1)
                if key == "iterations":
                    continue
                args[key] = int(value) if value.lstrip("-").isdigit() else value
        b["ms"] = b["real_time"] * UNIT_TO_MS[b.get("time_unit", "ns")]
        runs[(family, tuple(sorted(args.items())))] = b
    return data.get("context", {}), runs


def find(runs, family, **args):
    return runs.get((family, tuple(sorted(args.items()))))


def ms(b):
    return "–" if b is None else (f"{b['ms']:.3f}" if b["ms"] < 1 else f"{b['ms']:.2f}")


def ratio(slow, fast):
    return "–" if slow is None or fast is None else f"{slow['ms'] / fast['ms']:.1f}x"


def frames(runs, family):
    return sorted({(dict(k[1])["w"], dict(k[1])["h"]) for k in runs if k[0] == family})


def main():
    context, runs = load(sys.argv[1])
    print(f"Machine: {context.get('num_cpus', '?')} CPUs visible, "
          f"{context.get('mhz_per_cpu', '?')} MHz; peers: {context.get('peers', '?')}; "
          f"widest SIMD: {context.get('widest_simd', '?')}. Times are medians in ms.\n")

    floors = {(w, h): find(runs, "BM_ReadPlanes", w=w, h=h) for w, h in frames(runs, "BM_ReadPlanes")}
    if floors:
        print("Floor, reading the three planes once: " +
              ", ".join(f"{w} x {h}: {ms(b)} ms" for (w, h), b in floors.items()) + "\n")
    print("### BoundaryFitting\n")
    print("| frame | sizeCode | mode | SIMD | x floor | plain | speed-up | peak MB | bytes per canvas pixel "
          "| page faults per call |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for w, h in frames(runs, "BM_BoundaryFitting"):
        for size_code in range(4):
            for mode in range(3):
                fast = find(runs, "BM_BoundaryFitting", w=w, h=h, sizeCode=size_code, mode=mode, simd=2)
                if fast is None:
                    continue
                plain = find(runs, "BM_BoundaryFitting", w=w, h=h, sizeCode=size_code, mode=mode, simd=0)
                print(f"| {w} x {h} | {size_code} | {mode} | {ms(fast)} | {ratio(fast, floors.get((w, h)))} | "
                      f"{ms(plain)} | {ratio(plain, fast)} | "
                      f"{fast['peak_bytes'] / 1e6:.2f} | {fast['bytes_per_px']:.2f} | "
                      f"{fast.get('faults_per_call', 0):.0f} |")

    print("\n### CornerFitting (four marks)\n")
    print("| frame | SIMD | plain | speed-up | peak MB | bytes per canvas pixel |")
    print("|---|---|---|---|---|---|")
    for w, h in frames(runs, "BM_CornerFitting"):
        fast = find(runs, "BM_CornerFitting", w=w, h=h, simd=2)
        plain = find(runs, "BM_CornerFitting", w=w, h=h, simd=0)
        if fast is not None:
            print(f"| {w} x {h} | {ms(fast)} | {ms(plain)} | {ratio(plain, fast)} | "
                  f"{fast['peak_bytes'] / 1e6:.2f} | {fast['bytes_per_px']:.2f} |")

    print("\n### Peers on the same inputs\n")
    print("| task | frame | input | Zefo_obj SIMD | Zefo_obj plain | OpenCV | OpenCV / SIMD |")
    print("|---|---|---|---|---|---|---|")
    masks = {0: "object mask", 1: "200 small blobs"}
    for w, h in frames(runs, "BM_OpenMask"):
        for kind in (0, 1):
            fast = find(runs, "BM_OpenMask", w=w, h=h, mask=kind, simd=2)
            plain = find(runs, "BM_OpenMask", w=w, h=h, mask=kind, simd=0)
            peer = find(runs, "BM_CvMorphologyOpen", w=w, h=h, mask=kind)
            print(f"| opening 5 x 5 (OpenMask / morphologyEx) | {w} x {h} | {masks[kind]} | {ms(fast)} | "
                  f"{ms(plain)} | {ms(peer)} | {ratio(peer, fast)} |")
    for w, h in frames(runs, "BM_LabelRegions"):
        for kind in (0, 1):
            fast = find(runs, "BM_LabelRegions", w=w, h=h, mask=kind, simd=2)
            plain = find(runs, "BM_LabelRegions", w=w, h=h, mask=kind, simd=0)
            peer = find(runs, "BM_CvConnectedComponents", w=w, h=h, mask=kind)
            print(f"| labelling, 8-connected (LabelRegions / connectedComponents) | {w} x {h} | {masks[kind]} | "
                  f"{ms(fast)} | {ms(plain)} | {ms(peer)} | {ratio(peer, fast)} |")
    for w, h in frames(runs, "BM_GetCornerPosition"):
        peer = find(runs, "BM_CvCornerSubPix", w=w, h=h)
        for phases, what in ((0, "4 corners, phase images ready"), (1, "4 corners + BuildPhaseImageSet")):
            fast = find(runs, "BM_GetCornerPosition", w=w, h=h, phases=phases, simd=2)
            plain = find(runs, "BM_GetCornerPosition", w=w, h=h, phases=phases, simd=0)
            print(f"| corners (GetCornerPosition / cornerSubPix) | {w} x {h} | {what} | {ms(fast)} | "
                  f"{ms(plain)} | {ms(peer)} | {ratio(peer, fast)} |")
    for w, h in frames(runs, "BM_BoundaryFitting"):
        peer = find(runs, "BM_CvGrabCut", w=w, h=h)
        for mode in range(3):
            fast = find(runs, "BM_BoundaryFitting", w=w, h=h, sizeCode=3, mode=mode, simd=2)
            plain = find(runs, "BM_BoundaryFitting", w=w, h=h, sizeCode=3, mode=mode, simd=0)
            print(f"| segmentation from the rough mask (BoundaryFitting / grabCut, 1 iteration) | {w} x {h} | "
                  f"sizeCode 3, mode {mode} | {ms(fast)} | {ms(plain)} | {ms(peer)} | {ratio(peer, fast)} |")

    print("\n### Hot routines, 1920 x 1080\n")
    print("| routine | arguments | plain | SSE2 | widest | plain / widest |")
    print("|---|---|---|---|---|---|")
    families = ["BM_BlockCost", "BM_BuildPhaseImages", "BM_BuildMaskPhases", "BM_ExtractBoundaryBlocks",
                "BM_MapBlockMasks", "BM_FindMaskBox", "BM_HalveMask"]
    for family in families:
        keys = sorted({tuple((k, v) for k, v in key[1] if k != "simd") for key in runs if key[0] == family})
        for args in keys:
            got = {c: find(runs, family, **dict(args), simd=c) for c in (0, 1, 2)}
            best = got[2] if got[2] is not None else got[1]
            text = ", ".join(f"{k} {v}" for k, v in args) or "–"
            print(f"| {family[3:]} | {text} | {ms(got[0])} | {ms(got[1])} | {ms(got[2])} | {ratio(got[0], best)} |")
    for family in ["BM_AddEdgeMargins"]:
        for key, b in sorted(runs.items()):
            if key[0] != family:
                continue
            text = ", ".join(f"{k} {v}" for k, v in key[1]) or "–"
            print(f"| {family[3:]} (plain, no flag) | {text} | {ms(b)} | – | – | – |")


if __name__ == "__main__":
    main()
