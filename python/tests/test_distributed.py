"""fit_frames and track_videos on a local cluster of two worker processes."""

import logging
import os
import signal
from pathlib import Path

import numpy as np
import pytest

import zefo
from conftest import Scene, ellipse, make_video, render

distributed = pytest.importorskip("dask.distributed")
Image = pytest.importorskip("PIL.Image")

from zefo.distributed import fit_frames, load_image, load_mask, track_videos  # noqa: E402

OPTIONS = dict(size=16, mode="precise")
# track_videos with the fit of each frame from the previous frame's mask.
BLOCKS = dict(method="blocks", **OPTIONS)


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                       dashboard_address=None, silence_logs=logging.ERROR)
    with cluster, distributed.Client(cluster) as connected:
        yield connected


def save(array, path):
    Image.fromarray(array).save(path)
    return str(path)


@pytest.fixture(scope="module")
def frames(tmp_path_factory):
    """Eight frames with their rough masks, as files and as arrays."""
    folder = tmp_path_factory.mktemp("frames")
    scenes = [Scene(200 + k) for k in range(8)]
    items = []
    for k, scene in enumerate(scenes):
        suffix = "jpg" if k == 2 else "png"
        frame = save(scene.image, folder / f"frame{k}.{suffix}")
        mask = save(scene.rough * 255, folder / f"mask{k}.png")
        items.append((frame, mask, scene))
    return items


def moving_object(seed, count, height=72, width=88):
    """A textured ellipse that moves a few pixels per frame."""
    frames = []
    for t in range(count):
        truth = ellipse(height, width, 38 + 3 * t, 34 + t, 20, 15)
        frames.append(render(truth, seed))
    return frames, ellipse(height, width, 40, 35, 23, 13)


def serial_track(frames, first_mask):
    masks, mask = [], first_mask
    for frame in frames:
        mask = zefo.fit(frame, mask, **BLOCKS)
        masks.append(mask)
    return masks


def test_fit_frames_gives_the_serial_masks(client, frames):
    # Paths are read on the workers; arrays are sent along.
    frame_items = [path if k % 3 else scene.image for k, (path, _, scene) in enumerate(frames)]
    mask_items = [path if k % 2 else scene.rough for k, (_, path, scene) in enumerate(frames)]
    expected = [zefo.fit(load_image(frame), load_mask(mask), **OPTIONS) for frame, mask, _ in frames]
    results = fit_frames(client, frame_items, mask_items, **OPTIONS)
    assert len(results) == len(expected)
    for result, reference in zip(results, expected):
        np.testing.assert_array_equal(result, reference)


def test_track_videos_gives_the_serial_tracks(client, tmp_path):
    listed, listed_mask = moving_object(1, 4)
    stacked, stacked_mask = moving_object(2, 3)
    folder = tmp_path / "video"
    folder.mkdir()
    for t, frame in enumerate(listed):
        save(frame, folder / f"{t:04d}.png")
    videos = [sorted(str(p) for p in folder.iterdir()), np.stack(stacked), str(folder)]
    first_masks = [save(listed_mask * 255, tmp_path / "first.png"), stacked_mask, listed_mask.astype(bool)]
    expected = [serial_track(listed, listed_mask), serial_track(stacked, stacked_mask),
                serial_track(listed, listed_mask)]
    results = track_videos(client, videos, first_masks, **BLOCKS)
    assert [len(track) for track in results] == [4, 3, 4]
    for track, reference in zip(results, expected):
        for result, mask in zip(track, reference):
            np.testing.assert_array_equal(result, mask)


def test_track_videos_reads_video_files_on_the_workers(client, tmp_path):
    frames, first = moving_object(3, 6, 96, 128)
    video = make_video(frames, tmp_path)
    expected = zefo.track(frames, first)
    (result,) = track_videos(client, [video], [first])
    assert len(result) == len(expected)
    for mask, reference in zip(result, expected):
        np.testing.assert_array_equal(mask, reference)


def killing_loader(victim, marker):
    """Loads frames; the first attempt at the victim frame kills its worker."""

    def load(path):
        if os.path.basename(path) == victim and not os.path.exists(marker):
            Path(marker).touch()
            os.kill(os.getpid(), signal.SIGKILL)
        return load_image(path)

    return load


@pytest.mark.parametrize("operation", ["fit_frames", "track_videos"])
def test_a_worker_dying_mid_run_loses_no_frames(client, frames, tmp_path, operation):
    marker = tmp_path / "killed"
    paths = [frame for frame, _, _ in frames]
    masks = [mask for _, mask, _ in frames]
    loader = killing_loader(os.path.basename(paths[3]), str(marker))
    if operation == "fit_frames":
        expected = [zefo.fit(load_image(p), load_mask(m), **OPTIONS) for p, m in zip(paths, masks)]
        results = fit_frames(client, paths, masks, loader=loader, **OPTIONS)
    else:
        videos = [paths[:4], paths[4:]]
        expected = serial_track([load_image(p) for p in paths[:4]], load_mask(masks[0]))
        expected += serial_track([load_image(p) for p in paths[4:]], load_mask(masks[4]))
        results = [mask for track in track_videos(client, videos, [masks[0], masks[4]], loader=loader, **BLOCKS)
                   for mask in track]
    assert marker.exists()  # the worker was killed once, on the first attempt
    assert len(results) == len(expected)
    for result, reference in zip(results, expected):
        np.testing.assert_array_equal(result, reference)
    client.wait_for_workers(2)


BAD_REQUESTS = {
    "fit-frames-size": (lambda c, f, m: fit_frames(c, f, m, size=5), ValueError),
    "fit-frames-unknown-option": (lambda c, f, m: fit_frames(c, f, m, colour="red"), TypeError),
    "fit-frames-lengths-differ": (lambda c, f, m: fit_frames(c, f, m[:-1]), ValueError),
    "fit-frames-one-path": (lambda c, f, m: fit_frames(c, f[0], m[0]), TypeError),
    "fit-frames-item-type": (lambda c, f, m: fit_frames(c, f, [1] * len(f)), TypeError),
    "fit-frames-retries": (lambda c, f, m: fit_frames(c, f, m, retries=-1), ValueError),
    "fit-frames-errors": (lambda c, f, m: fit_frames(c, f, m, errors="ignore"), ValueError),
    "fit-frames-out-dir": (lambda c, f, m: fit_frames(c, f, m, out_dir=3), TypeError),
    "track-lengths-differ": (lambda c, f, m: track_videos(c, [f], m), ValueError),
    "track-mode": (lambda c, f, m: track_videos(c, [f], [m[0]], method="blocks", mode="slow"), ValueError),
    "track-option-of-the-other-method": (lambda c, f, m: track_videos(c, [f], [m[0]], size=8), TypeError),
    "track-method": (lambda c, f, m: track_videos(c, [f], [m[0]], method="guess"), ValueError),
    "track-video-array-shape": (lambda c, f, m: track_videos(c, [np.zeros((4, 4), np.uint8)], [m[0]]), ValueError),
}


@pytest.mark.parametrize("call, error", BAD_REQUESTS.values(), ids=BAD_REQUESTS.keys())
def test_bad_requests_fail_before_anything_is_sent(frames, call, error):
    # No cluster is needed: the checks run on the client first.
    paths = [frame for frame, _, _ in frames]
    masks = [mask for _, mask, _ in frames]
    with pytest.raises(error):
        call(None, paths, masks)


def _palette_with_transparency(path):
    picture = Image.fromarray(np.array([[0, 1, 2, 1]], np.uint8), mode="P")
    picture.putpalette([9, 9, 9, 0, 0, 0, 200, 10, 10])
    picture.info["transparency"] = bytes([255, 0, 255])  # index 1 transparent
    picture.save(path, transparency=bytes([255, 0, 255]))


def _write(array, mode=None):
    return lambda path: Image.fromarray(array, mode=mode).save(path)


# name, how the file is written, load_image's result (None: not an image
# test), load_mask's result.
LOADER_CASES = {
    "grey": (_write(np.array([[0, 7, 255, 0]], np.uint8)), [[0, 7, 255, 0]], [[0, 1, 1, 0]]),
    "grey-16-bit-rounded": (_write(np.array([[0, 32768, 65535, 65407]], np.uint16)),
                            [[0, 128, 255, 255]], [[0, 1, 1, 1]]),
    "bilevel": (_write(np.array([[0, 1, 1, 0]], bool)), [[0, 255, 255, 0]], [[0, 1, 1, 0]]),
    "rgb": (_write(np.array([[[0, 0, 0], [0, 0, 3], [9, 8, 7], [0, 4, 0]]], np.uint8)),
            [[[0, 0, 0], [0, 0, 3], [9, 8, 7], [0, 4, 0]]], [[0, 1, 1, 1]]),
    "rgba-alpha-decides": (_write(np.array([[[5, 5, 5, 0], [0, 0, 0, 9], [1, 2, 3, 255], [0, 0, 0, 0]]],
                                           np.uint8)),
                           [[[5, 5, 5], [0, 0, 0], [1, 2, 3], [0, 0, 0]]], [[0, 1, 1, 0]]),
    "rgba-opaque-colour-decides": (_write(np.array([[[5, 0, 0, 255], [0, 0, 0, 255], [0, 0, 1, 255],
                                                     [0, 0, 0, 255]]], np.uint8)),
                                   None, [[1, 0, 1, 0]]),
    "grey-alpha": (_write(np.array([[[9, 0], [0, 200], [9, 255], [0, 0]]], np.uint8), mode="LA"),
                   [[9, 0, 9, 0]], [[0, 1, 1, 0]]),
    "palette-transparency": (_palette_with_transparency, [[[9, 9, 9], [0, 0, 0], [200, 10, 10], [0, 0, 0]]],
                             [[1, 0, 1, 0]]),
}


@pytest.mark.parametrize("write, image, mask", LOADER_CASES.values(), ids=LOADER_CASES.keys())
def test_loaders_read_files_as_the_command_line_tool_does(tmp_path, write, image, mask):
    path = str(tmp_path / "file.png")
    write(path)
    if image is not None:
        loaded = load_image(path)
        assert loaded.dtype == np.uint8
        np.testing.assert_array_equal(loaded, np.array(image, np.uint8))
    np.testing.assert_array_equal(load_mask(path), np.array(mask, bool))


def counting_loader(log):
    """load_image that notes every path it is asked for."""

    def load(path):
        with open(log, "a") as notes:
            notes.write(os.path.basename(path) + "\n")
        return load_image(path)

    return load


def test_an_error_policy_keeps_the_other_frames_and_retries_nothing(client, frames, tmp_path):
    paths = [frame for frame, _, _ in frames]
    masks = [mask for _, mask, _ in frames]
    missing = str(tmp_path / "missing.png")
    broken = paths[:3] + [missing] + paths[4:]
    expected = [zefo.fit(load_image(p), load_mask(m), **OPTIONS) for p, m in zip(paths, masks)]
    log = tmp_path / "loaded"

    results = fit_frames(client, broken, masks, loader=counting_loader(log), errors="return", **OPTIONS)
    assert isinstance(results[3], FileNotFoundError)
    for k, (result, reference) in enumerate(zip(results, expected)):
        if k != 3:
            np.testing.assert_array_equal(result, reference)
    # A missing file would only be missing again: asked for once.
    assert log.read_text().splitlines().count("missing.png") == 1
    # Returned errors leave no traceback in the workers' logs.
    logs = client.get_worker_logs()
    assert not any("missing.png" in message for lines in logs.values() for _, message in lines)

    with pytest.raises(FileNotFoundError):
        fit_frames(client, broken, masks, **OPTIONS)
    tracks = track_videos(client, [paths[:2], [missing]], masks[:2], errors="return", **BLOCKS)
    assert len(tracks[0]) == 2 and isinstance(tracks[1], FileNotFoundError)


def test_masks_written_on_the_workers(client, frames, tmp_path):
    paths = [frame for frame, _, _ in frames]
    masks = [mask for _, mask, _ in frames]
    expected = [zefo.fit(load_image(p), load_mask(m), **OPTIONS) for p, m in zip(paths, masks)]
    out = tmp_path / "masks"
    written = fit_frames(client, paths, masks, out_dir=out, **OPTIONS)
    assert [Path(w.path).name for w in written] == [Path(p).stem + ".png" for p in paths]
    for record, reference in zip(written, expected):
        assert (record.height, record.width) == reference.shape
        assert record.object_pixels == int(reference.sum())
        np.testing.assert_array_equal(np.asarray(Image.open(record.path)), reference * 255)
    assert sorted(p.name for p in out.iterdir()) == sorted(Path(p).stem + ".png" for p in paths)

    tracks = track_videos(client, [paths[:3], paths[3:5]], [masks[0], masks[3]], out_dir=out / "tracks", **BLOCKS)
    assert [[Path(w.path).relative_to(out / "tracks").as_posix() for w in track] for track in tracks] == [
        [f"video000/{Path(p).stem}.png" for p in paths[:3]],
        [f"video001/{Path(p).stem}.png" for p in paths[3:5]],
    ]
    reference = serial_track([load_image(p) for p in paths[3:5]], load_mask(masks[3]))
    np.testing.assert_array_equal(np.asarray(Image.open(tracks[1][1].path)), reference[1] * 255)

    with pytest.raises(ValueError, match="would both be written"):
        fit_frames(client, [paths[0], paths[0]], masks[:2], out_dir=out, **OPTIONS)
