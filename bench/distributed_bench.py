#!/usr/bin/env python3
"""Frames per second of zefo.distributed.fit_frames on a local cluster of 1,
4 and 8 single-threaded worker processes, with the masks sent back to the
client and with out_dir= (the workers write them and send back only their
paths).  Every figure is a warm run: the cluster is started, given one round
of frames to load its modules, and then timed.

    PYTHONPATH=build/python python3 bench/distributed_bench.py [--frames 48]
"""
import argparse
import logging
import os
import tempfile
import time

import numpy as np
from dask import distributed
from PIL import Image

from zefo.distributed import fit_frames


def make_frames(folder, count, height, width):
    """Textured frames with a rough ellipse mask each, as PNG files."""
    rng = np.random.default_rng(0)
    yy, xx = np.mgrid[0:height, 0:width]
    frames, masks = [], []
    for k in range(count):
        truth = ((yy - height / 2) / (height / 3)) ** 2 + ((xx - width / 2 - 4 * k) / (width / 4)) ** 2 < 1
        image = rng.integers(0, 60, (height, width, 3), dtype=np.uint8) + np.where(truth, 150, 40)[..., None].astype(np.uint8)
        rough = ((yy - height / 2) / (height / 3 + 6)) ** 2 + ((xx - width / 2) / (width / 4 - 6)) ** 2 < 1
        frames.append(os.path.join(folder, f"frame{k:04d}.png"))
        masks.append(os.path.join(folder, f"mask{k:04d}.png"))
        Image.fromarray(image).save(frames[-1], compress_level=1)
        Image.fromarray(rough.astype(np.uint8) * 255).save(masks[-1], compress_level=1)
    return frames, masks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--frames", type=int, default=48)
    parser.add_argument("--width", type=int, default=1920)
    parser.add_argument("--height", type=int, default=1080)
    parser.add_argument("--workers", type=int, nargs="+", default=[1, 4, 8])
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        frames, masks = make_frames(folder, args.frames, args.height, args.width)
        print(f"{args.frames} frames of {args.width} x {args.height}, frames per second (warm)")
        print("| workers | masks returned | out_dir= |")
        print("|---|---|---|")
        for workers in args.workers:
            with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                          dashboard_address=None, silence_logs=logging.ERROR) as cluster, \
                    distributed.Client(cluster) as client:
                fit_frames(client, frames[:workers], masks[:workers])
                rates = []
                for out_dir in (None, os.path.join(folder, f"out{workers}")):
                    start = time.perf_counter()
                    fit_frames(client, frames, masks, out_dir=out_dir)
                    rates.append(args.frames / (time.perf_counter() - start))
            print(f"| {workers} | {rates[0]:.1f} | {rates[1]:.1f} |")


if __name__ == "__main__":
    main()
