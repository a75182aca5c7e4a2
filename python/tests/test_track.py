"""zefo.track on one machine: every form of frames gives the same track."""

import numpy as np
import pytest

import zefo
from conftest import ellipse, make_video, render

Image = pytest.importorskip("PIL.Image")


def moving(count=8, height=96, width=128):
    """A textured ellipse moving 2 px right and 1 px down per frame, its true
    masks, and a rough first mask."""
    truths = [ellipse(height, width, 50 + 2 * t, 45 + t, 28, 20) for t in range(count)]
    frames = [render(truth, 7) for truth in truths]
    return frames, truths, ellipse(height, width, 52, 46, 31, 18)


def iou(a, b):
    a, b = a.astype(bool), b.astype(bool)
    return (a & b).sum() / (a | b).sum()


def test_every_form_of_frames_gives_the_same_track(tmp_path):
    frames, truths, first = moving()
    folder = tmp_path / "frames"
    folder.mkdir()
    paths = []
    for t, frame in enumerate(frames):
        paths.append(str(folder / f"{t:03d}.png"))
        Image.fromarray(frame).save(paths[-1])
    (tmp_path / "list.txt").write_text("".join(f"frames/{t:03d}.png\n" for t in range(len(frames))))
    video = make_video(frames, tmp_path)
    reference = zefo.track(frames, first)
    assert len(reference) == len(frames)
    for mask, truth in zip(reference, truths):
        assert mask.dtype == np.uint8 and set(np.unique(mask)) <= {0, 1}
        assert iou(mask, truth) > 0.9
    for form in (np.stack(frames), paths, str(folder), str(tmp_path / "list.txt"), video):
        result = zefo.track(form, first.astype(bool))
        assert len(result) == len(reference)
        for mask, expected in zip(result, reference):
            np.testing.assert_array_equal(mask, expected)


def test_blocks_method_chains_the_fit():
    frames, _, first = moving(4)
    expected, mask = [], first
    for frame in frames:
        mask = zefo.fit(frame, mask, method="blocks", size=8, mode="precise")
        expected.append(mask)
    result = zefo.track(frames, first, method="blocks", size=8, mode="precise")
    for mask, reference in zip(result, expected):
        np.testing.assert_array_equal(mask, reference)


BAD = [
    ("method", dict(method="optical"), ValueError),
    ("option of the other method", dict(size=8), TypeError),
    ("band too wide", dict(band=65), ValueError),
    ("band not an int", dict(band=2.5), TypeError),
    ("search range zero", dict(search_range=0), ValueError),
    ("planes", dict(planes="hsv"), ValueError),
]


@pytest.mark.parametrize("name,options,error", BAD, ids=[b[0] for b in BAD])
def test_bad_options_are_refused_before_any_work(name, options, error):
    frames, _, first = moving(2)
    with pytest.raises(error):
        zefo.track(frames, first, **options)


def test_bad_frames_name_what_is_wrong(tmp_path):
    frames, _, first = moving(3)
    with pytest.raises(ValueError, match="shape"):
        zefo.track([frames[0], frames[1][:-1]], first)
    with pytest.raises(ValueError, match="first_mask"):
        zefo.track(frames, first[:-1])
    with pytest.raises(ValueError, match="no frames"):
        zefo.track([], first)
    damaged = tmp_path / "damaged.mkv"
    data = bytearray(open(make_video(frames, tmp_path), "rb").read())
    damaged.write_bytes(bytes(data[: len(data) // 2]))
    with pytest.raises(ValueError, match="damaged.mkv"):
        zefo.track(str(damaged), first)
    with pytest.raises(ValueError, match="no PNG"):
        (tmp_path / "empty").mkdir()
        zefo.track(str(tmp_path / "empty"), first)
