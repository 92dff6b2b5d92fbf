"""1-bit pictures reduced through meps.read(size=...) and Pillow's draft() and
thumbnail(): only the picture's own pixels, whatever the width, never the
fill bits that end each row of the file."""

from __future__ import annotations

import numpy
import pytest
from PIL import Image

import meps
import meps.pillow
from conftest import BILEVEL_WIDTHS


def white_file(fixtures, width):
    return fixtures / f"bilevel-white-{width}.eps"


def height_of(width: int) -> int:
    return 600 if width == 1001 else 6


def pixels_of(image: Image.Image) -> numpy.ndarray:
    return numpy.asarray(image).astype(numpy.uint8) * 255


@pytest.mark.parametrize("width", [w for w in BILEVEL_WIDTHS if w >= 2])
def test_a_white_picture_resampled_stays_white(width, fixtures):
    size = (512, 300) if width == 1001 else (max(2, width * 2 // 3), 4)
    picture = meps.read(white_file(fixtures, width), size=size)
    assert (picture.kind, picture.size) == ("bilevel", size)
    assert (picture.pixels == 255).all()


@pytest.mark.parametrize("width", BILEVEL_WIDTHS)
def test_a_white_picture_drafted_and_thumbnailed_stays_white(width, fixtures):
    side = 256 if width == 1001 else 3
    with Image.open(white_file(fixtures, width)) as image:
        image.draft(None, (side, side))
        assert (pixels_of(image) == 255).all()
    with Image.open(white_file(fixtures, width)) as image:
        image.thumbnail((side, side))
        assert max(image.size) <= side
        assert (pixels_of(image) == 255).all()


def test_resampled_by_whole_pixels(fixtures):
    # White to column 9, black from column 10 but for the last column.
    path = fixtures / "bilevel-halves.eps"
    expected = numpy.array([[255] * 5 + [0] * 4 + [255]] * 5, dtype=numpy.uint8)
    numpy.testing.assert_array_equal(meps.read(path, size=(10, 5)).pixels, expected)
    with Image.open(path) as image:
        assert image.draft(None, (10, 5))[1] == (0, 0, 10, 5)
        numpy.testing.assert_array_equal(pixels_of(image), expected)
