"""How each code block of README.md is run.

Every fenced block of the README needs one entry here, found by the block's
first line; a block without an entry fails the check, so a README change
cannot go untested.  An entry without a block is only named, so that an
entry can be added before its block.  The block's text is always
taken from the README itself, so what runs is exactly what a reader copies.

Fields of an entry:
  first    the block's first line, exactly as written
  lang     the fence's language (sh, python, cmake, c, ...)
  run      how the block is run:
             "setup"   shell commands run in the repository's root, in README
                       order, before any example; what they export (PATH...)
                       stays in force for the later blocks, as in a terminal
             "shell"   shell commands run in the work folder
             "python"  a Python program run in the work folder with the
                       README's virtual environment (~/zefo-env/bin/python)
             "file"    not run: written to `path` in the work folder, for the
                       blocks after it
             "skip"    not run; `why` says what checks it instead
  needs    input files the block reads, made by fixtures.py
  creates  files the block must write (removed before it runs)
  path     for "file": where the block's text goes
  why      for "skip": the reason

The work folder starts empty and HOME points at an empty folder beside it, so
~/.local and ~/zefo-env are the check's own; the first `python3` on the PATH
is a stand-in that fails, so no command may rely on it.

To add an example: write the block in the README, add its entry here, and if
it reads a new kind of file add a maker for it to FIXTURES in fixtures.py.
"""

EXAMPLES = [
    {
        "first": "scripts/demo.sh     # set up a fresh machine, build, and run the built-in demo (writes demo-output/)",
        "lang": "sh",
        "run": "skip",
        "why": "scripts/test.sh runs this check, and the demo's build and output are made below",
    },
    {
        "first": "zefo fit demo-output/image.png demo-output/rough-mask.png -o fitted.png --cutout object.png",
        "lang": "sh",
        "run": "shell",
        "needs": ["demo-output/", "photo.jpg", "rough.png", "poster.png", "lettering.png"],
        "creates": ["fitted.png", "object.png", "check.png"],
    },
    {
        "first": "zefo corners card.jpg card-marks.png -o card.png --overlay card-check.png",
        "lang": "sh",
        "run": "shell",
        "needs": ["card.jpg", "card-marks.png"],
        "creates": ["card.png", "card-check.png"],
    },
    {
        "first": "zefo corner card.jpg 45 40 --block 8",
        "lang": "sh",
        "run": "shell",
        "needs": ["card.jpg"],
    },
    {
        "first": "zefo track clip.mp4 --mask first.png -o clip-masks --mask-video clip-masks.mkv --overlay-video clip-check.mp4",
        "lang": "sh",
        "run": "shell",
        "needs": ["clip.mp4", "first.png", "shot/", "shot-first.png"],
        "creates": ["clip-masks.mkv", "clip-check.mp4", "shot-masks/frame003.png"],
    },
    {
        "first": "/* masks[i], planes[i]: the host's frames, all width x height */",
        "lang": "c",
        "run": "skip",
        "why": "a fragment of a host's frame loop; the library's tests call the workspace exports the same way",
    },
    {
        "first": "cmake -S . -B build -DCMAKE_BUILD_TYPE=Release",
        "lang": "sh",
        "run": "setup",
    },
    {
        "first": "cmake --install build --prefix ~/.local    # zefo in ~/.local/bin, the library in ~/.local/lib",
        "lang": "sh",
        "run": "setup",
    },
    {
        "first": "cmake_minimum_required(VERSION 3.20)",
        "lang": "cmake",
        "run": "file",
        "path": "myapp/CMakeLists.txt",
    },
    {
        "first": "#include <stdio.h>",
        "lang": "c",
        "run": "file",
        "path": "myapp/myapp.c",
    },
    {
        "first": 'cmake -S myapp -B myapp/build -DCMAKE_PREFIX_PATH="$HOME/.local"',
        "lang": "sh",
        "run": "shell",
        "creates": ["myapp/build/myapp"],
    },
    {
        "first": "export PKG_CONFIG_PATH=~/.local/lib/pkgconfig",
        "lang": "sh",
        "run": "shell",
        "creates": ["myapp/myapp"],
    },
    {
        "first": "/usr/bin/python3 -m venv --system-site-packages ~/zefo-env    # numpy, Dask, Pillow from Debian",
        "lang": "sh",
        "run": "setup",
    },
    {
        "first": "import numpy as np, zefo",
        "lang": "python",
        "run": "python",
        "needs": ["photo.jpg", "rough.png"],
        "creates": ["fitted.png"],
    },
    {
        "first": "from dask.distributed import Client, LocalCluster",
        "lang": "python",
        "run": "python",
        "needs": ["f0001.png", "m0001.png", "shots/", "a-first.png"],
    },
    {
        "first": "scripts/bench.sh    # installs Google Benchmark and OpenCV if missing, builds build-bench/, prints the table",
        "lang": "sh",
        "run": "skip",
        "why": "the benchmarks take minutes and measure, they do not check; scripts/bench.sh is run by hand",
    },
    {
        "first": "scripts/quality.sh  # builds the module, runs the quality benchmark, writes docs/quality.md",
        "lang": "sh",
        "run": "skip",
        "why": "the quality benchmark takes minutes and rewrites docs/; scripts/test-quality.sh runs a few of its cases",
    },
]
