"""Read the bitmap EPS files of the paint program Tavro MOSAIC-WERK (7 and later).

The files are read by the MEPS filter (libmeps.so) through the reading
library libmeps-read, which drives it as the ``meps`` command-line tool
does: no PostScript interpreter is involved.

    >>> import meps
    >>> picture = meps.read("examples/rgb.eps")
    >>> picture.pixels.shape, picture.kind, picture.dpi
    ((48, 64, 3), 'rgb', (72.0, 72.0))

Paths may be ``str``, ``bytes`` or any ``os.PathLike``. Reads run on
several threads at once, with the GIL released. ``meps.convert`` writes a
file as ``meps convert`` does, in the calling process. ``import
meps.pillow`` lets Pillow's ``Image.open`` read these files;
``meps.archive`` converts many on a Dask cluster.
"""

from __future__ import annotations

import json
import os
from dataclasses import dataclass
from typing import Optional, Tuple, Union

import numpy

from . import _meps

__all__ = [
    "Error",
    "IncompleteError",
    "UnsupportedError",
    "NotMosaicWerkError",
    "UnreadableError",
    "UsageError",
    "Picture",
    "Extras",
    "info",
    "read",
    "extras",
    "convert",
]

PathType = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


class Error(Exception):
    """A file the filter cannot read, in the words the meps tool prints.

    ``code`` is the filter's error code (2, 6, 7 or 8; see docs/errors.md),
    or 0 where the failure has none (pixel data that ends early, a header
    that claims more than the file holds, a file that cannot be opened).
    ``path`` is the path as given.
    """

    code = 0

    def __init__(self, message: str, code: int = 0, path: Optional[PathType] = None):
        super().__init__(message)
        self.code = code
        self.path = path


class IncompleteError(Error):
    """Code 2: the header ends early, or the host library gave no record."""


class UnsupportedError(Error):
    """Code 6: a version older than 7, a keyword missing, or an unreadable preview."""


class NotMosaicWerkError(Error):
    """Code 7: not this program's file (its creator is not found)."""


class UnreadableError(Error):
    """Code 8: the creator or bounding-box line, or the file, cannot be read."""


class UsageError(Error, ValueError):
    """Options or files ``meps.convert`` refuses before converting, as ``meps
    convert`` refuses them with exit status 2."""


_ERRORS_BY_CODE = {2: IncompleteError, 6: UnsupportedError, 7: NotMosaicWerkError, 8: UnreadableError}


def _name(path: PathType) -> str:
    return os.fsdecode(path)


def _call(function, path: PathType, *arguments):
    """function on the path as bytes; its failures as Error, against the name."""
    encoded = os.fsencode(path)
    try:
        return function(encoded, *arguments)
    except _meps.Failure as failure:
        message, code = failure.args
        raise _ERRORS_BY_CODE.get(code, Error)(f"{_name(path)}: {message}", code, path) from None


def _dpi(pixels_per_kilometre: int) -> float:
    # To a thousandth, as meps info gives it.
    return round(pixels_per_kilometre * 0.0254 / 1000.0, 3)


@dataclass(frozen=True)
class Picture:
    """Pixels as ``meps.read`` returns them, rows top first, one byte a sample.

    ``kind`` is the picture's kind as the file holds it; ``pixels`` is

    - ``"bilevel"``: ``uint8`` H x W, 0 black and 255 white;
    - ``"grey2"``, ``"grey4"``: ``uint8`` H x W, the levels scaled to 0..255
      (a 4-bit level v is v * 17), as ``meps convert`` writes them to PGM;
    - ``"grey"``: ``uint8`` H x W;
    - ``"rgb"``: ``uint8`` H x W x 3;
    - ``"cmyk"``: ``uint8`` H x W x 4, 0 no ink;
    - ``"rgba"``: ``uint8`` H x W x 4 (thumbnails only).

    ``resolution`` is in the filter's pixels per kilometre, ``dpi`` the same
    in dots per inch; both are scaled with a resampled size.
    """

    pixels: numpy.ndarray
    kind: str
    resolution: Tuple[int, int]

    @property
    def dpi(self) -> Tuple[float, float]:
        return (_dpi(self.resolution[0]), _dpi(self.resolution[1]))

    @property
    def size(self) -> Tuple[int, int]:
        """(width, height) in pixels."""
        return (self.pixels.shape[1], self.pixels.shape[0])

    def __array__(self, dtype=None, copy=None):
        if dtype is None and not copy:
            return self.pixels
        return self.pixels.astype(dtype or self.pixels.dtype)


@dataclass(frozen=True)
class Extras:
    """The duotone block's bytes as in the file, and the clipping path.

    ``clipping_path`` is a dict as ``meps info --json --extras`` gives it:
    ``caption``, ``width``, ``height``, ``svgPath`` (SVG path data in the
    picture's pixels, from the top left, y down) and ``points``, each with
    its ``type`` (move, line, curve, control), ``x`` and ``y`` in the
    filter's millionths, ``xPixels`` and ``yPixels``, and the node, close
    and lower-case flags. Either is None where the file has none.
    """

    duotone: Optional[bytes]
    clipping_path: Optional[dict]

    @property
    def svg_path(self) -> Optional[str]:
        return None if self.clipping_path is None else self.clipping_path["svgPath"]


def _pair(value, what: str, count: int) -> Optional[tuple]:
    if value is None:
        return None
    values = tuple(value)
    if len(values) != count or not all(isinstance(v, int) for v in values):
        raise ValueError(f"{what} must be {count} whole numbers, not {value!r}")
    if not all(-(2**31) <= v < 2**31 for v in values):
        raise ValueError(f"{what} {value!r} does not fit 32 bits")
    return values


def info(path: PathType) -> dict:
    """What ``meps info --json --extras`` prints for the file, as a dict.

    width, height, bitsPerPixel, kind, xResolution and yResolution (pixels
    per kilometre), xDpi, yDpi, paletteSize, preview (the one thumbnails
    come from) and previews, duotoneBytes and clippingPath (None where the
    file has none). Raises Error for a file the filter cannot read.
    """
    return json.loads(_call(_meps.info, path))


def read(path: PathType, *, crop=None, size=None, thumbnail: bool = False) -> Picture:
    """Decodes the file's pixels through the filter.

    crop=(left, top, right, bottom), inclusive, rows counted from the top,
    as ``meps convert --crop``: the filter's cropped import, which decodes
    only those rows; edges outside the picture are clipped to it, and
    right <= left or bottom <= top means the whole picture.
    size=(width, height), at least 2 x 2 and at most the picture's size:
    the filter's resampled import (``--resample``), which decimates; a
    1-bit picture is read whole and decimated by whole pixels, since the
    filter's 1-bit rule samples the fill bits that end each row.
    thumbnail=True: the DOS EPS preview, read by the host library's TIFF or
    WMF filter (``--thumbnail``). At most one of the three.

    Raises Error for a file the filter cannot read, ValueError for a
    request it cannot carry out.
    """
    crop = _pair(crop, "crop", 4)
    size = _pair(size, "size", 2)
    if sum(x is not None and x is not False for x in (crop, size, thumbnail)) > 1:
        raise ValueError("give at most one of crop, size and thumbnail")
    pixels, kind, x_resolution, y_resolution = _call(_meps.read, path, crop, size, bool(thumbnail))
    return Picture(pixels, kind, (x_resolution, y_resolution))


def extras(path: PathType) -> Extras:
    """The duotone block and the clipping path the filter reads from the file."""
    duotone, info_line = _call(_meps.extras, path)
    return Extras(duotone, json.loads(info_line)["clippingPath"])


def _option_words(options: dict) -> list:
    """The keywords as meps convert's long options: --name=value, a flag for True."""
    words = []
    for name, value in options.items():
        if value is None or value is False:
            continue
        option = "--" + name.replace("_", "-")
        if value is True:
            words.append(option.encode())
        elif isinstance(value, int):
            words.append(f"{option}={value}".encode())
        elif isinstance(value, (str, bytes, os.PathLike)):
            words.append(option.encode() + b"=" + os.fsencode(value))
        else:
            raise TypeError(f"{name} takes a word, a number or a path, as {option} does, not {value!r}")
    return words


def convert(path: PathType, out: PathType, **options) -> dict:
    """Converts the file to ``out`` as ``meps convert PATH OUT`` does, in this process.

    The keywords are ``meps convert``'s options with ``-`` as ``_``, their
    values as the command line takes them: ``format="png"``, ``threads=4``,
    ``quality=85``, ``crop="0,0,99,49"``, ``resample="32x24"``,
    ``cmyk_profile="none"``, ``partial=True`` and so on (``meps convert
    --help``), and ``filter=`` for the filter library (by default the one
    ``meps.read`` reads through). ``out_dir`` and ``jobs``, the command's
    batch, and ``-`` for standard input or output are refused here.

    As with the command, the output is written under a temporary name
    beside it and renamed once complete: a failure, or a process killed
    meanwhile, never leaves a partial ``out``. Nothing is printed. The GIL
    is released; calls in one process run one at a time (use ``threads=``,
    or processes, to convert side by side).

    Returns ``{"output": out, "format": "png", "bytes": size, "warning":
    None}``, ``warning`` being what the tool warns of a damaged file written
    with ``partial=True``. Raises UsageError for what the tool refuses with
    exit status 2, Error for what fails with 1, in the words it prints
    after ``meps: ``; TypeError for a value no command line holds.
    """
    arguments = [b"convert", *_option_words(options), b"--", os.fsencode(path), os.fsencode(out)]
    try:
        format, warning = _meps.convert(arguments)
    except _meps.ConversionFailure as failure:
        words, status = failure.args
        raise (UsageError if status == 2 else Error)(words, 0, path) from None
    return {"output": os.fspath(out), "format": format, "bytes": os.stat(out).st_size, "warning": warning}
