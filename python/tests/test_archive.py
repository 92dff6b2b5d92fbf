"""meps.archive.convert_all on a local Dask cluster of two worker processes: the tool's
outputs, damaged files reported one by one, and nothing lost or left when a worker dies mid-file."""

from __future__ import annotations

import logging
import os
import pathlib
import shutil
import signal
import threading
import time

import pytest
from distributed import Client, LocalCluster

import meps.archive
from conftest import EXAMPLES, run_tool, tall_cmyk


@pytest.fixture(scope="module")
def client(tmp_path_factory):
    with LocalCluster(
        n_workers=2,
        threads_per_worker=1,
        processes=True,
        dashboard_address=None,
        local_directory=str(tmp_path_factory.mktemp("dask")),
        silence_logs=logging.CRITICAL,
    ) as cluster, Client(cluster) as client:
        yield client


@pytest.fixture(scope="module")
def inputs(tmp_path_factory) -> list:
    """The examples and a copy of rgb.eps cut short in its pixel data."""
    folder = tmp_path_factory.mktemp("inputs")
    for example in EXAMPLES.glob("*.eps"):
        shutil.copy(example, folder)
    (folder / "damaged.eps").write_bytes((EXAMPLES / "rgb.eps").read_bytes()[:3000])
    return sorted(folder.iterdir())


def tool_batch(inputs, out_dir: pathlib.Path, *options) -> str:
    """meps convert --out-dir's outputs in out_dir, and what it says of the files it failed."""
    result = run_tool("convert", "--out-dir", out_dir, *options, *inputs, check=False)
    return result.stderr.decode()


def outputs_of(folder: pathlib.Path) -> dict:
    return {path.name: path.read_bytes() for path in folder.iterdir()}


@pytest.mark.parametrize("options,extension", [({}, "png"), ({"format": "tiff", "compression": "lzw"}, "tif")])
def test_the_tools_outputs_and_damage_reported_per_file(client, inputs, tmp_path, options, extension):
    said = tool_batch(inputs, tmp_path / "tool", *(f"--{k}={v}" for k, v in options.items()))
    results = meps.archive.convert_all(client, inputs, tmp_path / "dask", **options)
    assert outputs_of(tmp_path / "dask") == outputs_of(tmp_path / "tool")
    assert [r["input"] for r in results] == [str(p) for p in inputs]
    assert [r["output"] for r in results] == [str(tmp_path / "dask" / f"{p.stem}.{extension}") for p in inputs]
    failed = [r for r in results if r["error"]]
    assert [r["input"] for r in failed] == [str(inputs[0].parent / "damaged.eps")]
    assert f"meps: {failed[0]['error']}\n" in said


def test_two_inputs_that_would_share_an_output_refused(client, tmp_path):
    with pytest.raises(ValueError, match="would both become"):
        meps.archive.convert_all(client, [EXAMPLES / "rgb.eps", tmp_path / "rgb.eps"], tmp_path / "out")


def test_a_tasks_own_failure_reported_for_its_file(client, tmp_path):
    # A value no command line holds fails in meps.convert, retried and then reported.
    results = meps.archive.convert_all(client, [EXAMPLES / "rgb.eps"], tmp_path / "out", crop=(1, 2, 3, 4))
    assert results == [{"input": str(EXAMPLES / "rgb.eps"), "output": str(tmp_path / "out" / "rgb.png"),
                        "error": f"{EXAMPLES / 'rgb.eps'}: TypeError: crop takes a word, a number or a path, "
                                 "as --crop does, not (1, 2, 3, 4)"}]


def open_in(pid: int, prefix: str) -> bool:
    """Whether the process holds a file open whose path starts with prefix."""
    try:
        descriptors = os.listdir(f"/proc/{pid}/fd")
    except FileNotFoundError:
        return False
    for descriptor in descriptors:
        try:
            if os.readlink(f"/proc/{pid}/fd/{descriptor}").startswith(prefix):
                return True
        except OSError:
            continue
    return False


class KillerOfTheWriter(threading.Thread):
    """Kills (SIGKILL) the worker process that has the output's temporary file
    open, once, noting whether the output was there at that moment."""

    def __init__(self, pids, output: pathlib.Path):
        super().__init__()
        self.pids = list(pids)
        self.prefix = str(output.parent / f".{output.name}.")
        self.output = output
        self.killed = None
        self.output_there = None
        self.stop = threading.Event()

    def run(self):
        while not self.stop.is_set():
            for pid in self.pids:
                if open_in(pid, self.prefix):
                    os.kill(pid, signal.SIGKILL)
                    self.killed, self.output_there = pid, self.output.exists()
                    return
            time.sleep(0.001)


def test_a_worker_killed_mid_file_loses_nothing(client, inputs, fixtures, tmp_path):
    tall = tall_cmyk(fixtures, tmp_path, 60)
    files = [tall, *inputs]
    tool_batch(files, tmp_path / "tool")
    out_dir = tmp_path / "dask"
    killer = KillerOfTheWriter(client.run(os.getpid).values(), out_dir / "cmyk-tall.png")
    killer.start()
    try:
        results = meps.archive.convert_all(client, files, out_dir)
    finally:
        killer.stop.set()
        killer.join()
    assert killer.killed is not None, "the worker was never seen writing the output"
    assert killer.output_there is False
    assert results[0] == {"input": str(tall), "output": str(out_dir / "cmyk-tall.png"), "format": "png",
                          "bytes": (tmp_path / "tool" / "cmyk-tall.png").stat().st_size, "warning": None,
                          "error": None}
    assert [r["input"] for r in results if r["error"]] == [str(inputs[0].parent / "damaged.eps")]
    # No temporary file is left beside the outputs.
    assert outputs_of(out_dir) == outputs_of(tmp_path / "tool")
