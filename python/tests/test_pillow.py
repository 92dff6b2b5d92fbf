"""The Pillow plugin: the paint program's files through the filter, every other EPS to Pillow."""

from __future__ import annotations

import io

import numpy
import pytest
from PIL import EpsImagePlugin, Image

import meps
import meps.pillow
from conftest import EVERY_FILE, convert, every_file

MODES = {"bilevel": "1", "grey2": "L", "grey4": "L", "grey": "L", "rgb": "RGB", "cmyk": "CMYK"}


def pixels_of(image: Image.Image) -> numpy.ndarray:
    pixels = numpy.asarray(image)
    return pixels.astype(numpy.uint8) * 255 if image.mode == "1" else pixels


@pytest.mark.parametrize("name", EVERY_FILE)
def test_open_reads_the_header_and_load_the_tools_pixels(name, fixtures, tmp_path):
    path = every_file(name, fixtures)
    header = meps.info(path)
    extras = meps.extras(path)
    with Image.open(path) as image:
        assert image.format == "MEPS"
        assert image.im is None  # nothing decoded yet
        assert image.size == (header["width"], header["height"])
        assert image.mode == MODES[meps.read(path).kind]
        assert image.info["dpi"] == (header["xDpi"], header["yDpi"])
        assert image.info.get("clip_path") == extras.svg_path
        assert image.info.get("duotone") == extras.duotone
        image.load()
        numpy.testing.assert_array_equal(pixels_of(image), convert(path, tmp_path))


@pytest.mark.parametrize("opener", ["path", "open file", "bytes in memory"])
def test_opens_from_a_path_a_file_or_memory(opener, fixtures):
    path = fixtures / "cmyk-tiff-preview-duotone.eps"
    source = {
        "path": lambda: str(path),
        "open file": lambda: open(path, "rb"),
        "bytes in memory": lambda: io.BytesIO(path.read_bytes()),
    }[opener]()
    with Image.open(source) as image:
        assert (image.format, image.mode, image.info["duotone"]) == ("MEPS", "CMYK", bytes([9, 8, 7, 6]))
        numpy.testing.assert_array_equal(numpy.asarray(image), meps.read(path).pixels)


# Requested size, what draft gives: at least that much, in proportion.
DRAFTS = [
    ("rgb.eps", (10, 10), (18, 10)),
    ("grey8.eps", (30, 3), (30, 18)),
    ("bilevel.eps", (5, 2), (5, 3)),
    ("cmyk-planes.eps", (1, 1), (2, 2)),
]


@pytest.mark.parametrize("name,requested,expected", DRAFTS)
def test_draft_switches_to_the_resampled_import(name, requested, expected, fixtures):
    path = fixtures / name
    with Image.open(path) as image:
        mode, box = image.draft(None, requested)
        assert (mode, box, image.size) == (image.mode, (0, 0, *expected), expected)
        assert image.info["dpi"][0] == pytest.approx(meps.info(path)["xDpi"] * expected[0] / 37, abs=1e-3)
        numpy.testing.assert_array_equal(pixels_of(image), meps.read(path, size=expected).pixels)


@pytest.mark.parametrize(
    "name,requested",
    [("rgb.eps", (37, 21)), ("rgb.eps", (80, 80)), ("grey4.eps", (10, 10)), ("grey2.eps", (10, 10))],
)
def test_draft_reads_the_whole_picture_where_it_cannot_reduce(name, requested, fixtures):
    with Image.open(fixtures / name) as image:
        assert image.draft(None, requested) is None
        assert image.size == (37, 21)
        image.load()
        assert image.size == (37, 21)


@pytest.mark.parametrize("name", ["examples/duotone-clip-preview.eps", "rgb-wmf-preview.eps"])
def test_thumbnail_of_a_dos_eps_file(name, fixtures):
    with Image.open(every_file(name, fixtures)) as image:
        full = image.size
        image.thumbnail((16, 16))
        assert max(image.size) == 16
        assert image.size[0] / image.size[1] == pytest.approx(full[0] / full[1], rel=0.1)


def test_crop_after_open_is_pillows_own_over_the_whole_picture(fixtures):
    path = fixtures / "rgb.eps"
    with Image.open(path) as image:
        numpy.testing.assert_array_equal(
            numpy.asarray(image.crop((3, 2, 21, 16))), meps.read(path, crop=(3, 2, 20, 15)).pixels
        )


def other_eps(creator: bytes) -> bytes:
    """A small EPS file by another program (or an old version), drawn by PostScript alone."""
    return (
        b"%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: " + creator + b"\n%%BoundingBox: 0 0 8 6\n"
        b"%%EndComments\n0.5 setgray 0 0 8 6 rectfill\nshowpage\n%%EOF\n"
    )


@pytest.mark.parametrize("creator", [b"someone else", b"Tavro MOSAIC-WERK 6.0"])
@pytest.mark.parametrize("opener", ["path", "bytes in memory"])
def test_every_other_eps_file_goes_to_pillows_plugin(creator, opener, tmp_path):
    path = tmp_path / "other.eps"
    path.write_bytes(other_eps(creator))
    with Image.open(path if opener == "path" else io.BytesIO(path.read_bytes())) as image:
        assert image.format == "EPS"
        assert isinstance(image, EpsImagePlugin.EpsImageFile)
        assert image.size == (8, 6)
        if EpsImagePlugin.has_ghostscript():
            image.load()
            assert image.getpixel((4, 3)) in [(127, 127, 127), (128, 128, 128)]


def test_registered_ahead_of_pillows_eps_plugin_after_every_plugin_loaded():
    Image.init()
    assert Image.ID.index("MEPS") < Image.ID.index("EPS")


def test_damaged_file_raises_meps_error(fixtures, tmp_path):
    damaged = tmp_path / "damaged.eps"
    data = (fixtures / "rgb.eps").read_bytes()
    damaged.write_bytes(data[:-1000])
    with Image.open(damaged) as image:
        with pytest.raises(meps.Error, match="ends early"):
            image.load()


@pytest.mark.parametrize("damage", [(b"%%BoundingBox:", b"%%BoundingBax:"), (b"37 21 8 3", b"37 21 8 5")])
def test_the_programs_file_the_filter_refuses_raises_meps_error(damage, fixtures, tmp_path):
    # Not for Pillow's EPS plugin: it is the program's own file, damaged.
    damaged = tmp_path / "damaged.eps"
    damaged.write_bytes((fixtures / "rgb.eps").read_bytes().replace(*damage, 1))
    with pytest.raises(meps.Error) as raised:
        Image.open(damaged)
    assert str(raised.value) == str(pytest.raises(meps.Error, meps.info, damaged).value)
