#!/usr/bin/env python3
"""The libvips module vips-meps.so against meps, program for program.

Writes the benchmark's files from the painting (bench/write_bench_files.cpp)
and, for each of --files, on one core and on every core, prints the medians
of --runs rounds of each pair of commands, run in turn (which one comes
first alternates from round to round, so that drift hits both):
  png: `vips copy x.eps x.png` against `meps convert x.eps x.png`, each
    program's default PNG settings;
  raw: `vips copy x.eps x.v` (libvips' own format) against `meps convert`
    to PGM, PPM or PAM: the loaders' cost apart from the PNG encoders;
  thumbnail: `vipsthumbnail x.eps --size 256` against `meps thumbnail x.eps
    --size 256`; and the same with the loader's shrink asked in the file
    name, `x.eps[shrink=N]`, which vipsthumbnail passes to any loader
    (libvips 8.14 asks only the loaders it knows by name for a shrink).
The goal is vips within 1.5 x of meps. libvips is pointed at the build's
folder holding this module alone (VIPSHOME); every output is checked for
its size.

Usage: bench/vips.py [--runs N] [--files rgb.eps,...] [--build build/default]
                     [--painting FILE.jpg]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

THUMBNAIL = 256
RATIO_GOAL = 1.5
RAW = {"grey": ".pgm", "rgb": ".ppm", "cmyk": ".pam"}


def on_cores(cores):
    """A preexec_fn that keeps the child, and the threads it starts, on cores."""
    return lambda: os.sched_setaffinity(0, cores)


def seconds_of(command, output, environment, cores):
    """One run that writes output afresh; the last run's dirty pages are
    written out first, so that no run pays for the one before."""
    if os.path.exists(output):
        os.remove(output)
    os.sync()
    start = time.perf_counter()
    run = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                         env=environment, preexec_fn=on_cores(cores))
    seconds = time.perf_counter() - start
    if run.returncode != 0:
        raise SystemExit(f"{' '.join(command)} failed ({run.returncode}): {run.stderr.strip()}")
    return seconds


def picture_size(path, environment):
    """(width, height) of a PNG or libvips file by vipsheader, of a Netpbm
    file by its header."""
    if path.endswith((".pgm", ".ppm", ".pam")):
        with open(path, "rb") as f:
            head = f.read(256).decode("latin-1")
        if head.startswith("P7"):
            return tuple(int(re.search(rf"\n{key} (\d+)", head)[1]) for key in ("WIDTH", "HEIGHT"))
        return tuple(int(word) for word in head.split()[1:3])
    out = subprocess.run(["vipsheader", path], check=True, capture_output=True, text=True,
                         env=environment).stdout
    return tuple(int(n) for n in re.search(r": (\d+)x(\d+) ", out).groups())


def thumbnail_size(width, height):
    scale = THUMBNAIL / max(width, height)
    return (max(1, round(width * scale)), max(1, round(height * scale)))


def pairs(meps, path, folder, size):
    """{task: ((vips command, output), (meps command, output), size wanted)}."""
    kind = next((k for k in RAW if os.path.basename(path).startswith(k)), "grey")
    out = {name: os.path.join(folder, name) for name in (
        "v.png", "m.png", "v.v", "m" + RAW[kind], "vt.png", "vs.png", "mt.png")}
    convert = [meps, "--quiet", "convert", "--force", path]
    thumb = ([meps, "thumbnail", path, out["mt.png"], "--size", str(THUMBNAIL)], out["mt.png"])
    # As jpegload is asked: shrunk on load to at least twice the size, the
    # rest left to vipsthumbnail's own filter.
    shrink = max(1, max(size) // (2 * THUMBNAIL))
    small = thumbnail_size(*size)
    return {
        "png": ((["vips", "copy", path, out["v.png"]], out["v.png"]),
                (convert + [out["m.png"]], out["m.png"]), size),
        "raw": ((["vips", "copy", path, out["v.v"]], out["v.v"]),
                (convert + [out["m" + RAW[kind]]], out["m" + RAW[kind]]), size),
        "thumbnail": ((["vipsthumbnail", path, "--size", str(THUMBNAIL), "-o", out["vt.png"]],
                       out["vt.png"]), thumb, small),
        f"thumbnail [shrink={shrink}]": (
            (["vipsthumbnail", f"{path}[shrink={shrink}]", "--size", str(THUMBNAIL), "-o",
              out["vs.png"]], out["vs.png"]), thumb, small),
    }


def medians(tasks, environment, cores, runs):
    """{task: (vips median, meps median)}, each output's size checked once."""
    times = {task: ([], []) for task in tasks}
    for round_number in range(runs + 1):
        for task, (vips, meps, size) in tasks.items():
            order = (0, 1) if round_number % 2 == 0 else (1, 0)
            for side in order:
                command, output = (vips, meps)[side]
                seconds = seconds_of(command, output, environment, cores)
                # Round 0 loads the programs and their modules: not counted.
                if round_number == 0:
                    got = picture_size(output, environment)
                    if got != size:
                        raise SystemExit(f"{' '.join(command)} gave {got}, not {size}")
                else:
                    times[task][side].append(seconds)
    return {task: tuple(statistics.median(side) for side in pair) for task, pair in times.items()}


def ms(seconds):
    return f"{seconds * 1e3:.1f}ms"


def print_table(rows, cores_all):
    print(f"{'file':<18}{'cores':>6}  {'task':<24}{'vips':>10}{'meps':>10}{'ratio':>7}"
          f"{'goal <=' + format(RATIO_GOAL, '.1f'):>11}")
    for name, cores, median in rows:
        for task, (vips, meps) in median.items():
            ratio = vips / meps
            print(f"{name:<18}{cores:>6}  {task:<24}{ms(vips):>10}{ms(meps):>10}{ratio:>7.2f}"
                  f"{'met' if ratio <= RATIO_GOAL else 'missed':>11}")
    by_file = {}
    for name, cores, median in rows:
        by_file.setdefault(name, {})[cores] = median
    for name, runs in by_file.items():
        if 1 in runs and cores_all in runs and cores_all > 1:
            every = runs[cores_all]
            figures = ", ".join(
                f"{task} {one[0] / every[task][0]:.2f}/{one[1] / every[task][1]:.2f}"
                for task, one in runs[1].items())
            print(f"  scaling of {name}, 1 core / {cores_all} cores, vips/meps: {figures}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--files", default="rgb.eps,grey.eps,cmyk-planes.eps",
                        help="of the benchmark's files (grey.eps, rgb.eps, cmyk-planes.eps,"
                             " grey-extras.eps)")
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--painting", help="a JPEG file to write the inputs from")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    home = os.path.join(build, "plugins", "vips", "vips-home")
    environment = dict(os.environ, VIPSHOME=home)
    every_core = os.sched_getaffinity(0)
    core_sets = [{min(every_core)}] + ([every_core] if len(every_core) > 1 else [])
    with tempfile.TemporaryDirectory(prefix="meps-vips-") as folder:
        writer = [os.path.join(build, "meps_write_bench_files"), folder]
        subprocess.run(writer + ([args.painting] if args.painting else []), check=True,
                       capture_output=True)
        print(f"cores available: {len(every_core)}; one core is core {min(every_core)};"
              f" medians of {args.runs} rounds; VIPSHOME={home}", flush=True)
        rows = []
        for name in args.files.split(","):
            path = os.path.join(folder, name)
            loader = subprocess.run(["vipsheader", "-f", "vips-loader", path], check=True,
                                    capture_output=True, text=True, env=environment).stdout
            if loader.strip() != "mepsload":
                raise SystemExit(f"{name}: libvips loads it with {loader.strip()}, not mepsload")
            tasks = pairs(os.path.join(build, "meps"), path, folder,
                          picture_size(path, environment))
            for cores in core_sets:
                rows.append((name, len(cores), medians(tasks, environment, cores, args.runs)))
                print(f"  {name} on {len(cores)} core(s) done", file=sys.stderr, flush=True)
        print_table(rows, len(every_core))
    print("vips' PNG is libpng's zlib at level 6 without row filters, on one thread (pngsave's"
          " defaults); meps' is ISA-L in bands on every core with filters")
    return 0


if __name__ == "__main__":
    sys.exit(main())
