#!/usr/bin/env python3
"""Every export of the WebAssembly builds against the native library.

Makes random calls of every export (textured scenes with rough masks and
corner marks, odd sizes, boxes, block sizes and refused arguments), runs them
natively through ctypes and in node through each zefo*.js given, and compares
the statuses and every buffer byte for byte.

exports_match.py LIBRARY.so WORKDIR MODULE.js...
"""
import base64
import ctypes
import json
import os
import re
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
PHASES = 12


def scene(rng, width, height):
    """Three textured planes with an object, the object's mask and its corners."""
    ys, xs = np.mgrid[0:height, 0:width]
    cx, cy = rng.uniform(0.3, 0.7) * width, rng.uniform(0.3, 0.7) * height
    rx, ry = rng.uniform(0.15, 0.35) * width + 1, rng.uniform(0.15, 0.35) * height + 1
    if rng.random() < 0.5:
        inside = ((xs - cx) / rx) ** 2 + ((ys - cy) / ry) ** 2 <= 1
        corners = []
    else:
        angle = rng.uniform(0, np.pi / 2)
        u = (xs - cx) * np.cos(angle) + (ys - cy) * np.sin(angle)
        v = -(xs - cx) * np.sin(angle) + (ys - cy) * np.cos(angle)
        inside = (np.abs(u) <= rx) & (np.abs(v) <= ry)
        corners = [(cx + a * rx * np.cos(angle) - b * ry * np.sin(angle),
                    cy + a * rx * np.sin(angle) + b * ry * np.cos(angle))
                   for a, b in ((-1, -1), (1, -1), (1, 1), (-1, 1))]
    planes = []
    for _ in range(3):
        back, front = rng.integers(0, 256, 2)
        noise = rng.normal(0, rng.uniform(1, 30), (height, width))
        plane = np.where(inside, front, back) + noise
        planes.append(np.clip(plane, 0, 255).astype(np.uint8))
    return planes, inside, corners


def rough_mask(rng, inside):
    """The object mask shifted and grown or shrunk by a few pixels."""
    mask = np.roll(inside, (int(rng.integers(-4, 5)), int(rng.integers(-4, 5))), (0, 1))
    for _ in range(int(rng.integers(0, 4))):
        grown = mask.copy()
        grown[1:] |= mask[:-1]
        grown[:-1] |= mask[1:]
        grown[:, 1:] |= mask[:, :-1]
        grown[:, :-1] |= mask[:, 1:]
        mask = grown if rng.random() < 0.5 else mask & ~(grown & ~mask)
    value = 255 if rng.random() < 0.2 else 1
    return mask.astype(np.uint8) * value


def corner_marks(rng, width, height, corners):
    marks = np.zeros((height, width), np.uint8)
    points = list(corners) + [tuple(rng.uniform(0, [width, height])) for _ in range(int(rng.integers(0, 7)))]
    for x, y in points[:int(rng.integers(0, 11))]:
        x, y = int(x + rng.integers(-3, 4)), int(y + rng.integers(-3, 4))
        r = int(rng.integers(0, 3))
        marks[max(y - r, 0):max(y + r + 1, 0), max(x - r, 0):max(x + r + 1, 0)] = 1
    return marks


def raw(array):
    return {"bytes": base64.b64encode(np.ascontiguousarray(array).tobytes()).decode()}


def ints(*values):
    return raw(np.array(values, np.int32))


def planes_record(planes):
    return {"pointers": [raw(p) for p in planes]}


def size_of(rng):
    choice = rng.random()
    if choice < 0.08:
        return int(rng.integers(1, 4)), int(rng.integers(1, 40))
    if choice < 0.16:
        return int(rng.integers(1, 40)), int(rng.integers(1, 4))
    return int(rng.integers(4, 180)), int(rng.integers(4, 140))


def box_of(rng, width, height):
    choice = rng.random()
    if choice < 0.6:
        return (-1, -1), (-1, -1)
    if choice < 0.7:
        return (0, 0), (2**31 - 1, 2**31 - 1)
    x0, x1 = sorted(rng.integers(-2, width + 3, 2))
    y0, y1 = sorted(rng.integers(-2, height + 3, 2))
    return (int(x0), int(y0)), (int(x1), int(y1))


def boundary_calls(rng, count):
    calls = []
    sizes = [size_of(rng) for _ in range(count)] + [(640, 480), (333, 517)]
    for width, height in sizes:
        planes, inside, _ = scene(rng, width, height)
        top_left, bottom_right = box_of(rng, width, height)
        calls.append({"name": "BoundaryFitting", "args": [
            raw(rough_mask(rng, inside)), planes_record(planes), {"int": width}, {"int": height},
            ints(*top_left), ints(*bottom_right), {"int": int(rng.integers(-1, 5))},
            {"int": int(rng.integers(-1, 4))}]})
    planes, inside, _ = scene(rng, 8, 8)
    for width, height, mask in ((0, 8, raw(inside)), (8, -3, raw(inside)), (8, 8, {"null": True})):
        calls.append({"name": "BoundaryFitting", "args": [
            mask, planes_record(planes), {"int": width}, {"int": height}, ints(-1, -1),
            ints(-1, -1), {"int": 2}, {"int": 2}]})
    return calls


def colour_calls(rng, count):
    calls = []
    sizes = [size_of(rng) for _ in range(count)] + [(640, 480)]
    for width, height in sizes:
        planes, inside, _ = scene(rng, width, height)
        top_left, bottom_right = box_of(rng, width, height)
        choice = rng.random()
        if choice < 0.3:
            options = {"null": True}
        elif choice < 0.9:
            options = ints(int(rng.choice([0, 1, 3, 12, 1024])), int(rng.choice([0, 1, 4, 50, 1000])),
                           int(rng.integers(0, 9)))
        else:
            options = ints(int(rng.choice([-1, 1025])), 0, int(rng.choice([0, 9])))
        calls.append({"name": "ColourFitting", "args": [
            raw(rough_mask(rng, inside)), planes_record(planes), {"int": width}, {"int": height},
            ints(*top_left), ints(*bottom_right), options]})
    return calls


def corner_fitting_calls(rng, count):
    calls = []
    for width, height in [size_of(rng) for _ in range(count)] + [(640, 480)]:
        planes, _, corners = scene(rng, width, height)
        marks = corner_marks(rng, width, height, corners)
        calls.append({"name": "CornerFitting", "args": [
            raw(marks), planes_record(planes), {"int": width}, {"int": height}]})
        capacity = int(rng.choice([0, 2, 8, 8, -1]))
        corners_out = raw(np.full(max(2 * capacity, 0), -7, np.int32)) if capacity else {"null": True}
        calls.append({"name": "CornerFittingWithCorners", "args": [
            raw(marks), planes_record(planes), {"int": width}, {"int": height}, corners_out,
            {"int": capacity}, ints(-7)]})
    calls.append({"name": "CornerFitting", "args": [
        {"null": True}, planes_record(planes), {"int": width}, {"int": height}]})
    return calls


def phase_list(width, height, fill=0):
    size = (width // 2) * (height // 2)
    return {"pointers": [raw(np.full(size, fill, np.uint8)) for _ in range(PHASES)]}


def phase_set_calls(rng, count):
    calls = []
    for width, height in [size_of(rng) for _ in range(count)] + [(0, 5)]:
        planes, _, _ = scene(rng, max(width, 1), height)
        calls.append({"name": "BuildPhaseImageSet", "args": [
            planes_record(planes), {"int": width}, {"int": height}, phase_list(width, height, 7)]})
    return calls


def build_phases(library, planes, width, height):
    """The phase images as the native library builds them, for the corner queries."""
    q = (width // 2) * (height // 2)
    images = [ctypes.create_string_buffer(max(q, 1)) for _ in range(PHASES)]
    record = (ctypes.c_void_p * 3)(*[p.ctypes.data for p in planes])
    table = (ctypes.c_void_p * PHASES)(*[ctypes.addressof(i) for i in images])
    library.BuildPhaseImageSet(record, width, height, table)
    return [np.frombuffer(i.raw[:q], np.uint8) for i in images]


def corner_query_calls(rng, count, library):
    calls = []
    for _ in range(count):
        width, height = size_of(rng)
        planes, _, corners = scene(rng, width, height)
        phases = build_phases(library, planes, width, height)
        if corners and rng.random() < 0.7:
            x, y = corners[int(rng.integers(0, 4))]
            x, y = int(x + rng.integers(-4, 5)), int(y + rng.integers(-4, 5))
        else:
            x, y = int(rng.integers(-2, width + 2)), int(rng.integers(-2, height + 2))
        single = int(rng.choice([-1, 0, 1, 2]))
        others = [raw(planes[1]), raw(planes[2])]
        if single > 0 and rng.random() < 0.5:
            others = [{"null": True}, {"null": True}]
        common = [raw(planes[0]), *others, {"pointers": [raw(p) for p in phases]},
                  {"int": width}, {"int": height}, {"int": int(rng.integers(-1, 41))},
                  {"int": single}, {"int": int(rng.choice([0, 1, 3]))}]
        calls.append({"name": "GetCornerPosition", "args": [ints(x), ints(y), *common]})
        calls.append({"name": "GetCornerAdress", "args": [
            {"null": True}, {"null": True}, {"int": x}, {"int": y}, *common]})
    return calls


def workspace_calls(rng, count):
    """One workspace through frames of changing sizes, then destroyed; and the refusals."""
    calls = [{"name": "CreateFittingWorkspace", "args": [], "returns": "pointer", "keep": "workspace"}]
    for call in boundary_calls(rng, count)[:count]:
        calls.append({"name": "BoundaryFittingWithWorkspace",
                      "args": [{"handle": "workspace"}] + call["args"]})
    planes, inside, _ = scene(rng, 16, 16)
    calls.append({"name": "BoundaryFittingWithWorkspace", "args": [
        {"null": True}, raw(inside), planes_record(planes), {"int": 16}, {"int": 16},
        ints(-1, -1), ints(-1, -1), {"int": 2}, {"int": 2}]})
    calls.append({"name": "DestroyFittingWorkspace", "args": [{"handle": "workspace"}],
                  "returns": "void"})
    calls.append({"name": "DestroyFittingWorkspace", "args": [{"null": True}], "returns": "void"})
    return calls


def tracker_calls(rng, count):
    """A tracker through frames of an object that moves, then destroyed; and the refusals."""
    width, height = int(rng.integers(24, 120)), int(rng.integers(24, 100))
    planes, inside, _ = scene(rng, width, height)
    options = [{"null": True}, ints(0, 0, 0), ints(8, 3, -1), ints(65, 0, 0)]
    calls = []
    for name, option in zip(("first", "second", "third", "refused"), options):
        calls.append({"name": "TrackerCreate", "args": [
            {"out_handle": name}, planes_record(planes), {"int": width}, {"int": height},
            raw(rough_mask(rng, inside)), option]})
    calls.append({"name": "TrackerCreate", "args": [
        {"null": True}, planes_record(planes), {"int": width}, {"int": height},
        raw(inside.astype(np.uint8)), {"null": True}]})
    for step in range(count):
        shifted = [np.roll(p, (step % 3 - 1, step % 4), (0, 1)) for p in planes]
        for name in ("first", "second", "third"):
            calls.append({"name": "TrackerNext", "args": [
                {"handle": name}, planes_record(shifted), raw(np.zeros((height, width), np.uint8))]})
    calls.append({"name": "TrackerNext", "args": [
        {"null": True}, planes_record(planes), raw(np.zeros((height, width), np.uint8))]})
    for name in ("first", "second", "third"):
        calls.append({"name": "TrackerDestroy", "args": [{"handle": name}], "returns": "void"})
    calls.append({"name": "TrackerDestroy", "args": [{"null": True}], "returns": "void"})
    return calls


def header_exports():
    """The exports the public header declares, as the module's build reads them."""
    with open(os.path.join(HERE, "..", "..", "include", "zefo_obj.h")) as f:
        return set(re.findall(r"\nZEFO_API[^;(\n]*[ *]([A-Za-z_]\w*)\s*\(", f.read()))


def call_natively(library, call, handles):
    keep, outputs = [], []

    def place(argument):
        if "int" in argument:
            return ctypes.c_int(argument["int"])
        if "handle" in argument:
            return ctypes.c_void_p(handles[argument["handle"]])
        if "out_handle" in argument:
            slot = ctypes.c_void_p(1)
            keep.append(slot)
            outputs.append((slot, argument["out_handle"]))
            return ctypes.c_void_p(ctypes.addressof(slot))
        if "null" in argument:
            return ctypes.c_void_p(0)
        if "bytes" in argument:
            data = base64.b64decode(argument["bytes"])
            buffer = ctypes.create_string_buffer(data, max(len(data), 1))
            keep.append(buffer)
            outputs.append((buffer, len(data)))
            return ctypes.c_void_p(ctypes.addressof(buffer))
        table = (ctypes.c_void_p * max(len(argument["pointers"]), 1))(
            *[place(inner).value for inner in argument["pointers"]])
        keep.append(table)
        return ctypes.c_void_p(ctypes.addressof(table))

    values = [place(argument) for argument in call["args"]]
    function = getattr(library, call["name"])
    returns = call.get("returns")
    function.restype = ctypes.c_void_p if returns == "pointer" else None if returns == "void" else ctypes.c_int
    value = function(*values)
    if call.get("keep"):
        handles[call["keep"]] = value
    status = 0 if returns == "void" else int(bool(value)) if returns == "pointer" else value
    results = []
    for buffer, length in outputs:
        if isinstance(length, str):  # an address the call wrote, kept under that name
            handles[length] = buffer.value
            results.append(bytes([1 if buffer.value else 0]))
        else:
            results.append(buffer.raw[:length])
    return status, results


def describe(call):
    return call["name"] + "(" + ", ".join(
        str(a["int"]) if "int" in a else "null" if "null" in a else "..." for a in call["args"]) + ")"


def main():
    library_path, workdir, modules = sys.argv[1], sys.argv[2], sys.argv[3:]
    library = ctypes.CDLL(os.path.abspath(library_path))
    rng = np.random.default_rng(20261222)
    exports = header_exports()
    groups = [(["BoundaryFitting"], lambda: boundary_calls(rng, 150)),
              (["ColourFitting"], lambda: colour_calls(rng, 100)),
              (["CornerFitting", "CornerFittingWithCorners"], lambda: corner_fitting_calls(rng, 80)),
              (["BuildPhaseImageSet"], lambda: phase_set_calls(rng, 40)),
              (["GetCornerPosition", "GetCornerAdress"], lambda: corner_query_calls(rng, 150, library)),
              (["CreateFittingWorkspace"], lambda: workspace_calls(rng, 40)),
              (["TrackerCreate"], lambda: tracker_calls(rng, 12))]
    # Only the exports the header has; run_calls.mjs fails for any without calls.
    calls = [call for names, make in groups if set(names) <= exports for call in make()]
    os.makedirs(workdir, exist_ok=True)
    calls_path = os.path.join(workdir, "calls.json")
    with open(calls_path, "w") as f:
        json.dump(calls, f)
    handles = {}
    native = [call_natively(library, call, handles) for call in calls]
    failures = 0
    for module in modules:
        results_path = os.path.join(workdir, os.path.basename(module) + ".results.json")
        subprocess.run(["node", os.path.join(HERE, "run_calls.mjs"), module, calls_path,
                        results_path], check=True)
        with open(results_path) as f:
            results = json.load(f)
        for call, (status, buffers), result in zip(calls, native, results):
            theirs = [base64.b64decode(b) for b in result["bytes"]]
            if status != result["status"] or buffers != theirs:
                failures += 1
                if failures <= 10:
                    print(f"{os.path.basename(module)}: {describe(call)}: native status {status}, "
                          f"module status {result['status']}, buffers "
                          f"{'differ' if buffers != theirs else 'agree'}")
        print(f"{os.path.basename(module)}: {len(calls)} calls compared with the native library")
    if failures:
        print(f"{failures} calls differ")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
