#!/usr/bin/env python3
"""meps.read and Pillow's Image.open(...).load() against `meps convert` to a raw format.

Writes the end-to-end benchmark's files from the painting (bench/write_bench_files.cpp;
`scripts/install-deps.sh bench` installs it) and prints, for each, the median of
several rounds of: `meps convert` to PGM, PPM or PAM (a process of its own, the
picture written into the page cache); meps.read in this process; a fresh Python
process that imports meps and reads the file; and Image.open(...).load() through
the plugin, which copies the pixels into Pillow's own memory. The ratios are to
`meps convert`.

Usage: bench/python_read.py [--runs N] [--build build/default] [--painting FILE.jpg]
Run it with the Python the package was built for (Debian's /usr/bin/python3).
"""
import argparse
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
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
    for path in files:
        os.remove(path)
    os.rmdir(folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
