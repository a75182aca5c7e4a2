"""``zefo.track``: one object through a sequence of frames, on one machine."""

from __future__ import annotations

import os
from typing import Any, Callable, Iterable, Iterator, List, Optional, Tuple

import numpy as np

from . import _api, _zefo

Loader = Callable[[str], np.ndarray]

_IMAGE_SUFFIXES = (".png", ".jpg", ".jpeg", ".ppm", ".pgm", ".pnm")
_METHODS = ("tracker", "colour", "blocks")
_TRACKER_OPTIONS = ("method", "band", "search_range", "planes")
_BLOCKS_OPTIONS = ("method", "size", "mode", "box", "planes")
_COLOUR_OPTIONS = ("method", "band", "box", "planes")
TRACK_OPTIONS = tuple(sorted(set(_TRACKER_OPTIONS) | set(_BLOCKS_OPTIONS)))


def _is_path(value: Any) -> bool:
    return isinstance(value, (str, os.PathLike))


def _is_video_path(path: str) -> bool:
    return not path.lower().endswith(_IMAGE_SUFFIXES + (".txt",)) and not os.path.isdir(path)


def is_video_file(frames: Any) -> bool:
    """Whether frames names a video file (rather than images)."""
    return _is_path(frames) and _is_video_path(os.fspath(frames))


def frame_items(frames: Any) -> Iterable[Any]:
    """The frames as paths or arrays, in order, from any of the accepted
    forms: a list, or for a video file an iterator that decodes each frame
    when it is needed."""
    if _is_path(frames):
        path = os.fspath(frames)
        if os.path.isdir(path):
            names = sorted(n for n in os.listdir(path) if n.lower().endswith(_IMAGE_SUFFIXES) and n[0] != ".")
            if not names:
                raise ValueError(f"{path}: the folder holds no PNG, JPEG or PNM frames")
            return [os.path.join(path, name) for name in names]
        if path.lower().endswith(".txt"):
            folder = os.path.dirname(path)
            with open(path) as listing:
                lines = [line.strip() for line in listing]
            names = [line for line in lines if line and not line.startswith("#")]
            if not names:
                raise ValueError(f"{path}: the frame list names no frames")
            return [os.path.join(folder, name) for name in names]
        if _is_video_path(path):
            return iter(_zefo.VideoFrames(path))
        raise TypeError(f"frames given as one path must be a folder, a .txt list or a video, got {path}")
    if isinstance(frames, np.ndarray):
        if frames.ndim not in (3, 4):
            raise ValueError(f"frames as an array must be T x H x W or T x H x W x C, got shape {frames.shape}")
        return list(frames)
    try:
        items = list(frames)
    except TypeError:
        raise TypeError(f"frames must be a path, an array or a sequence of frames, got {type(frames).__name__}") from None
    for index, item in enumerate(items):
        if not _is_path(item) and not isinstance(item, np.ndarray):
            raise TypeError(f"frames[{index}] must be a path or a numpy array, got {type(item).__name__}")
    return items


def _pixels_option(value: Any, name: str) -> int:
    if value is None:
        return 0
    if not _api._is_integer(value):
        raise TypeError(f"{name} must be an int from 1 to 64, got {type(value).__name__}")
    if not 1 <= int(value) <= 64:
        raise ValueError(f"{name} must be from 1 to 64, got {value}")
    return int(value)


def check_track_options(method: Any = "tracker", **options: Any) -> None:
    """Raises the error that ``track`` would raise for these options."""
    if method not in _METHODS:
        raise ValueError(f"method must be 'tracker', 'colour' or 'blocks', got {method!r}")
    allowed = {"tracker": _TRACKER_OPTIONS, "colour": _COLOUR_OPTIONS, "blocks": _BLOCKS_OPTIONS}[method]
    unknown = sorted(set(options) - set(allowed))
    if unknown:
        raise TypeError(f"unknown options for method {method!r}: {unknown}; expected some of {sorted(set(allowed) - {'method'})}")
    if method == "tracker":
        _pixels_option(options.get("band"), "band")
        _pixels_option(options.get("search_range"), "search_range")
        _api._plane_kind(options.get("planes", _api.DEFAULT_PLANES))
    else:
        _api.check_options(method=method, **options)


def track(
    frames: Any,
    first_mask: Any,
    *,
    method: str = "tracker",
    loader: Optional[Loader] = None,
    mask_loader: Optional[Loader] = None,
    **options: Any,
) -> List[np.ndarray]:
    """Tracks one object through a sequence of frames.

    Parameters
    ----------
    frames
        A sequence of frames (arrays or paths of PNG, JPEG or PNM files), a
        T x H x W (x C) array, the path of a folder whose image files sorted
        by name are the frames, the path of a ``.txt`` list of frame paths
        (one a line, relative to the list's folder), or the path of a video
        file (decoded frame by frame through FFmpeg's libraries).
    first_mask
        The rough mask of the first frame (array or path); nonzero is object.
    method
        ``"tracker"`` (the default) moves each mask with the object's own
        motion and cuts it by the colours of the object and its
        surroundings, learnt as the sequence goes on; options ``band`` (how
        far a frame's cut may move the moved mask, 1 to 64 pixels, default
        4), ``search_range`` (largest change of the motion from frame to
        frame, 1 to 64, default 16) and ``planes``.  ``"colour"`` and
        ``"blocks"`` fit each frame with ``zefo.fit`` and that method from
        the previous frame's mask; options as for ``fit`` (``band``,
        ``box``, ``planes`` for colour; ``size``, ``mode``, ``box``,
        ``planes`` for blocks).
    loader, mask_loader
        Read the frames and the first mask given as paths (by default as
        ``zefo.distributed.load_image`` and ``load_mask`` do).

    Returns
    -------
    list of numpy.ndarray
        The fitted H x W uint8 mask of 0 and 1 of every frame, the first
        frame's included.
    """
    check_track_options(method, **options)
    masks = [mask for _, mask in track_frames(frame_items(frames), first_mask, method=method, loader=loader,
                                               mask_loader=mask_loader, **options)]
    if not masks:
        raise ValueError("frames holds no frames")
    return masks


def track_frames(
    items: Iterable[Any],
    first_mask: Any,
    *,
    method: str = "tracker",
    loader: Optional[Loader] = None,
    mask_loader: Optional[Loader] = None,
    **options: Any,
) -> Iterator[Tuple[Any, np.ndarray]]:
    """``track`` one frame at a time: yields each frame item (path or
    array) with its fitted mask; the options must have been checked."""
    from .distributed import load_image, load_mask

    loader = loader or load_image
    mask_loader = mask_loader or load_mask
    mask = mask_loader(os.fspath(first_mask)) if _is_path(first_mask) else first_mask
    tracker = None
    shape = None
    for index, item in enumerate(items):
        frame = loader(os.fspath(item)) if _is_path(item) else item
        if method != "tracker":
            mask = _api.fit(frame, mask, method=method, **options)
            yield item, mask
            continue
        views, _ = _api._image_planes(frame, f"frames[{index}]")
        kind = _api._plane_kind(options.get("planes", _api.DEFAULT_PLANES))
        result = np.empty(views[0].shape, np.uint8)
        if tracker is None:
            shape = views[0].shape
            _api._zero_one(_api._object_mask(mask, shape, "first_mask"), result)
            tracker = _zefo.Tracker(views, kind, result, _pixels_option(options.get("search_range"), "search_range"),
                                    _pixels_option(options.get("band"), "band"))
        else:
            if views[0].shape != shape:
                raise ValueError(f"frames[{index}] has shape {views[0].shape}, the first frame {shape}")
            tracker.next(views, kind, result)
        yield item, result
