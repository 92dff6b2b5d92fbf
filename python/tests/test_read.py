"""meps.read, meps.info and meps.extras against the meps tool on the same files."""

from __future__ import annotations

import json
import os
import pathlib
import shutil
import subprocess
import sys
import threading

import numpy
import pytest

import meps
from conftest import EVERY_FILE, convert, every_file, run_tool

KIND_SHAPES = {"bilevel": 2, "grey2": 2, "grey4": 2, "grey": 2, "rgb": 3, "cmyk": 3}


@pytest.mark.parametrize("name", EVERY_FILE)
def test_pixels_equal_the_tools(name, fixtures, tmp_path):
    path = every_file(name, fixtures)
    picture = meps.read(path)
    header = meps.info(path)
    assert picture.pixels.dtype == numpy.uint8
    assert picture.pixels.ndim == KIND_SHAPES[picture.kind]
    assert picture.size == (header["width"], header["height"])
    assert picture.resolution == (header["xResolution"], header["yResolution"])
    assert picture.dpi == (header["xDpi"], header["yDpi"])
    numpy.testing.assert_array_equal(picture.pixels, convert(path, tmp_path))


# Crops as --crop takes them: inside, starting inside a byte of packed rows,
# over the edges, reversed (the whole picture), and on files whose rows
# stand top down (a duotone block) or in four planes.
CROPS = [
    ("grey8.eps", (3, 2, 20, 15)),
    ("bilevel.eps", (5, 1, 30, 19)),
    ("grey2.eps", (3, 4, 22, 9)),
    ("grey4.eps", (1, 0, 36, 20)),
    ("rgb.eps", (-5, -5, 100, 8)),
    ("cmyk-planes.eps", (10, 10, 36, 20)),
    ("grey8-duotone-clip.eps", (2, 3, 17, 11)),
    ("rgb-wmf-preview.eps", (4, 4, 9, 9)),
    ("grey8.eps", (20, 15, 3, 2)),
]


@pytest.mark.parametrize("name,crop", CROPS)
def test_crop_equals_the_tools(name, crop, fixtures, tmp_path):
    path = fixtures / name
    expected = convert(path, tmp_path, "--crop", ",".join(map(str, crop)))
    numpy.testing.assert_array_equal(meps.read(path, crop=crop).pixels, expected)


# Blanks between the digits must not move a crop off its rows.
@pytest.mark.parametrize("name", ["grey8-blanks-note.eps", "cmyk-planes.eps"])
def test_crop_is_a_slice_of_the_whole(name, fixtures):
    path = fixtures / name
    left, top, right, bottom = 1, 1, 31, 19
    whole = meps.read(path).pixels
    numpy.testing.assert_array_equal(
        meps.read(path, crop=(left, top, right, bottom)).pixels,
        whole[top : bottom + 1, left : right + 1],
    )


SIZES = [
    ("grey8.eps", (10, 7)),
    ("bilevel.eps", (19, 11)),
    ("rgb.eps", (37, 2)),
    ("cmyk.eps", (2, 21)),
    ("cmyk-planes.eps", (20, 10)),
    ("grey8-duotone-clip.eps", (12, 12)),
]


@pytest.mark.parametrize("name,size", SIZES)
def test_size_equals_the_tools_resample(name, size, fixtures, tmp_path):
    path = fixtures / name
    picture = meps.read(path, size=size)
    expected = convert(path, tmp_path, "--resample", "x".join(map(str, size)))
    numpy.testing.assert_array_equal(picture.pixels, expected)
    header = meps.info(path)
    assert picture.resolution == (
        round(header["xResolution"] * size[0] / header["width"]),
        round(header["yResolution"] * size[1] / header["height"]),
    )


@pytest.mark.parametrize(
    "name", ["examples/duotone-clip-preview.eps", "grey8-tiff-preview.eps", "rgb-wmf-preview.eps"]
)
def test_thumbnail_equals_the_tools(name, fixtures, tmp_path):
    path = every_file(name, fixtures)
    picture = meps.read(path, thumbnail=True)
    numpy.testing.assert_array_equal(picture.pixels, convert(path, tmp_path, "--thumbnail"))


@pytest.mark.parametrize(
    "name", ["examples/duotone-clip-preview.eps", "grey8-extras-after.eps", "rgb-clip.eps", "rgb.eps"]
)
def test_info_and_extras_equal_the_tools(name, fixtures, tmp_path):
    path = every_file(name, fixtures)
    printed = json.loads(run_tool("info", "--json", "--extras", path).stdout)
    assert meps.info(path) == printed
    extras = meps.extras(path)
    assert extras.clipping_path == printed["clippingPath"]
    run_tool("extras", path, tmp_path / "extras")
    duotone = tmp_path / "extras" / "duotone.bin"
    assert extras.duotone == (duotone.read_bytes() if duotone.exists() else None)
    if extras.clipping_path is not None:
        assert extras.svg_path in (tmp_path / "extras" / "clipping-path.svg").read_text()


def test_paths_of_every_type_and_unicode_names(fixtures, tmp_path):
    expected = meps.read(fixtures / "rgb.eps").pixels
    unicode = tmp_path / "Bild ü 日本.eps"
    shutil.copy(fixtures / "rgb.eps", unicode)
    undecodable = os.fsencode(tmp_path) + b"/\xff\xfe.eps"
    shutil.copy(fixtures / "rgb.eps", undecodable)
    for path in [unicode, str(unicode), os.fsencode(unicode), undecodable, os.fsdecode(undecodable)]:
        numpy.testing.assert_array_equal(meps.read(path).pixels, expected)
        assert meps.info(path)["width"] == 37
    with pytest.raises(meps.Error, match="Bild ü 日本-missing.eps"):
        meps.read(tmp_path / "Bild ü 日本-missing.eps")


def test_arrays_outlive_their_reads_and_stay_writable(fixtures):
    pixels = meps.read(fixtures / "cmyk.eps").pixels
    again = meps.read(fixtures / "cmyk.eps").pixels
    pixels[0, 0, 0] ^= 0xFF
    assert pixels[0, 0, 0] != again[0, 0, 0]
    assert numpy.asarray(meps.read(fixtures / "grey8.eps")).shape == (21, 37)


def test_threads_read_side_by_side(fixtures):
    names = ["cmyk-large.eps", "cmyk-large-planes.eps", "grey8-duotone-clip.eps", "bilevel.eps"]
    expected = {n: meps.read(fixtures / n).pixels for n in names}
    failures = []

    def work(name):
        try:
            for _ in range(20):
                numpy.testing.assert_array_equal(meps.read(fixtures / name).pixels, expected[name])
        except Exception as error:  # handed to the main thread
            failures.append(error)

    threads = [threading.Thread(target=work, args=(n,)) for n in names * 2]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not failures


REFUSED = [
    ({"crop": (36, 0, 50, 10)}, "does not cover two columns"),
    ({"crop": (0, 0, 5)}, "crop must be 4 whole numbers"),
    ({"crop": (0, 0, 5, 2**31)}, "does not fit 32 bits"),
    ({"size": (1, 5)}, "at least 2 x 2"),
    ({"size": (38, 5)}, "larger than the 37 x 21 picture"),
    ({"size": (4.5, 5)}, "size must be 2 whole numbers"),
    ({"size": (4, 4), "crop": (0, 0, 5, 5)}, "at most one"),
    ({"size": (4, 4), "thumbnail": True}, "at most one"),
]


@pytest.mark.parametrize("request_,words", REFUSED)
def test_requests_the_filter_cannot_carry_out(request_, words, fixtures):
    with pytest.raises(ValueError, match=words):
        meps.read(fixtures / "grey8.eps", **request_)


def test_resampling_refuses_the_depths_the_filter_refuses(fixtures):
    with pytest.raises(ValueError, match="4 bits"):
        meps.read(fixtures / "grey4.eps", size=(4, 4))


def test_no_temporary_file_is_left(fixtures, tmp_path):
    # In a process of its own, so that every temporary folder is the empty one.
    temporary = tmp_path / "tmp"
    temporary.mkdir()
    script = f"""
import io, meps, meps.pillow
from PIL import Image
folder = {str(fixtures)!r}
meps.read(folder + "/rgb.eps")
meps.read(folder + "/grey8-tiff-preview.eps", thumbnail=True)
meps.read(folder + "/rgb-wmf-preview.eps", thumbnail=True)
meps.extras(folder + "/grey8-duotone-clip.eps")
with open(folder + "/cmyk.eps", "rb") as file:
    Image.open(io.BytesIO(file.read())).load()
try:
    meps.read(folder + "/rgb.eps", thumbnail=True)
except meps.Error:
    pass
"""
    environment = dict(os.environ, TMPDIR=str(temporary))
    subprocess.run([sys.executable, "-c", script], check=True, env=environment)
    assert list(temporary.iterdir()) == []
