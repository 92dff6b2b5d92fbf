#!/usr/bin/env python3
"""An archive's throughput: a batch of paintings to PNG, meps against Ghostscript.

Writes the benchmark's RGB and grey paintings (bench/write_bench_files.cpp)
and links 2 x cores copies of them, half of each, into a folder. Then, on
every core and on --small cores (2 by default), prints the medians of
--runs rounds of:
  meps: one `meps convert --out-dir OUT FILES...`, which chooses its
    workers and their threads itself;
  gs: the same files through Ghostscript's png16m and pnggray devices at 72
    dpi, one process a file, as many at once as there are cores (as
    `xargs -P` runs them);
with files per second and per hour of each and the ratio gs / meps (goal
on 15 cores: at least 15). Each round writes its outputs afresh, after the
last round's pages are written out.

Usage: bench/batch.py [--runs N] [--small N] [--build build/default]
                      [--painting FILE.jpg]
"""
import argparse
import concurrent.futures
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

RATIO_GOAL = 15
DEVICES = {"rgb": "png16m", "grey": "pnggray"}


def on_cores(cores):
    return lambda: os.sched_setaffinity(0, cores)


def copies(folder, paintings, count):
    """count links, half to each painting, named apart."""
    inputs = os.path.join(folder, "in")
    os.makedirs(inputs)
    made = []
    for i in range(count):
        kind = "rgb" if i % 2 == 0 else "grey"
        path = os.path.join(inputs, f"{kind}-{i:03}.eps")
        os.link(paintings[kind], path)
        made.append(path)
    return made


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    os.sync()


def meps_batch(meps, files, out, cores):
    fresh(out)
    start = time.perf_counter()
    subprocess.run([meps, "convert", "--quiet", "--out-dir", out] + files, check=True,
                   preexec_fn=on_cores(cores))
    return time.perf_counter() - start


def ghostscript(path, out, cores):
    kind = os.path.basename(path).split("-")[0]
    output = os.path.join(out, os.path.basename(path)[:-4] + ".png")
    subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-r72",
                    "-sDEVICE=" + DEVICES[kind], "-sOutputFile=" + output, path], check=True,
                   preexec_fn=on_cores(cores))


def ghostscript_batch(files, out, cores):
    fresh(out)
    start = time.perf_counter()
    with concurrent.futures.ThreadPoolExecutor(len(cores)) as pool:
        for done in pool.map(lambda path: ghostscript(path, out, cores), files):
            del done
    return time.perf_counter() - start


def checked(out, files):
    made = sorted(os.listdir(out))
    wanted = sorted(os.path.basename(path)[:-4] + ".png" for path in files)
    if made != wanted:
        raise SystemExit(f"{out}: wrote {len(made)} files of {len(wanted)}")


def measure(args, meps, folder, files, cores):
    """Medians of both batches on cores, in rounds that alternate them."""
    out = os.path.join(folder, "out")
    times = {"meps": [], "gs": []}
    for _ in range(args.runs):
        times["meps"].append(meps_batch(meps, files, out, cores))
        checked(out, files)
        times["gs"].append(ghostscript_batch(files, out, cores))
        checked(out, files)
    shutil.rmtree(out)
    return {name: statistics.median(seconds) for name, seconds in times.items()}


def print_row(cores, count, median):
    rates = {name: count / seconds for name, seconds in median.items()}
    ratio = median["gs"] / median["meps"]
    goal = f"(goal >= {RATIO_GOAL}: {'met' if ratio >= RATIO_GOAL else 'missed'})" \
        if cores >= 15 else "(the goal is set for 15 cores)"
    print(f"{cores:>5} {count:>6} {median['meps']:>9.2f} s {rates['meps']:>7.2f}/s"
          f" {rates['meps'] * 3600:>9.0f}/h {median['gs']:>9.2f} s {rates['gs']:>7.2f}/s"
          f" {rates['gs'] * 3600:>9.0f}/h {ratio:>7.1f}  {goal}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--small", type=int, default=2, help="the cores of the second row")
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--painting", help="a JPEG file to write the inputs from")
    args = parser.parse_args()
    if shutil.which("gs") is None:
        raise SystemExit("gs is missing: scripts/install-deps.sh bench installs it")
    meps = os.path.abspath(os.path.join(args.build, "meps"))
    every_core = sorted(os.sched_getaffinity(0))
    core_sets = [set(every_core)]
    if 1 < args.small < len(every_core):
        core_sets.append(set(every_core[:args.small]))
    with tempfile.TemporaryDirectory(prefix="meps-batch-") as folder:
        writer = [os.path.join(args.build, "meps_write_bench_files"), folder]
        subprocess.run(writer + ([args.painting] if args.painting else []), check=True,
                       capture_output=True)
        paintings = {kind: os.path.join(folder, kind + ".eps") for kind in DEVICES}
        print(f"cores available: {len(every_core)}; 2 x cores copies of rgb.eps and grey.eps"
              f" (5120 x 2880) to PNG; medians of {args.runs} rounds")
        print(f"{'cores':>5} {'files':>6} {'meps':>11} {'':>9} {'':>11} {'gs':>11} {'':>9}"
              f" {'':>11} {'gs/meps':>7}")
        for cores in core_sets:
            files = copies(os.path.join(folder, f"on-{len(cores)}"), paintings, 2 * len(cores))
            print_row(len(cores), len(files), measure(args, meps, folder, files, cores))
    return 0


if __name__ == "__main__":
    sys.exit(main())
