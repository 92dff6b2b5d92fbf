"""A Pillow plugin for the paint program's bitmap EPS files.

``import meps.pillow`` registers the format ``MEPS`` ahead of Pillow's own
EPS plugin. It takes the EPS files (plain and DOS EPS) whose creator is
Tavro MOSAIC-WERK 7 or later, as the filter's creator check finds it in the
first 4 KiB of the PostScript, and leaves every other file to the plugins
after it, Pillow's EPS plugin (and Ghostscript) among them. A file of the
program's whose header the filter refuses raises ``meps.Error`` from
``Image.open``.

``Image.open`` reads the header alone: ``size``, ``mode`` (``1``, ``L``,
``RGB`` or ``CMYK``; 2-bit and 4-bit grey are ``L`` scaled to 0..255; the
filter's palettes are grey ramps, so no file is ``P``), ``info["dpi"]``,
and ``info["clip_path"]`` (SVG path data in pixels) and ``info["duotone"]``
(the block's bytes) where the file has them. ``load()`` decodes through the
filter; ``draft(mode, (w, h))`` asks for the filter's resampled import
instead (for 1 bit the whole picture decimated by whole pixels, as
``meps.read(size=...)`` does), at least (w, h) with the picture's
proportions, as Pillow's JPEG plugin reduces on decode, so that
``thumbnail()`` is fast.
"""

from __future__ import annotations

import os
import shutil
import stat
import tempfile

from PIL import Image, ImageFile

import meps

FORMAT = "MEPS"

_MODES = {
    "1-bit black and white": "1",
    "2-bit grey": "L",
    "4-bit grey": "L",
    "8-bit grey": "L",
    "24-bit RGB": "RGB",
    "32-bit CMYK": "CMYK",
}
# Pillow's raw modes for the bytes meps.read gives: bilevel one byte a
# pixel, 0 or 255.
_RAW_MODES = {"1": "1;8", "L": "L", "RGB": "RGB", "CMYK": "CMYK"}
# The depths meps.read resamples: 1 bit and whole bytes a pixel.
_RESAMPLABLE = {1, 8, 24, 32}
# What a first look at a file reads: 64 KiB, as the MIME type looks, is
# more than the reading library's sniff needs wherever the PostScript
# follows the DOS EPS header.
_FIRST_LOOK = 1 << 16


def _accept(prefix: bytes) -> bool:
    # Pillow gives the first 16 bytes: every EPS file is worth a closer look.
    return meps._meps.sniff(prefix)[0] != meps._meps.SNIFF_NO


def _is_the_programs(fp) -> bool:
    """Whether the file is the program's (7 or later), by its first bytes."""
    wanted = _FIRST_LOOK
    while True:
        fp.seek(0)
        head = fp.read(wanted)
        answer, _ = meps._meps.sniff(head)
        # The bytes end before the sniff can tell: more, unless they are all.
        if answer != meps._meps.SNIFF_MORE or len(head) < wanted:
            fp.seek(0)
            return answer == meps._meps.SNIFF_YES
        wanted *= 4


def _is_regular(fp) -> bool:
    try:
        return stat.S_ISREG(os.fstat(fp.fileno()).st_mode)
    except (AttributeError, OSError, ValueError):
        return False


class MepsImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "Tavro MOSAIC-WERK bitmap EPS"

    def _open(self):
        self._meps_copy = None
        if not _is_the_programs(self.fp):
            # Another program's file, or an older version's: for the plugins after this one.
            raise SyntaxError("not a Tavro MOSAIC-WERK 7 file")
        # The program's file: what the filter refuses in it is raised in its words.
        self._meps_path = self._path_for_filter()
        try:
            header = meps.info(self._meps_path)
        except meps.Error:
            self._drop_copy()
            raise
        mode = _MODES.get(header["kind"])
        if mode is None:
            raise meps.UnsupportedError(
                f"{meps._name(self._meps_path)}: {header['bitsPerPixel']} bits per pixel "
                "are no picture this plugin gives Pillow"
            )
        self._meps_bits = header["bitsPerPixel"]
        self._meps_full_size = (header["width"], header["height"])
        self._meps_resolution = (header["xResolution"], header["yResolution"])
        self._meps_target = None
        self._set_mode(mode)
        self._size = self._meps_full_size
        self.info["dpi"] = (meps._dpi(header["xResolution"]), meps._dpi(header["yResolution"]))
        if header["clippingPath"] is not None:
            self.info["clip_path"] = header["clippingPath"]["svgPath"]
        if header["duotoneBytes"] is not None:
            self.info["duotone"] = meps.extras(self._meps_path).duotone
        self.tile = []

    def _set_mode(self, mode: str) -> None:
        # Newer Pillows hold the mode behind a read-only property.
        if isinstance(getattr(type(self), "mode", None), property):
            self._mode = mode
        else:
            self.mode = mode

    def _path_for_filter(self):
        """A path the filter can open: the file's own, or a copy unlinked at once."""
        if self.filename:
            return self.filename
        if _is_regular(self.fp):
            return f"/proc/self/fd/{self.fp.fileno()}"
        self.fp.seek(0)
        self._meps_copy = tempfile.TemporaryFile()
        shutil.copyfileobj(self.fp, self._meps_copy)
        self._meps_copy.flush()
        return f"/proc/self/fd/{self._meps_copy.fileno()}"

    def draft(self, mode, size):
        """The resampled import at least size, in the picture's proportions.

        mode is not changed. Returns (mode, box) as Pillow's JPEG plugin
        does, or None where the filter reads the whole picture: a size as
        large as the picture, a depth the resampler does not take (2 and 4
        bits), or pixels already loaded.
        """
        if size is None or self.im is not None or self._meps_bits not in _RESAMPLABLE:
            return None
        width, height = self._meps_full_size
        wanted_width, wanted_height = (max(1, int(v)) for v in size)
        # The axis that needs the larger share sets the scale; the other
        # is rounded up, in whole numbers so that no rounding of a
        # quotient adds a pixel.
        if wanted_width * height >= wanted_height * width:
            target = (wanted_width, -(-height * wanted_width // width))
        else:
            target = (-(-width * wanted_height // height), wanted_height)
        target = (min(width, max(2, target[0])), min(height, max(2, target[1])))
        if target == (width, height):
            self._meps_target = None
            self._size = self._meps_full_size
            return None
        self._meps_target = target
        self._size = target
        x_resolution = round(self._meps_resolution[0] * target[0] / width)
        y_resolution = round(self._meps_resolution[1] * target[1] / height)
        self.info["dpi"] = (meps._dpi(x_resolution), meps._dpi(y_resolution))
        return self.mode, (0, 0, target[0], target[1])

    def load(self):
        if self.im is None:
            picture = meps.read(self._meps_path, size=self._meps_target)
            decoded = Image.frombuffer(
                self.mode, picture.size, picture.pixels, "raw", _RAW_MODES[self.mode], 0, 1
            )
            self.im = decoded.im
            self._size = picture.size
            self.tile = []
        return Image.Image.load(self)

    def _drop_copy(self):
        if getattr(self, "_meps_copy", None) is not None:
            self._meps_copy.close()
            self._meps_copy = None

    def close(self):
        self._drop_copy()
        super().close()


def register() -> None:
    """Registers the format ahead of every other (done on import)."""
    Image.register_open(FORMAT, MepsImageFile, _accept)
    Image.ID.remove(FORMAT)
    Image.ID.insert(0, FORMAT)


register()
