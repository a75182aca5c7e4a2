"""A failed allocation raises MemoryError and leaves the output as it was.

Each case runs in a child interpreter whose address space is capped just
above what it uses before the call, so that the working images cannot be
allocated there."""

import os
import subprocess
import sys
import textwrap

import pytest

CHILD = textwrap.dedent("""
    import resource, sys
    import numpy as np
    import zefo

    size = 1500
    rng = np.random.default_rng(0)
    image = rng.integers(0, 256, (size, size, 3), dtype=np.uint8)
    planes = tuple(np.ascontiguousarray(image[:, :, k]) for k in range(3))
    mask = np.zeros((size, size), np.uint8)
    mask[2:-2, 2:-2] = 1
    out = np.full((size, size), 9, np.uint8)
    calls = {
        "fit-in-the-library": lambda: zefo.fit(planes, mask, mode="precise", out=out),
        "fit-copying-interleaved-planes": lambda: zefo.fit(image, mask, mode="precise", out=out),
        "fit-corners": lambda: zefo.fit_corners(planes, mask),
        "refine-corner": lambda: zefo.refine_corner(planes, 100, 100),
    }
    call = calls[sys.argv[1]]
    with open("/proc/self/status") as status:
        used = next(int(line.split()[1]) for line in status if line.startswith("VmSize:")) * 1024
    resource.setrlimit(resource.RLIMIT_AS, (used + (4 << 20), resource.RLIM_INFINITY))
    try:
        call()
    except MemoryError as error:
        kept = sys.argv[1] != "fit-in-the-library" or bool((out == mask).all())
        print("MemoryError", kept, error)
    else:
        print("no error")
""")


@pytest.mark.skipif(not os.path.exists("/proc/self/status"), reason="needs /proc to measure the address space")
@pytest.mark.parametrize("case", ["fit-in-the-library", "fit-copying-interleaved-planes", "fit-corners",
                                  "refine-corner"])
def test_failed_allocation_raises_memory_error(case):
    child = subprocess.run([sys.executable, "-c", CHILD, case], capture_output=True, text=True, timeout=120)
    assert child.returncode == 0, child.stderr
    assert child.stdout.startswith("MemoryError True"), child.stdout + child.stderr


def test_an_image_too_large_for_corner_fitting_is_refused_before_copying():
    # 46340 x 46340 fits in 2**31 pixels but not with the corner fitting's
    # margins; the broadcast arrays cost nothing until they are copied.
    import tracemalloc

    import numpy as np
    import zefo

    side = 46340
    image = np.broadcast_to(np.uint8(7), (side, side))
    marks = np.broadcast_to(np.uint8(1), (side, side))
    tracemalloc.start()
    try:
        with pytest.raises(ValueError, match="too large for corner fitting"):
            zefo.fit_corners(image, marks)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert peak < 16 << 20
