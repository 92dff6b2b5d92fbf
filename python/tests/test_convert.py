"""meps.convert against meps convert: the same bytes, the same refusals in the same words, nothing printed."""

from __future__ import annotations

import pathlib
import threading

import pytest

import meps
from conftest import EXAMPLES, run_tool, tall_cmyk


def command_options(options: dict) -> list:
    """The keywords as the command line gives them."""
    words = []
    for name, value in options.items():
        option = "--" + name.replace("_", "-")
        words += [option] if value is True else [option, str(value)]
    return words


def tool_output(path, out: pathlib.Path, options: dict) -> bytes:
    run_tool("convert", *command_options(options), path, out)
    return out.read_bytes()


# (example, output name, options, the format written)
CONVERSIONS = [
    ("rgb.eps", "out.png", {}, "png"),
    ("rgb.eps", "out.png", {"level": "best", "threads": 1}, "png"),
    ("rgb.eps", "out.tif", {"compression": "lzw"}, "tif"),
    ("rgb.eps", "out.jpg", {"quality": 85}, "jpg"),
    ("rgb.eps", "out.picture", {"format": "tiff"}, "tif"),
    ("rgb.eps", "out.png", {"crop": "3,5,40,30"}, "png"),
    ("rgb.eps", "out.png", {"resample": "16x12"}, "png"),
    ("gradient.eps", "out.png", {"resize": "100x20"}, "png"),
    ("grey4.eps", "out.pgm", {"scale": "0.5"}, "pgm"),
    ("bilevel.eps", "out.pbm", {}, "pbm"),
    ("cmyk.eps", "out.png", {}, "png"),
    ("cmyk.eps", "out.jpg", {"cmyk_profile": "none", "quality": 70}, "jpg"),
    ("cmyk.eps", "out.pam", {"sync": True}, "pam"),
    ("cmyk.eps", "out.png", {"intent": "perceptual", "memory": "1M"}, "png"),
    ("duotone-clip-preview.eps", "out.png", {"thumbnail": True}, "png"),
]


@pytest.mark.parametrize("example,name,options,format", CONVERSIONS)
def test_the_same_bytes_as_the_tool(tmp_path, capfd, example, name, options, format):
    path = EXAMPLES / example
    expected = tool_output(path, tmp_path / f"tool-{name}", options)
    out = tmp_path / name
    result = meps.convert(path, out, **options)
    assert out.read_bytes() == expected
    assert result == {"output": str(out), "format": format, "bytes": len(expected), "warning": None}
    assert capfd.readouterr() == ("", "")


def test_paths_as_bytes_and_an_existing_output_replaced(tmp_path):
    out = tmp_path / "out.png"
    out.write_bytes(b"old")
    meps.convert(bytes(EXAMPLES / "rgb.eps"), bytes(out))
    assert out.read_bytes() == tool_output(EXAMPLES / "rgb.eps", tmp_path / "tool.png", {})


@pytest.fixture
def damaged(tmp_path) -> pathlib.Path:
    """rgb.eps cut short in its pixel data."""
    path = tmp_path / "damaged.eps"
    path.write_bytes((EXAMPLES / "rgb.eps").read_bytes()[:3000])
    return path


def tool_refusal(path, out, options: dict):
    """What the tool says after "meps: " and its exit status."""
    result = run_tool("convert", *command_options(options), path, out, check=False)
    return result.stderr.decode().splitlines()[0].removeprefix("meps: "), result.returncode


# (input: an example or "damaged", output name, options)
REFUSALS = [
    ("rgb.eps", "out.png", {"format": "bogus"}),
    ("rgb.eps", "out.bogus", {}),
    ("rgb.eps", "out.png", {"bogus": True}),
    ("rgb.eps", "out.jpg", {"quality": 500}),
    ("rgb.eps", "out.tif", {"level": "best"}),
    ("rgb.eps", "out.png", {"crop": "1..2,1..2", "resample": "4x4"}),
    ("rgb.eps", "out.png", {"crop": "nonsense"}),
    ("rgb.eps", "out.png", {"cmyk_profile": "/no/such/profile.icc"}),
    ("rgb.eps", "out.png", {"filter": "/no/such/libmeps.so"}),
    ("rgb.eps", "out.pbm", {}),
    ("missing.eps", "out.png", {}),
    ("damaged", "out.png", {}),
    ("rgb.eps", "missing-folder/out.png", {}),
]


@pytest.mark.parametrize("example,name,options", REFUSALS)
def test_refused_in_the_tools_words(tmp_path, capfd, damaged, example, name, options):
    path = damaged if example == "damaged" else EXAMPLES / example
    words, status = tool_refusal(path, tmp_path / name, options)
    with pytest.raises(meps.Error) as raised:
        meps.convert(path, tmp_path / name, **options)
    assert str(raised.value) == words
    assert isinstance(raised.value, meps.UsageError) == (status == 2) and status in (1, 2)
    assert raised.value.path == path
    assert capfd.readouterr() == ("", "")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["damaged.eps"]


def test_partial_warns_in_the_tools_words(tmp_path, capfd, damaged):
    out = tmp_path / "out.png"
    words, status = tool_refusal(damaged, tmp_path / "tool.png", {"partial": True})
    assert status == 1
    result = meps.convert(damaged, out, partial=True)
    assert result["warning"] == words
    assert out.read_bytes() == (tmp_path / "tool.png").read_bytes()
    assert capfd.readouterr() == ("", "")


@pytest.mark.parametrize(
    "options,words",
    [
        ({"out_dir": "x"}, "--out-dir converts a batch, which the meps command runs: convert one FILE to one "
                           "OUTPUT here"),
        ({"help": True}, "--help is the meps command's: run meps convert --help"),
    ],
)
def test_the_commands_own_refused(tmp_path, options, words):
    with pytest.raises(meps.UsageError, match=f"^{words}$"):
        meps.convert(EXAMPLES / "rgb.eps", tmp_path / "out.png", **options)


@pytest.mark.parametrize("path,out", [("-", "out.png"), (EXAMPLES / "rgb.eps", "-")])
def test_standard_streams_refused(tmp_path, path, out):
    with pytest.raises(meps.UsageError, match="standard input and output"):
        meps.convert(path, out if out == "-" else tmp_path / out)


def test_a_value_no_command_line_holds(tmp_path):
    with pytest.raises(TypeError, match="crop takes a word"):
        meps.convert(EXAMPLES / "rgb.eps", tmp_path / "out.png", crop=(1, 2, 3, 4))


def test_threads_convert_side_by_side(tmp_path):
    names = ["rgb.eps", "cmyk.eps", "gradient.eps", "grey4.eps"]
    expected = {name: tool_output(EXAMPLES / name, tmp_path / f"{name}.tool.png", {}) for name in names}
    failures = []

    def convert_each(round_):
        try:
            for name in names:
                out = tmp_path / f"{name}.{round_}.png"
                meps.convert(EXAMPLES / name, out, memory="1M")
                assert out.read_bytes() == expected[name]
        except BaseException as failure:  # noqa: B902 - reported by the main thread
            failures.append(failure)

    threads = [threading.Thread(target=convert_each, args=(i,)) for i in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []


def test_other_threads_run_meanwhile(fixtures, tmp_path):
    # This thread sees the output's temporary file only while the
    # conversion runs without the GIL.
    tall = tall_cmyk(fixtures, tmp_path, 60)
    out = tmp_path / "out.png"
    converting = threading.Thread(target=meps.convert, args=(tall, out))
    converting.start()
    seen = False
    while converting.is_alive() and not seen:
        seen = any(p.name.startswith(".out.png.") for p in tmp_path.iterdir())
    converting.join()
    assert seen and out.exists()
