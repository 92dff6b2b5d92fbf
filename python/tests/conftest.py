"""What the Python tests share: the files, and the meps tool's output to hold them against.

ctest sets MEPS_TOOL (the tool), MEPS_WRITE_FIXTURES (the program that
writes the test files with the project's EPS writer), MEPS_EXAMPLES (the
examples folder) and PYTHONPATH (the package in the build tree).
"""

from __future__ import annotations

import os
import pathlib
import subprocess

import numpy
import pytest

TOOL = os.environ.get("MEPS_TOOL", "")
WRITE_FIXTURES = os.environ.get("MEPS_WRITE_FIXTURES", "")
EXAMPLES = pathlib.Path(os.environ.get("MEPS_EXAMPLES", pathlib.Path(__file__).parents[2] / "examples"))

# The writer's files, as write_fixtures.cpp names them.
FIXTURE_NAMES = [
    "bilevel.eps",
    "grey2.eps",
    "grey4.eps",
    "grey8.eps",
    "rgb.eps",
    "cmyk.eps",
    "cmyk-planes.eps",
    "bilevel-imagedata.eps",
    "grey4-imagedata.eps",
    "rgb-imagedata.eps",
    "cmyk-imagedata.eps",
    "grey8-lf.eps",
    "rgb-row-lines-lower-case.eps",
    "grey8-blanks-note.eps",
    "rgb-150dpi-box-offset.eps",
    "grey8-duotone-clip.eps",
    "grey8-extras-after.eps",
    "rgb-clip.eps",
    "grey8-tiff-preview.eps",
    "rgb-wmf-preview.eps",
    "cmyk-tiff-preview-duotone.eps",
    "cmyk-large.eps",
    "cmyk-large-planes.eps",
]
# 1-bit files whose rows end in black fill bits: all white at each width
# (6 rows, 600 for 1001), and bilevel-halves.eps, 20 x 10, white to
# column 9 and in column 19.
BILEVEL_WIDTHS = [*range(1, 18), 1001]
BILEVEL_EDGE_NAMES = [f"bilevel-white-{width}.eps" for width in BILEVEL_WIDTHS] + ["bilevel-halves.eps"]
EXAMPLE_NAMES = sorted(p.name for p in EXAMPLES.glob("*.eps"))


@pytest.fixture(scope="session")
def fixtures(tmp_path_factory) -> pathlib.Path:
    if not WRITE_FIXTURES:
        pytest.skip("MEPS_WRITE_FIXTURES is not set: run the tests through ctest")
    folder = tmp_path_factory.mktemp("fixtures")
    subprocess.run([WRITE_FIXTURES, str(folder)], check=True)
    assert sorted(p.name for p in folder.iterdir()) == sorted(FIXTURE_NAMES + BILEVEL_EDGE_NAMES)
    return folder


def every_file(name: str, fixtures: pathlib.Path) -> pathlib.Path:
    """A test file by its id: "examples/NAME" or a fixture's name."""
    if name.startswith("examples/"):
        return EXAMPLES / name.removeprefix("examples/")
    return fixtures / name


EVERY_FILE = [f"examples/{n}" for n in EXAMPLE_NAMES] + FIXTURE_NAMES


def run_tool(*arguments, check=True) -> subprocess.CompletedProcess:
    if not TOOL:
        pytest.skip("MEPS_TOOL is not set: run the tests through ctest")
    return subprocess.run(
        [TOOL, "--quiet", *map(str, arguments)], capture_output=True, check=check
    )


def read_pam(path: pathlib.Path) -> numpy.ndarray:
    """A PAM file's samples as H x W (one channel) or H x W x C, MAXVAL 1 as 0 and 255."""
    data = path.read_bytes()
    end = data.index(b"ENDHDR\n") + len(b"ENDHDR\n")
    fields = dict(line.split(b" ", 1) for line in data[:end].splitlines()[1:-1])
    width, height, depth = (int(fields[k]) for k in (b"WIDTH", b"HEIGHT", b"DEPTH"))
    samples = numpy.frombuffer(data[end:], dtype=numpy.uint8).reshape(height, width, depth)
    if int(fields[b"MAXVAL"]) == 1:
        samples = samples * numpy.uint8(255)
    return samples[:, :, 0] if depth == 1 else samples


def convert(path, tmp_path: pathlib.Path, *options) -> numpy.ndarray:
    """The pixels meps convert writes into PAM, which keeps every kind as it is."""
    output = tmp_path / "converted.pam"
    run_tool("convert", "--force", *options, path, output)
    pixels = read_pam(output)
    output.unlink()
    return pixels


def tool_failure(path, tmp_path: pathlib.Path, *options) -> str:
    """What meps convert says of a file it cannot convert, without "meps: "."""
    result = run_tool("convert", *options, path, tmp_path / "never.pam", check=False)
    assert result.returncode == 1, result
    message = result.stderr.decode().strip()
    assert message.startswith("meps: ")
    return message.removeprefix("meps: ")


def tall_cmyk(fixtures: pathlib.Path, folder: pathlib.Path, repeats: int) -> pathlib.Path:
    """cmyk-large.eps (300 x 200) with its rows given repeats times: a long read and write."""
    lines = (fixtures / "cmyk-large.eps").read_bytes().split(b"\r\n")
    start = lines.index(b"@cc load @BMP") + 1
    end = lines.index(b"grestore")
    header = [line.replace(b"300 200 8 4", b"300 %d 8 4" % (200 * repeats)) for line in lines[:start]]
    path = folder / "cmyk-tall.eps"
    path.write_bytes(b"\r\n".join(header + lines[start:end] * repeats + lines[end:]))
    return path
