#!/usr/bin/env python3
"""Checks the include structure of the library and the tool.

The library's folders are layers that call only downward: the exports in
src/api, the operations (src/boundary, src/corner and any new folder), then
src/mapping, src/matching and src/smoothing, src/imaging, and src/base at the
bottom, which includes nothing of the library's.  Only src/api includes the
public header, and nothing includes src/api.  None of src/, frontend/ and
tools/ may hold an include circle between its files (a header and its source
file count as one).

Usage: check_layers.py ROOT; prints every breach and exits 1 when there is one.
"""
import os
import re
import sys

# Lower numbers sit higher; a folder not listed here is an operation.
RANKS = {"api": 0, "mapping": 2, "matching": 3, "smoothing": 3, "imaging": 4, "base": 5}
OPERATION_RANK = 1
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def read_includes(root, folder):
    files = {}
    for directory, _, names in os.walk(os.path.join(root, folder)):
        for name in names:
            if name.endswith((".h", ".cpp")):
                path = os.path.relpath(os.path.join(directory, name), root)
                with open(os.path.join(root, path), encoding="utf-8") as f:
                    files[path.replace(os.sep, "/")] = INCLUDE.findall(f.read())
    return files


def resolve(include, source, files, folder):
    for candidate in (f"{folder}/{include}", f"{os.path.dirname(source)}/{include}"):
        if candidate in files:
            return candidate
    return None


def unit(path):
    return os.path.splitext(path)[0]


def find_circles(edges):
    circles, state, stack = [], {}, []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for target in sorted(edges.get(node, ())):
            if state.get(target) == "open":
                circles.append(stack[stack.index(target):] + [target])
            elif target not in state:
                visit(target)
        stack.pop()
        state[node] = "done"

    for node in sorted(edges):
        if node not in state:
            visit(node)
    return circles


def layer(path):
    folder = path.split("/")[1]
    return folder, RANKS.get(folder, OPERATION_RANK)


def check(root):
    problems = []
    for folder in ("src", "frontend", "tools"):
        files = read_includes(root, folder)
        edges = {}
        for source, includes in files.items():
            for include in includes:
                target = resolve(include, source, files, folder)
                if folder == "src":
                    problems += check_layer(source, include, target)
                if target is not None and unit(target) != unit(source):
                    edges.setdefault(unit(source), set()).add(unit(target))
        for circle in find_circles(edges):
            problems.append("include circle: " + " -> ".join(circle))
    return problems


def check_layer(source, include, target):
    name, rank = layer(source)
    if include == "zefo_obj.h":
        return [] if name == "api" else [f"{source}: only src/api includes the public header"]
    if target is None:
        return [f"{source}: includes {include}, which is not in src/"]
    target_name, target_rank = layer(target)
    if name == "base" and target_name != "base":
        return [f"{source}: src/base includes nothing above it, but includes {include}"]
    if target_rank < rank or (target_name == "api" and name != "api"):
        return [f"{source}: includes {include}, a layer above it"]
    return []


def main():
    problems = check(sys.argv[1] if len(sys.argv) > 1 else ".")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
