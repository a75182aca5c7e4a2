"""Fitting many frames on a Dask cluster.

``fit_frames`` maps ``zefo.fit`` over frames, ``track_videos`` runs one
sequential track per video with the videos in parallel.  Frames and masks
given as paths (PNG, JPEG) are read on the workers, so their pixels never
pass through the client; the workers need ``zefo``, numpy and Pillow
installed and the paths visible (a shared file system).

Worker loss needs nothing from the caller: when a worker dies, the scheduler
runs its unfinished tasks again on the other workers (up to the cluster's
``distributed.scheduler.allowed-failures`` deaths per task).  ``retries``
additionally repeats a task whose code raised, for instance on a file
system that failed for a moment.
"""

from __future__ import annotations

import os
from typing import Any, Callable, List, Optional, Sequence, Union

import numpy as np

from . import _api

PathLike = Union[str, "os.PathLike[str]"]
Loader = Callable[[str], np.ndarray]

_FIT_OPTIONS = ("method", "band", "size", "mode", "box", "planes")


def _decoded(path: PathLike) -> np.ndarray:
    """The file's samples as 8-bit H x W (grey) or H x W x C, alpha last.

    Read as the command-line tool reads files: palette colours expanded,
    transparency turned into alpha, 16-bit grey scaled to 8 bits with
    rounding.
    """
    from PIL import Image

    with Image.open(os.fspath(path)) as picture:
        picture.load()
        mode = picture.mode
        if mode in ("I", "I;16", "I;16B", "I;16L", "I;16N"):
            values = np.clip(np.asarray(picture, dtype=np.int64), 0, 65535)
            return ((values + 128) // 257).astype(np.uint8)
        if "transparency" in picture.info and mode in ("L", "P", "RGB"):
            picture = picture.convert("LA" if mode == "L" else "RGBA")
        elif mode == "PA":
            picture = picture.convert("RGBA")
        elif mode == "1":
            picture = picture.convert("L")
        elif mode not in ("L", "LA", "RGB", "RGBA"):
            picture = picture.convert("RGB")
        return np.asarray(picture, dtype=np.uint8)


def load_image(path: PathLike) -> np.ndarray:
    """Reads a PNG or JPEG frame as an H x W x 3 or, for a grey file, H x W
    uint8 array; alpha is dropped."""
    samples = _decoded(path)
    if samples.ndim == 2:
        return samples
    if samples.shape[2] == 2:
        return np.ascontiguousarray(samples[:, :, 0])
    return np.ascontiguousarray(samples[:, :, :3])


def load_mask(path: PathLike) -> np.ndarray:
    """Reads a mask file as an H x W bool array, as the command-line tool
    does: a pixel is object when its grey value (any of R, G, B for colour)
    is nonzero or, in a file with alpha, when its alpha is nonzero (an alpha
    that is 255 everywhere carries no mask, so the colour decides then)."""
    samples = _decoded(path)
    if samples.ndim == 2:
        return samples != 0
    if samples.shape[2] in (2, 4):
        alpha = samples[:, :, -1]
        if (alpha != 255).any():
            return alpha != 0
        samples = samples[:, :, :-1]
    return (samples != 0).any(axis=2)


def _is_path(value: Any) -> bool:
    return isinstance(value, (str, os.PathLike))


def _check_options(options: dict) -> None:
    unknown = sorted(set(options) - set(_FIT_OPTIONS))
    if unknown:
        raise TypeError(f"unknown fit options {unknown}; expected some of {list(_FIT_OPTIONS)}")
    _api.check_options(**options)


def _check_retries(retries: Any) -> int:
    if not _api._is_integer(retries):
        raise TypeError(f"retries must be an int, got {type(retries).__name__}")
    if int(retries) < 0:
        raise ValueError(f"retries must be at least 0, got {retries}")
    return int(retries)


def _items(values: Any, name: str) -> List[Any]:
    if _is_path(values) or isinstance(values, np.ndarray) or not isinstance(values, Sequence):
        raise TypeError(f"{name} must be a sequence (list or tuple) of paths or arrays")
    items = list(values)
    for index, item in enumerate(items):
        if not _is_path(item) and not isinstance(item, np.ndarray):
            raise TypeError(f"{name}[{index}] must be a path or a numpy array, got {type(item).__name__}")
    return items


def _send(client: Any, items: List[Any]) -> List[Any]:
    """Paths as strings (read on the workers), arrays scattered to the cluster."""
    arrays = [index for index, item in enumerate(items) if isinstance(item, np.ndarray)]
    sent = [os.fspath(item) if _is_path(item) else None for item in items]
    if arrays:
        futures = client.scatter([items[index] for index in arrays])
        for index, future in zip(arrays, futures):
            sent[index] = future
    return sent


def _read(item: Any, loader: Loader) -> np.ndarray:
    return loader(item) if isinstance(item, str) else item


def _fit_one(frame: Any, mask: Any, options: dict, loader: Loader, mask_loader: Loader) -> np.ndarray:
    from . import fit

    return fit(_read(frame, loader), _read(mask, mask_loader), **options)


def fit_frames(
    client: Any,
    frames: Sequence[Union[PathLike, np.ndarray]],
    masks: Sequence[Union[PathLike, np.ndarray]],
    *,
    loader: Optional[Loader] = None,
    mask_loader: Optional[Loader] = None,
    retries: int = 2,
    **options: Any,
) -> List[np.ndarray]:
    """Fits every frame's mask on the cluster and returns the masks in order.

    Parameters
    ----------
    client
        A ``dask.distributed.Client``.
    frames, masks
        Sequences of equal length; each item a path (read on a worker with
        ``loader`` or ``mask_loader``) or a numpy array (sent to the cluster).
    loader, mask_loader
        Functions from a path to an array, run on the workers; by default
        ``load_image`` and ``load_mask``.
    retries
        How often a task whose code raised is run again.
    **options
        ``method``, ``band``, ``size``, ``mode``, ``box``, ``planes`` as for ``zefo.fit``; checked
        here before anything is sent.

    Returns
    -------
    list of numpy.ndarray
        ``zefo.fit(frame, mask, **options)`` for every pair, in order.
    """
    _check_options(options)
    retries = _check_retries(retries)
    frame_items = _items(frames, "frames")
    mask_items = _items(masks, "masks")
    if len(frame_items) != len(mask_items):
        raise ValueError(f"frames and masks must have the same length, got {len(frame_items)} and {len(mask_items)}")
    if not frame_items:
        return []
    loader = loader or load_image
    mask_loader = mask_loader or load_mask
    sent_frames = _send(client, frame_items)
    sent_masks = _send(client, mask_items)
    futures = [
        client.submit(_fit_one, frame, mask, options, loader, mask_loader, retries=retries, pure=False)
        for frame, mask in zip(sent_frames, sent_masks)
    ]
    return client.gather(futures)


def _track_one(video: Any, first_mask: Any, options: dict, loader: Loader, mask_loader: Loader) -> List[np.ndarray]:
    from . import track

    return track(video, _read(first_mask, mask_loader), loader=loader, **options)


def _video(client: Any, video: Any, index: int) -> Any:
    if _is_path(video):
        return os.fspath(video)
    if isinstance(video, np.ndarray):
        if video.ndim not in (3, 4):
            raise ValueError(f"videos[{index}] as an array must be T x H x W or T x H x W x C, got shape {video.shape}")
        return client.scatter(video)
    return _send(client, _items(video, f"videos[{index}]"))


def track_videos(
    client: Any,
    videos: Sequence[Any],
    first_masks: Sequence[Union[PathLike, np.ndarray]],
    *,
    loader: Optional[Loader] = None,
    mask_loader: Optional[Loader] = None,
    retries: int = 2,
    **options: Any,
) -> List[List[np.ndarray]]:
    """Tracks an object through each video, one task per video.

    Each task runs ``zefo.track`` on its video, so the options and the
    frame inputs are those of ``track`` (``method="blocks"`` fits each frame
    from the previous frame's mask).  The videos run in parallel; a task
    that is lost with its worker starts its video again from the first
    frame.

    Parameters
    ----------
    client
        A ``dask.distributed.Client``.
    videos
        Each video is a sequence of frames (paths or arrays), a T x H x W
        (x C) array, the path of a directory whose PNG and JPEG files,
        sorted by name, are the frames, the path of a ``.txt`` frame list,
        or the path of a video file; paths are listed and read on the
        worker.
    first_masks
        One mask per video (path or array), the rough mask of its first frame.
    loader, mask_loader, retries
        As for ``fit_frames``.
    **options
        As for ``zefo.track``.

    Returns
    -------
    list of list of numpy.ndarray
        For every video, the fitted mask of every frame.
    """
    from ._track import check_track_options

    check_track_options(**options)
    retries = _check_retries(retries)
    if _is_path(videos) or isinstance(videos, np.ndarray) or not isinstance(videos, Sequence):
        raise TypeError("videos must be a sequence (list or tuple) of videos")
    mask_items = _items(first_masks, "first_masks")
    if len(videos) != len(mask_items):
        raise ValueError(f"videos and first_masks must have the same length, got {len(videos)} and {len(mask_items)}")
    if not mask_items:
        return []
    loader = loader or load_image
    mask_loader = mask_loader or load_mask
    sent_videos = [_video(client, video, index) for index, video in enumerate(videos)]
    sent_masks = _send(client, mask_items)
    futures = [
        client.submit(_track_one, video, mask, options, loader, mask_loader, retries=retries, pure=False)
        for video, mask in zip(sent_videos, sent_masks)
    ]
    return client.gather(futures)
