"""meps.read, meps.info and meps.extras on several threads at once: each call gets what it gets alone."""

from __future__ import annotations

import concurrent.futures
import threading

import pytest

import meps
from conftest import BILEVEL_EDGE_NAMES, FIXTURE_NAMES

THREADS = 8
ROUNDS = 3

# Each read of a file: whole, cropped, resampled and its thumbnail, so that
# every decoder, the resampler and the host library's previews meet on other
# threads; a request a file cannot take fails alike alone and beside others.
READS = [
    {},
    {"crop": (3, 2, 30, 17)},
    {"size": (12, 7)},
    {"thumbnail": True},
]


def outcome(call):
    """What a call gives, or the failure it raises, in a form to compare."""
    name, path, arguments = call
    try:
        if name == "info":
            return meps.info(path)
        if name == "extras":
            return meps.extras(path)
        picture = meps.read(path, **arguments)
        return picture.pixels.shape, picture.pixels.tobytes(), picture.kind, picture.resolution
    except (meps.Error, ValueError) as error:
        return type(error), str(error), getattr(error, "code", None)


def on_threads(calls):
    """The outcome of each call, the calls spread over THREADS threads that start together."""
    start = threading.Barrier(THREADS)

    def run(share):
        start.wait()
        return [outcome(call) for call in share]

    shares = [calls[t::THREADS] for t in range(THREADS)]
    with concurrent.futures.ThreadPoolExecutor(THREADS) as pool:
        results = list(pool.map(run, shares))
    by_call = [None] * len(calls)
    for t, share in enumerate(results):
        by_call[t::THREADS] = share
    return by_call


@pytest.fixture(scope="module")
def calls(fixtures):
    files = [str(fixtures / name) for name in FIXTURE_NAMES + BILEVEL_EDGE_NAMES[-2:]]
    return [("read", path, arguments) for path in files for arguments in READS] + [
        (name, path, {}) for path in files for name in ("info", "extras")
    ]


def test_different_files_on_threads_as_in_turn(calls):
    alone = [outcome(call) for call in calls]
    assert any(isinstance(result[0], type) for result in alone), "no call failed"
    for turn in range(ROUNDS):
        # Another order each round, so that other files meet.
        shifted = calls[turn:] + calls[:turn]
        assert on_threads(shifted) == alone[turn:] + alone[:turn]


@pytest.mark.parametrize("name", ["cmyk-large-planes.eps", "grey8-duotone-clip.eps", "rgb-wmf-preview.eps"])
def test_one_file_on_every_thread(fixtures, name):
    path = str(fixtures / name)
    calls = [("read", path, arguments) for arguments in READS] * THREADS
    alone = [outcome(call) for call in calls]
    assert on_threads(calls) == alone
