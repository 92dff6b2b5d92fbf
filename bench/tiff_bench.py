#!/usr/bin/env python3
"""TIFF writing speed and size: `meps convert` to TIFF against Ghostscript.

Writes the end-to-end benchmark's painting (a JPEG wallpaper from a Debian
package: scripts/install-deps.sh bench) as EPS in RGB and four-plane CMYK
with the project's writer (meps_write_bench_files), then prints
for each the median wall time of several runs and the output's size: meps
to PAM (the import alone, for scale), meps to TIFF with each compression on
one thread and on all cores, optionally another meps build (--baseline, such
as an older writer), and Ghostscript's tiff24nc or tiff32nc at one pixel per
image pixel.

Usage: bench/tiff_bench.py [--painting PAINTING.jpg] [--runs N]
                           [--build build/default] [--baseline OTHER_MEPS]
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def measure(command, output, runs):
    seconds = statistics.median(timed(command) for _ in range(runs))
    size = os.path.getsize(output)
    os.remove(output)
    return seconds, size


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--painting", help="another JPEG picture to write as EPS")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--baseline", help="another meps to time as it writes TIFF")
    args = parser.parse_args()
    meps = os.path.join(args.build, "meps")
    cores = len(os.sched_getaffinity(0))
    folder = tempfile.mkdtemp(prefix="meps-tiff-")
    maker = [os.path.join(args.build, "meps_write_bench_files"), folder]
    subprocess.run(maker + ([args.painting] if args.painting else []), check=True)
    out = os.path.join(folder, "out.tif")
    print(f"{cores} cores; median of {args.runs} runs")
    print(f"{'input':<16} {'writer':<34} {'seconds':>8} {'MB':>8}")
    for name, device in (("rgb", "tiff24nc"), ("cmyk-planes", "tiff32nc")):
        eps = os.path.join(folder, name + ".eps")
        rows = [("meps to PAM (import)", [meps, "convert", "-q", eps, folder + "/out.pam"],
                 folder + "/out.pam")]
        for compression in ("none", "lzw", "deflate", "zstd"):
            for threads in (1, cores):
                rows.append((f"meps {compression}, {threads} thread{'s' if threads > 1 else ''}",
                             [meps, "convert", "-q", "--compression", compression, "--threads",
                              str(threads), eps, out], out))
        if args.baseline:
            rows.append(("baseline meps", [args.baseline, "convert", "-q", eps, out], out))
        for compression in ("none", "lzw"):
            rows.append((f"gs {device} {compression}",
                         ["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-r72",
                          "-sDEVICE=" + device, "-sCompression=" + compression,
                          "-sOutputFile=" + out, eps], out))
        for label, command, output in rows:
            seconds, size = measure(command, output, args.runs)
            print(f"{name:<16} {label:<34} {seconds:8.3f} {size / 1e6:8.2f}", flush=True)
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    os.rmdir(folder)


if __name__ == "__main__":
    main()
