"""Reads going on while the process forks or exits: the children read on, and the exit is quiet."""

from __future__ import annotations

import multiprocessing
import pathlib
import subprocess
import sys
import threading

import numpy
import pytest

import meps
from conftest import tall_cmyk

# Python 3.12 and later warn of any fork in a process with threads.
pytestmark = pytest.mark.filterwarnings("ignore:.*fork.*:DeprecationWarning")


@pytest.fixture(scope="module")
def tall(fixtures, tmp_path_factory) -> pathlib.Path:
    """300 x 6000: a read long enough to be inside."""
    return tall_cmyk(fixtures, tmp_path_factory.mktemp("tall"), 30)


def pixels_of(path: str) -> numpy.ndarray:
    return meps.read(path).pixels


# With four, some read is always under way: a fork waits for a moment with
# none and holds new reads back till it is done.
@pytest.mark.parametrize("readers", [1, 4])
def test_fork_while_other_threads_read(fixtures, tall, readers):
    # The four-plane file differs from the tall one in the filter's
    # four-plane flag alone.
    planes = str(fixtures / "cmyk-large-planes.eps")
    expected = meps.read(planes).pixels
    stop = threading.Event()

    def read_on():
        while not stop.is_set():
            meps.read(tall)

    threads = [threading.Thread(target=read_on) for _ in range(readers)]
    for thread in threads:
        thread.start()
    try:
        for _ in range(3):
            with multiprocessing.get_context("fork").Pool(2) as pool:
                for pixels in pool.map_async(pixels_of, [planes] * 4).get(timeout=60):
                    numpy.testing.assert_array_equal(pixels, expected)
    finally:
        stop.set()
        for thread in threads:
            thread.join()


EXITING = """
import sys, threading, time, meps
path = sys.argv[1]
def loop(call):
    while True:
        call(path)
for call in [meps.read] * 6 + [meps.info, meps.extras]:
    threading.Thread(target=loop, args=(call,), daemon=True).start()
time.sleep(0.1)
"""


def test_exit_while_daemon_threads_read(tall):
    for _ in range(5):
        exited = subprocess.run([sys.executable, "-c", EXITING, str(tall)], capture_output=True, timeout=120)
        assert (exited.returncode, exited.stderr) == (0, b"")


FORK_DURING_FIRST_READ = """
import os, signal, sys, threading, meps
path = sys.argv[1]
first = threading.Thread(target=meps.read, args=(path,))
first.start()
pid = os.fork()
if pid == 0:
    signal.alarm(20)
    meps.read(path)
    os._exit(0)
first.join()
_, status = os.waitpid(pid, 0)
sys.exit(os.waitstatus_to_exitcode(status))
"""


def test_fork_during_the_first_read(fixtures):
    # The first read loads the filter: a child forked meanwhile must not
    # find the loading half done.
    path = str(fixtures / "cmyk-large-planes.eps")
    for _ in range(10):
        forked = subprocess.run([sys.executable, "-W", "ignore", "-c", FORK_DURING_FIRST_READ, path],
                                capture_output=True, timeout=60)
        assert (forked.returncode, forked.stderr) == (0, b"")
