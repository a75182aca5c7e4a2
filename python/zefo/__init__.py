"""Zefo_obj for numpy: fits rough object masks onto the object's true edges.

``fit`` moves the boundary of a rough mask onto the edges of the object in
an image, ``fit_corners`` turns corner marks into the filled polygon of the
refined corners, and ``refine_corner`` refines one corner position;
``track`` follows one object through the frames of a sequence or a video
file.  Every
call releases the GIL while the library works, so threads can fit frames in
parallel.  ``zefo.distributed`` runs the fitting over many frames on a Dask
cluster.
"""

from ._api import ResultWarning, fit, fit_corners, refine_corner
from ._track import track
from ._zefo import __version__

__all__ = ["fit", "fit_corners", "refine_corner", "track", "ResultWarning", "__version__"]
