"""Damaged and foreign files: meps.Error with the filter's code and the tool's words, never a crash."""

from __future__ import annotations

import os
import random
import re
import shutil
import subprocess
import sys

import pytest

import meps
from conftest import tool_failure


def replace(old: bytes, new: bytes):
    def change(data: bytes) -> bytes:
        assert old in data
        return data.replace(old, new, 1)

    return change


def cut_after(marker: bytes, keep: int = 0):
    def change(data: bytes) -> bytes:
        return data[: data.index(marker) + len(marker) + keep]

    return change


# name, the file it starts from, what is done to it, the class expected.
DAMAGES = [
    ("empty", "grey8.eps", lambda d: b"", meps.NotMosaicWerkError),
    ("text", "grey8.eps", lambda d: b"just some notes\n" * 20, meps.NotMosaicWerkError),
    ("another creator", "grey8.eps", replace(b"Tavro MOSAIC-WERK", b"Tavro MOSAIC-WORK"), meps.NotMosaicWerkError),
    ("version 6", "grey8.eps", replace(b"MOSAIC-WERK 7.0", b"MOSAIC-WERK 6.0"), meps.UnsupportedError),
    ("no version", "grey8.eps", replace(b"MOSAIC-WERK 7.0", b"MOSAIC-WERK"), meps.UnsupportedError),
    ("no bounding box", "grey8.eps", replace(b"%%BoundingBox:", b"%%BoundingBax:"), meps.UnsupportedError),
    ("cut after the creator", "grey8.eps", cut_after(b"MOSAIC-WERK"), meps.UnsupportedError),
    ("cut after the parameters", "rgb.eps", cut_after(b"@cc load @BMP\r\n"), meps.Error),
    ("cut in the rows", "rgb.eps", lambda d: d[:-1500], meps.Error),
    ("rows claimed past the end", "rgb.eps", replace(b"37 21 8 3", b"37 99999 8 3"), meps.Error),
    ("absurd width", "grey8.eps", replace(b"37 21 8 1", b"2147483647 21 8 1"), meps.Error),
    ("no depth a picture has", "grey8.eps", replace(b"37 21 8 1", b"37 21 8 5"), meps.Error),
    ("cut ImageData", "rgb-imagedata.eps", cut_after(b"ImageData:", 3), meps.UnsupportedError),
]


@pytest.mark.parametrize("name,source,damage,expected", DAMAGES, ids=[d[0] for d in DAMAGES])
def test_damaged_files_raise_the_tools_words(name, source, damage, expected, fixtures, tmp_path):
    path = tmp_path / "damaged.eps"
    path.write_bytes(damage((fixtures / source).read_bytes()))
    words = tool_failure(path, tmp_path)
    with pytest.raises(meps.Error) as raised:
        meps.read(path)
    assert type(raised.value) is expected
    assert str(raised.value) == words
    code = re.search(r"\(code (\d+)\)$", words)
    assert raised.value.code == (int(code.group(1)) if code else 0)
    assert raised.value.path == path


@pytest.mark.parametrize("function", [meps.info, meps.read, meps.extras])
def test_files_that_cannot_be_opened(function, tmp_path):
    for path in [tmp_path / "missing.eps", tmp_path]:
        with pytest.raises(meps.Error) as raised:
            function(path)
        assert str(raised.value) == tool_failure(path, tmp_path)


def fifo(folder):
    path = folder / "pipe.eps"
    os.mkfifo(path)
    return path


# name, the call on the fixtures' folder and a scratch one, what it raises
# and its words ({tmp} the scratch folder): none gives the tool's advice on
# its options or on standard input.
IN_PYTHON_TERMS = [
    ("a FIFO read", lambda f, t: meps.read(fifo(t)), meps.Error,
     "{tmp}/pipe.eps: not a regular file: it is a FIFO (named pipe)"),
    ("a FIFO's info", lambda f, t: meps.info(fifo(t)), meps.Error,
     "{tmp}/pipe.eps: not a regular file: it is a FIFO (named pipe)"),
    ("a size beyond the picture", lambda f, t: meps.read(f / "grey8.eps", size=(38, 5)), ValueError,
     "size=(38, 5) is larger than the 37 x 21 picture: the filter only reduces"),
    ("a size of 4-bit grey", lambda f, t: meps.read(f / "grey4.eps", size=(4, 4)), ValueError,
     "size=(4, 4): the filter resamples 1 bit and whole bytes a pixel, not 4 bits; "
     "ask for the whole picture or a crop of it"),
    ("a size too small", lambda f, t: meps.read(f / "grey8.eps", size=(1, 5)), ValueError,
     "size=(1, 5): the size must be at least 2 x 2 pixels "
     "(the filter takes a target one pixel wide or high as no resampling)"),
    ("a size too small of a missing file", lambda f, t: meps.read(t / "missing.eps", size=(1, 5)),
     ValueError, "size=(1, 5): the size must be at least 2 x 2 pixels "
     "(the filter takes a target one pixel wide or high as no resampling)"),
]


@pytest.mark.parametrize("name,call,expected,words", IN_PYTHON_TERMS, ids=[c[0] for c in IN_PYTHON_TERMS])
def test_refusals_in_python_terms(name, call, expected, words, fixtures, tmp_path):
    with pytest.raises(expected) as raised:
        call(fixtures, tmp_path)
    assert type(raised.value) is expected
    assert str(raised.value) == words.format(tmp=tmp_path)


def test_a_dash_names_a_file_not_standard_input(fixtures, tmp_path):
    # In a process of its own, with another picture on standard input.
    shutil.copy(fixtures / "grey8.eps", tmp_path / "-")
    script = 'import meps; print(meps.read("-").pixels.shape, meps.info("-")["file"])'
    with open(fixtures / "rgb.eps", "rb") as other:
        printed = subprocess.run(
            [sys.executable, "-c", script], cwd=tmp_path, stdin=other, capture_output=True, check=True
        )
    assert printed.stdout == b"(21, 37) -\n"


def test_a_thumbnail_needs_a_preview(fixtures, tmp_path):
    path = fixtures / "rgb.eps"
    with pytest.raises(meps.Error) as raised:
        meps.read(path, thumbnail=True)
    assert str(raised.value) == tool_failure(path, tmp_path, "--thumbnail")


def test_single_bytes_changed_never_crash(fixtures):
    # Every failure is an Error or a refused request, whatever the byte hits.
    source = (fixtures / "grey8-duotone-clip.eps").read_bytes()
    chooser = random.Random(7)
    path = fixtures.parent / "mutated.eps"
    for _ in range(300):
        data = bytearray(source)
        for _ in range(chooser.randint(1, 4)):
            data[chooser.randrange(len(data))] = chooser.choice(b"0123456789 -\r\n%@ABCDEF\x00\xff")
        path.write_bytes(bytes(data))
        for call in (meps.read, meps.info, meps.extras):
            try:
                call(path)
            except (meps.Error, ValueError):
                pass
