#!/usr/bin/env python3
"""Import speed against reading the file once and against Ghostscript.

Writes large files with the EPS writer and prints, for each, the median of
several runs of: (a) reading the file once in 51200-byte blocks, (b) a full
import through FilterEntry, (c) `meps convert` to PGM, PPM or PAM, (d) Ghostscript
rendering the same file to the same raw format at one pixel per image pixel;
with the filter's peak memory and the ratios b/a and d/c.

Usage: bench/end_to_end.py [--runs N] [--build build/default] [--keep DIR]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

BLOCK = 51200


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def read_once(path):
    buffer = bytearray(BLOCK)
    start = time.perf_counter()
    with open(path, "rb", buffering=0) as f:
        while f.readinto(buffer):
            pass
    return time.perf_counter() - start


def import_once(build, path):
    out = subprocess.run([os.path.join(build, "meps_import_once"), path], check=True,
                         capture_output=True, text=True).stdout.split()
    return float(out[out.index("seconds") + 1]), int(out[out.index("peak_bytes") + 1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--keep", help="write the files here and keep them")
    args = parser.parse_args()
    meps = os.path.join(args.build, "meps")
    folder = args.keep or tempfile.mkdtemp(prefix="meps-e2e-")
    listing = subprocess.run([os.path.join(args.build, "meps_write_bench_files"), folder],
                             check=True, capture_output=True, text=True).stdout.split("\n")
    files = [line.split()[0] for line in listing if line]
    rows = []
    for path in files:
        # The same raw format on both sides: grey, RGB or CMYK samples.
        device, extension = (("pamcmyk32", ".pam") if "planes" in path else
                             ("ppmraw", ".ppm") if "rgb" in path else ("pgmraw", ".pgm"))
        output = os.path.join(folder, "out" + extension)
        gs = ["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-r72",
              "-sDEVICE=" + device, "-sOutputFile=" + os.path.join(folder, "gs.out"), path]
        convert = [meps, "convert", "--quiet", path, output]
        # Rounds of all four, so that each ratio compares runs made under the
        # same load on the machine.
        rounds = [(read_once(path), import_once(args.build, path), timed(convert), timed(gs))
                  for _ in range(args.runs)]
        a = statistics.median(read for read, _, _, _ in rounds)
        b = statistics.median(seconds for _, (seconds, _), _, _ in rounds)
        peak = max(peak for _, (_, peak), _, _ in rounds)
        c = statistics.median(convert_time for _, _, convert_time, _ in rounds)
        d = statistics.median(gs_time for _, _, _, gs_time in rounds)
        rows.append((os.path.basename(path), os.path.getsize(path) / 1e6, a, b, c, d, peak))
        for leftover in (output, os.path.join(folder, "gs.out")):
            if os.path.exists(leftover):
                os.remove(leftover)
    if not args.keep:
        for path in files:
            os.remove(path)
        os.rmdir(folder)
    print(f"{'file':<18}{'MB':>7}{'(a) read':>11}{'(b) import':>12}{'(c) meps':>11}{'(d) gs':>10}"
          f"{'b/a':>7}{'d/c':>7}{'peak KiB':>10}")
    for name, size, a, b, c, d, peak in rows:
        print(f"{name:<18}{size:>7.1f}{a * 1e3:>9.1f}ms{b * 1e3:>10.1f}ms{c * 1e3:>9.1f}ms"
              f"{d * 1e3:>8.0f}ms{b / a:>7.2f}{d / c:>7.1f}{peak / 1024:>10.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
