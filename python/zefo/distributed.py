"""Fitting many frames on a Dask cluster.

``fit_frames`` maps ``zefo.fit`` over frames, ``track_videos`` runs one
sequential track per video with the videos in parallel.  Frames and masks
given as paths (PNG, JPEG) are read on the workers, so their pixels never
pass through the client; the workers need ``zefo``, numpy and Pillow
installed and the paths visible (a shared file system).  Each worker
thread keeps the library's working memory between the frames it fits, so
a worker reuses its working images once it has seen the frame size.

Worker loss needs nothing from the caller: when a worker dies, the scheduler
runs its unfinished tasks again on the other workers (up to the cluster's
``distributed.scheduler.allowed-failures`` deaths per task).  An error in a
frame (a missing file, a bad option for that frame) is not retried: it would
only fail again.  ``errors`` says what it does: ``"raise"`` (the default)
raises the first one on the client and cancels what is still running,
``"return"`` puts each frame's error in place of its result and keeps every
other frame.  Either way the error comes back as a value, so the workers log
no traceback for it.  ``retries`` repeats a failed task on purpose, for
instance on a file system that fails for a moment.

With ``out_dir`` the workers write each fitted mask as an 8-bit PNG (0 and
255) named as the command-line tool names them, ``<frame name>.png``, and
send back only its path and a summary instead of the mask itself.
"""

from __future__ import annotations

import os
import struct
import tempfile
import zlib
from typing import Any, Callable, List, NamedTuple, Optional, Sequence, Union

import numpy as np

from . import _api

PathLike = Union[str, "os.PathLike[str]"]
Loader = Callable[[str], np.ndarray]

_FIT_OPTIONS = ("method", "band", "size", "mode", "box", "planes")
_ERROR_POLICIES = ("raise", "return")


class WrittenMask(NamedTuple):
    """A fitted mask written by a worker (``out_dir=``)."""

    path: str
    height: int
    width: int
    object_pixels: int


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


def _check_errors(errors: Any) -> str:
    if errors not in _ERROR_POLICIES:
        raise ValueError(f"errors must be 'raise' or 'return', got {errors!r}")
    return errors


def _check_out_dir(out_dir: Any) -> Optional[str]:
    if out_dir is None:
        return None
    if not _is_path(out_dir):
        raise TypeError(f"out_dir must be a path, got {type(out_dir).__name__}")
    return os.fspath(out_dir)


def _mask_name(item: Any, index: int) -> str:
    """The tool's name for a frame's mask: the frame's file name without its
    last extension, plus .png; frames given as arrays are numbered."""
    if isinstance(item, str):
        stem, _ = os.path.splitext(os.path.basename(item))
        if stem:
            return stem + ".png"
    return f"{index:06d}.png"


def _check_names(names: List[str], items: List[Any], where: str) -> None:
    seen: dict = {}
    for index, name in enumerate(names):
        if name in seen:
            raise ValueError(f"{items[seen[name]]!r} and {items[index]!r} would both be written to "
                             f"{os.path.join(where, name)}")
        seen[name] = index


def _png_chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def _mask_png(mask: np.ndarray) -> bytes:
    """The 0/1 mask as an 8-bit grey PNG of 0 and 255.  A mask is long runs
    of two values, so rows without a filter and the fastest deflate level
    give small files at a fraction of a general encoder's time."""
    height, width = mask.shape
    rows = np.zeros((height, width + 1), np.uint8)  # each row starts with its filter byte, 0
    np.multiply(mask, np.uint8(255), out=rows[:, 1:])
    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _png_chunk(b"IHDR", header)
            + _png_chunk(b"IDAT", zlib.compress(rows.tobytes(), 1)) + _png_chunk(b"IEND", b""))


def _write_mask(mask: np.ndarray, path: str) -> WrittenMask:
    """Writes the mask beside its final name and renames it into place, so
    that no half-written file is ever seen under that name."""
    folder = os.path.dirname(path) or "."
    os.makedirs(folder, exist_ok=True)
    descriptor, temporary = tempfile.mkstemp(prefix=".zefo-", suffix=".png", dir=folder)
    try:
        with os.fdopen(descriptor, "wb") as file:
            file.write(_mask_png(mask))
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise
    return WrittenMask(path, int(mask.shape[0]), int(mask.shape[1]), int(np.count_nonzero(mask)))


def _captured(work: Callable[..., Any], retries: int, *arguments: Any) -> tuple:
    """Runs work on a worker, again up to retries times while it fails; the
    last error comes back as a value, so that the worker logs nothing."""
    for attempt in range(retries + 1):
        try:
            return True, work(*arguments)
        except Exception as error:  # noqa: BLE001 - every error goes back to the caller
            if attempt == retries:
                return False, error
    raise AssertionError("unreachable")


def _collect(client: Any, futures: List[Any], errors: str) -> List[Any]:
    """The results in order; with "raise" the first error as soon as it
    arrives (the rest cancelled), with "return" each error in its place."""
    from dask.distributed import as_completed

    results: List[Any] = [None] * len(futures)
    place = {future.key: index for index, future in enumerate(futures)}
    for future in as_completed(futures):
        if future.status == "error":  # lost with its workers too often, or cancelled
            done, value = False, future.exception()
        else:
            done, value = future.result()
        if not done and errors == "raise":
            client.cancel(futures)
            raise value
        results[place[future.key]] = value
    return results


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


def _fit_one(frame: Any, mask: Any, options: dict, loader: Loader, mask_loader: Loader,
             out_path: Optional[str] = None) -> Any:
    from . import fit

    fitted = fit(_read(frame, loader), _read(mask, mask_loader), **options)
    return fitted if out_path is None else _write_mask(fitted, out_path)


def fit_frames(
    client: Any,
    frames: Sequence[Union[PathLike, np.ndarray]],
    masks: Sequence[Union[PathLike, np.ndarray]],
    *,
    loader: Optional[Loader] = None,
    mask_loader: Optional[Loader] = None,
    retries: int = 0,
    errors: str = "raise",
    out_dir: Optional[PathLike] = None,
    **options: Any,
) -> List[Any]:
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
        How often a task that failed is run again (by default never: a lost
        worker's tasks are run again anyway).
    errors
        ``"raise"``: raise the first frame's error.  ``"return"``: return
        each frame's error (the exception) in place of its result.
    out_dir
        Where the workers write the masks, ``out_dir/<frame name>.png`` (made
        when missing); the results are then ``WrittenMask`` records instead
        of arrays.
    **options
        ``method``, ``band``, ``size``, ``mode``, ``box``, ``planes`` as for ``zefo.fit``; checked
        here before anything is sent.

    Returns
    -------
    list
        ``zefo.fit(frame, mask, **options)`` for every pair, in order (or its
        ``WrittenMask`` with ``out_dir``, or its error with
        ``errors="return"``).
    """
    _check_options(options)
    retries = _check_retries(retries)
    errors = _check_errors(errors)
    where = _check_out_dir(out_dir)
    frame_items = _items(frames, "frames")
    mask_items = _items(masks, "masks")
    if len(frame_items) != len(mask_items):
        raise ValueError(f"frames and masks must have the same length, got {len(frame_items)} and {len(mask_items)}")
    if not frame_items:
        return []
    out_paths: List[Optional[str]] = [None] * len(frame_items)
    if where is not None:
        names = [_mask_name(item, index) for index, item in enumerate(frame_items)]
        _check_names(names, frame_items, where)
        out_paths = [os.path.join(where, name) for name in names]
    loader = loader or load_image
    mask_loader = mask_loader or load_mask
    sent_frames = _send(client, frame_items)
    sent_masks = _send(client, mask_items)
    futures = [
        client.submit(_captured, _fit_one, retries, frame, mask, options, loader, mask_loader, out_path,
                      pure=False)
        for frame, mask, out_path in zip(sent_frames, sent_masks, out_paths)
    ]
    return _collect(client, futures, errors)


def _track_one(video: Any, first_mask: Any, options: dict, loader: Loader, mask_loader: Loader,
               out_dir: Optional[str] = None) -> List[Any]:
    from ._track import frame_items, is_video_file, track_frames

    frames = frame_items(video)
    numbered = is_video_file(video)
    if out_dir is not None and not numbered:
        _check_names([_mask_name(frame, index) for index, frame in enumerate(frames)], frames, out_dir)
    results: List[Any] = []
    masks = track_frames(frames, _read(first_mask, mask_loader), loader=loader, **options)
    for index, (frame, mask) in enumerate(masks):
        if out_dir is None:
            results.append(mask)
            continue
        # A video file's frames are numbered from 1, as the command-line
        # tool names them.
        name = f"{index + 1:06d}.png" if numbered else _mask_name(frame, index)
        results.append(_write_mask(mask, os.path.join(out_dir, name)))
    return results


def _video_folder(video: Any, index: int) -> str:
    """A video's own folder under out_dir: its directory's name, or its
    number for a video given as a list or an array."""
    if _is_path(video):
        name = os.path.basename(os.path.normpath(os.fspath(video)))
        if name:
            return name
    return f"video{index:03d}"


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
    retries: int = 0,
    errors: str = "raise",
    out_dir: Optional[PathLike] = None,
    **options: Any,
) -> List[Any]:
    """Tracks an object through each video, one task per video.

    Each task runs ``zefo.track`` on its video, so the options and the
    frame inputs are those of ``track`` (``method="colour"`` or ``"blocks"``
    fits each frame from the previous frame's mask).  The videos run in
    parallel; a task that is lost with its worker starts its video again
    from the first frame.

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
    loader, mask_loader, retries, errors
        As for ``fit_frames``; an error ends its video's track, and with
        ``errors="return"`` it stands in place of that video's list.
    **options
        As for ``zefo.track``; checked here before anything is sent.
    out_dir
        Where the workers write the masks: ``out_dir/<video>/<frame name>.png``
        with ``<video>`` the video directory's or file's name or
        ``video000``, ``video001``, ... by position, and a video file's
        frames named by number from ``000001.png``.

    Returns
    -------
    list of list
        For every video, the fitted mask (or its ``WrittenMask``) of every
        frame.
    """
    from ._track import check_track_options

    check_track_options(**options)
    retries = _check_retries(retries)
    errors = _check_errors(errors)
    where = _check_out_dir(out_dir)
    if _is_path(videos) or isinstance(videos, np.ndarray) or not isinstance(videos, Sequence):
        raise TypeError("videos must be a sequence (list or tuple) of videos")
    mask_items = _items(first_masks, "first_masks")
    if len(videos) != len(mask_items):
        raise ValueError(f"videos and first_masks must have the same length, got {len(videos)} and {len(mask_items)}")
    if not mask_items:
        return []
    loader = loader or load_image
    mask_loader = mask_loader or load_mask
    out_dirs: List[Optional[str]] = [None] * len(mask_items)
    if where is not None:
        folders = [_video_folder(video, index) for index, video in enumerate(videos)]
        _check_names(folders, list(videos), where)
        out_dirs = [os.path.join(where, folder) for folder in folders]
    sent_videos = [_video(client, video, index) for index, video in enumerate(videos)]
    sent_masks = _send(client, mask_items)
    futures = [
        client.submit(_captured, _track_one, retries, video, mask, options, loader, mask_loader, folder,
                      pure=False)
        for video, mask, folder in zip(sent_videos, sent_masks, out_dirs)
    ]
    return _collect(client, futures, errors)
