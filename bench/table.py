#!/usr/bin/env python3
"""Prints the benchmark results as the Markdown tables of
docs/performance.md: the goals with their figures, the fresh-process cases
(one JSON line each, from zefo_host_bench) and the warm-loop benchmarks
(Google Benchmark JSON, medians of the repetitions).

    table.py [--warm bench.json] [--host host.jsonl]
"""
import argparse
import json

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
        # Processor time of the benchmark's thread: on a shared machine the
        # elapsed time also counts the moments other work held the core.
        b["ms"] = b["cpu_time"] * UNIT_TO_MS[b.get("time_unit", "ns")]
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


def load_host(path):
    cases = []
    with open(path) as f:
        for line in f:
            if line.strip():
                cases.append(json.loads(line))
    return cases


def host_find(cases, case, **args):
    for c in cases:
        if c["case"] == case and all(c.get(k) == v for k, v in args.items()):
            return c
    return None


def value_ms(v):
    return "–" if v is None else (f"{v:.3f}" if v < 1 else f"{v:.2f}")


def print_goals(cases, runs):
    """One row per goal: the fresh-process figures of the stateless export
    and of the workspace form, the warm-loop figure, and whether the real
    host's figure meets the goal (the stateless one, else the workspace's)."""
    def fit(w, h, ow, oh, mode, workspace=0):
        c = host_find(cases, "fit", w=w, h=h, ow=ow, oh=oh, sizeCode=3, mode=mode, workspace=workspace)
        return None if c is None else c["ms"]

    def warm_fit(w, h, ow, oh, mode):
        b = find(runs, "BM_BoundaryFittingScene", w=w, h=h, ow=ow, oh=oh, mode=mode)
        return None if b is None else b["ms"]

    def corner(w, h):
        c = host_find(cases, "corner", w=w, h=h)
        return None if c is None else c["ms"]

    def warm_corner(w, h):
        b = find(runs, "BM_CornerFitting", w=w, h=h, simd=2)
        return None if b is None else b["ms"]

    def quotient(a, b):
        return None if a is None or b is None or b == 0 else a / b

    def verdict(v, vw, ok):
        if v is None and vw is None:
            return "–"
        if v is not None and ok(v):
            return "met"
        return "met with a workspace" if vw is not None and ok(vw) else "not met"

    def times(x):
        return "–" if x is None else f"{x:.1f}x"

    rows = []
    for mode, goal in ((0, 1.5), (1, 2.0), (2, 3.5)):
        v, vw = fit(1920, 1080, 1920, 1080, mode), fit(1920, 1080, 1920, 1080, mode, 1)
        rows.append((f"1920 x 1080, sizeCode 3, mode {mode}: at most {goal} ms", value_ms(v), value_ms(vw),
                     value_ms(warm_fit(1920, 1080, 1920, 1080, mode)), verdict(v, vw, lambda x, g=goal: x <= g)))
    for mode in range(3):
        v = quotient(fit(7680, 4320, 1920, 1080, mode), fit(1920, 1080, 1920, 1080, mode))
        vw = quotient(fit(7680, 4320, 1920, 1080, mode, 1), fit(1920, 1080, 1920, 1080, mode, 1))
        w = quotient(warm_fit(7680, 4320, 1920, 1080, mode), warm_fit(1920, 1080, 1920, 1080, mode))
        rows.append((f"8K, compact object, mode {mode}: at most 4x the 1080p scene", times(v), times(vw), times(w),
                     verdict(v, vw, lambda x: x <= 4.0)))
    for mode in range(3):
        v = quotient(fit(7680, 4320, 7680, 4320, mode), fit(7680, 4320, 1920, 1080, mode))
        vw = quotient(fit(7680, 4320, 7680, 4320, mode, 1), fit(7680, 4320, 1920, 1080, mode, 1))
        w = quotient(warm_fit(7680, 4320, 7680, 4320, mode), warm_fit(7680, 4320, 1920, 1080, mode))
        rows.append((f"8K, boundary 4x longer, mode {mode}: about 4x the compact object", times(v), times(vw),
                     times(w), verdict(v, vw, lambda x: 3.0 <= x <= 5.0)))
    for (w, h), goal in (((1920, 1080), 0.3), ((7680, 4320), 1.0)):
        v = corner(w, h)
        rows.append((f"CornerFitting, four marks, {w} x {h}: at most {goal} ms", value_ms(v), "–",
                     value_ms(warm_corner(w, h)), verdict(v, None, lambda x, g=goal: x <= g)))

    def scaling(workspace):
        one = host_find(cases, "threads", threads=1, workspace=workspace)
        many = host_find(cases, "threads", threads=14, workspace=workspace)
        if one is None or many is None:
            return None, "–"
        v = many["fps"] / one["fps"]
        return v, (f"{v:.2f}x ({many['fps']:.0f} against {one['fps']:.0f} frames/s; load average "
                   f"{one['load']:.1f} before)")

    v, text = scaling(0)
    vw, textw = scaling(1)
    rows.append(("14 threads at least 10x one thread's frames per second (1080p, sizeCode 3, mode 1)", text, textw,
                 "–", verdict(v, vw, lambda x: x >= 10.0)))
    print("### Against the goals\n")
    print("| goal | fresh process | fresh process, workspace | warm loop | |")
    print("|---|---|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    print()


def print_host(cases):
    print("### Fresh process, default heap\n")
    print("| case | frame | object | sizeCode | mode | workspace | first call | repeated calls | elapsed "
          "| page faults per call | peak MB | load average |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for c in cases:
        if c["case"] in ("threads", "ceiling"):
            continue
        obj = f"{c['ow']} x {c['oh']}" if "ow" in c else "four marks"
        print(f"| {'BoundaryFitting' if c['case'] == 'fit' else 'CornerFitting'} | {c['w']} x {c['h']} | {obj} | "
              f"{c.get('sizeCode', '–')} | {c.get('mode', '–')} | {'yes' if c.get('workspace') else 'no'} | "
              f"{value_ms(c.get('first_cpu_ms', c['first_ms']))} | "
              f"{value_ms(c['ms'])} | {value_ms(c.get('wall_ms'))} | {c['faults_per_call']:.0f} | {c['peak_bytes'] / 1e6:.1f} | {c['load']:.1f} |")
    threads = [c for c in cases if c["case"] == "threads"]
    if threads:
        print("\n| threads | frame | sizeCode | mode | workspace | frames per second | per thread "
              "| page faults per call | load average before |")
        print("|---|---|---|---|---|---|---|---|---|")
        for c in threads:
            print(f"| {c['threads']} | {c['w']} x {c['h']} | {c['sizeCode']} | {c['mode']} | "
                  f"{'yes' if c.get('workspace') else 'no'} | {c['fps']:.0f} | "
                  f"{c['fps'] / c['threads']:.0f} | {c['faults_per_call']:.0f} | {c['load']:.1f} |")
    ceilings = {c["threads"]: c for c in cases if c["case"] == "ceiling"}
    if len(ceilings) >= 2:
        one, many = ceilings[min(ceilings)], ceilings[max(ceilings)]
        print(f"\nThe machine's own ceiling from {one['threads']} to {many['threads']} threads: a loop on "
              f"registers alone scales {many['compute_msteps'] / one['compute_msteps']:.1f}x, a loop streaming "
              f"through memory {many['stream_gbps'] / one['stream_gbps']:.1f}x ({one['stream_gbps']:.1f} to "
              f"{many['stream_gbps']:.1f} GB/s; load average {one['load']:.1f} before).")
    print()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--warm")
    parser.add_argument("--host")
    options = parser.parse_args()
    context, runs = load(options.warm) if options.warm else ({}, {})
    cases = load_host(options.host) if options.host else []
    print_goals(cases, runs)
    if cases:
        print_host(cases)
    if not runs:
        return
    print("### Warm loop\n")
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

    print("\n### BoundaryFitting by scene, sizeCode 3\n")
    print("| frame | object | mode | SIMD | peak MB |")
    print("|---|---|---|---|---|")
    for key, b in sorted(runs.items()):
        if key[0] != "BM_BoundaryFittingScene":
            continue
        a = dict(key[1])
        print(f"| {a['w']} x {a['h']} | {a['ow']} x {a['oh']} | {a['mode']} | {ms(b)} | "
              f"{b['peak_bytes'] / 1e6:.1f} |")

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
    families = ["BM_BlockCost", "BM_SearchCandidates", "BM_BuildPhaseImages", "BM_BuildMaskPhases", "BM_ExtractBoundaryBlocks",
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
