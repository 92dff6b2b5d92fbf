#!/usr/bin/env python3
"""meps.read and Pillow's Image.open(...).load() against `meps convert` to a raw format.

Writes the end-to-end benchmark's files from the painting (bench/write_bench_files.cpp;
`scripts/install-deps.sh bench` installs it) and prints, for each, the median of
several rounds of: `meps convert` to PGM, PPM or PAM (a process of its own, the
picture written into the page cache); meps.read in this process; a fresh Python
process that imports meps and reads the file; and Image.open(...).load() through
the plugin, which copies the pixels into Pillow's own memory. The ratios are to
`meps convert`. Then meps.read of --threads files (4) in turn against the same
files read on as many threads at once: each file's copies, and the files
themselves; the ratio is threads / in turn (the median of each round's), the
floor the longest read over all of them.

Usage: bench/python_read.py [--runs N] [--threads N] [--build build/default]
                            [--painting FILE.jpg]
Run it with the Python the package was built for (Debian's /usr/bin/python3).
"""
import argparse
import concurrent.futures
import os
import statistics
import subprocess
import sys
import tempfile
import time

RAW = {"grey": ".pgm", "rgb": ".ppm", "cmyk": ".pam"}


def kind_of(path):
    name = os.path.basename(path)
    return "cmyk" if name.startswith("cmyk") else "rgb" if name.startswith("rgb") else "grey"


def timed(work):
    start = time.perf_counter()
    work()
    return time.perf_counter() - start


def run(command, environment=None):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, env=environment)


def read_in_turn(meps, paths):
    """The seconds of each read."""
    return [timed(lambda path=path: meps.read(path)) for path in paths]


def read_on_threads(meps, pool, paths):
    return list(pool.map(meps.read, paths))


def print_thread_table(meps, files, runs, threads):
    """Each file's copies, then the files themselves (as many as there are
    threads, taken in turn), in turn and on threads at once. The floor is
    the longest of the reads in turn over all of them: no number of
    threads does better."""
    print(f"meps.read of {threads} files in turn and on {threads} threads at once;"
          f" medians of {runs} rounds")
    print(f"{'files':<24}{'in turn':>10}{'threads':>10}{'ratio':>7}{'floor':>7}")
    sets = [(f"{os.path.basename(path)} x {threads}", [path] * threads) for path in files]
    sets.append((f"{threads} of the files", [files[i % len(files)] for i in range(threads)]))
    with concurrent.futures.ThreadPoolExecutor(threads) as pool:
        read_on_threads(meps, pool, [files[0]] * threads)
        for name, paths in sets:
            rounds = []
            for _ in range(runs):
                each = read_in_turn(meps, paths)
                at_once = timed(lambda: read_on_threads(meps, pool, paths))
                # Each round's own ratio: its two runs met the same load.
                rounds.append((sum(each), at_once, at_once / sum(each), max(each) / sum(each)))
            in_turn, at_once, ratio, floor = (statistics.median(column) for column in zip(*rounds))
            print(f"{name:<24}{in_turn * 1e3:>8.1f}ms{at_once * 1e3:>8.1f}ms"
                  f"{ratio:>7.2f}{floor:>7.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--painting", help="a JPEG file to write the inputs from")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    sys.path.insert(0, os.path.join(build, "python"))
    import meps
    import meps.pillow
    from PIL import Image

    environment = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))
    tool = os.path.join(build, "meps")
    folder = tempfile.mkdtemp(prefix="meps-python-")
    writer = [os.path.join(build, "meps_write_bench_files"), folder]
    listing = subprocess.run(writer + ([args.painting] if args.painting else []),
                             check=True, capture_output=True, text=True).stdout.splitlines()
    files = [line.split()[0] for line in listing if line]
    print(f"cores available: {len(os.sched_getaffinity(0))}; medians of {args.runs} rounds")
    print(f"{'file':<18}{'MB':>7}{'meps convert':>14}{'meps.read':>11}{'ratio':>7}"
          f"{'new process':>13}{'ratio':>7}{'Pillow load':>13}{'ratio':>7}")
    for path in files:
        output = os.path.join(folder, "out" + RAW[kind_of(path)])
        rounds = []
        for _ in range(args.runs):
            rounds.append((
                timed(lambda: run([tool, "convert", "--quiet", "--force", path, output])),
                timed(lambda: meps.read(path)),
                timed(lambda: run([sys.executable, "-c", f"import meps; meps.read({path!r})"],
                                  environment)),
                timed(lambda: Image.open(path).load()),
            ))
        convert, read, process, pillow = (statistics.median(column) for column in zip(*rounds))
        print(f"{os.path.basename(path):<18}{os.path.getsize(path) / 1e6:>7.1f}"
              f"{convert * 1e3:>12.1f}ms{read * 1e3:>9.1f}ms{read / convert:>7.2f}"
              f"{process * 1e3:>11.1f}ms{process / convert:>7.2f}"
              f"{pillow * 1e3:>11.1f}ms{pillow / convert:>7.2f}")
        os.remove(output)
    print()
    print_thread_table(meps, files, args.runs, args.threads)
    for path in files:
        os.remove(path)
    os.rmdir(folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
