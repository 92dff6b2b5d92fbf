#!/usr/bin/env python3
"""Import and conversion speed against reading the file once and against Ghostscript.

Writes large files from a painting with the EPS writer (bench/write_bench_files.cpp)
and prints, for each, the median of several runs of: (a) reading the file once in
51200-byte blocks, (b) a full import through FilterEntry, (c) `meps convert` to PGM,
PPM or PAM, (d) Ghostscript rendering the same file to the same raw format at one
pixel per image pixel; with the filter's peak memory and the ratios b/a and d/c.
Then, for each picture format the tool writes (PNG, TIFF, JPEG where it has it),
`meps convert` on one thread and on every core against Ghostscript's device for
that format, with the ratios gs/meps and the peak memory of the run on every
core. Then what the JPEG file's restart markers cost: the tool codes a
picture's bands apart, a restart marker between them, and its grey and RGB
files are set against the same pixels written by libjpeg through Pillow
without markers, at the same quality and sampling. Last, the PNG file's
size and time on one thread and on every core at each --level. The runs of
a file are interleaved in rounds.

Each run writes its output afresh, as converting an archive does;
--replace has it write over the last run's output instead.

Usage: bench/end_to_end.py [--runs N] [--build build/default] [--keep DIR]
                           [--painting FILE.jpg] [--replace]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

BLOCK = 51200


def timed(command, output, replace):
    """Seconds of one run that writes output afresh, as converting an archive
    does, or over the last run's output when replace: that adds the old
    file's teardown (its pages and blocks freed), which meps pays at its
    atomic rename after the write, Ghostscript at its truncation before."""
    return measured(command, output, replace)[0]


def measured(command, output, replace):
    """Seconds of one run as timed() has it, and its peak resident MB."""
    if not replace and os.path.exists(output):
        os.remove(output)
    # The last run's dirty pages and freed blocks (discarded at the journal's
    # commit on a disk mounted with discard) are written out first, so that
    # no run pays for the one before it.
    os.sync()
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        raise subprocess.CalledProcessError(child.returncode, command)
    return seconds, usage.ru_maxrss / 1024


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


# Ghostscript's device for each format and kind of file; the tool writes
# CMYK as RGB to PNG (and JPEG), as CMYK to TIFF.
ENCODERS = {
    ".png": {"grey": "pnggray", "rgb": "png16m", "cmyk": "png16m"},
    ".tif": {"grey": "tiffgray", "rgb": "tiff24nc", "cmyk": "tiff32nc"},
    ".jpg": {"grey": "jpeggray", "rgb": "jpeg", "cmyk": "jpeg"},
}
RAW = {"grey": ("pgmraw", ".pgm"), "rgb": ("ppmraw", ".ppm"), "cmyk": ("pamcmyk32", ".pam")}
LEVELS = ("fast", "default", "best")
# The tool's default JPEG quality, which keeps colour at full resolution
# (Pillow's subsampling 0).
JPEG_QUALITY = 90


def tool_formats(meps):
    """The extensions of ENCODERS that `meps convert --help` lists."""
    help_text = subprocess.run([meps, "convert", "--help"], check=True, capture_output=True,
                               text=True).stdout
    listed = set(re.findall(r"\.[a-z]+", help_text))
    return [extension for extension in ENCODERS
            if extension in listed or (extension == ".jpg" and ".jpeg" in listed)]


def kind_of(path):
    name = os.path.basename(path)
    return "cmyk" if name.startswith("cmyk") else "rgb" if name.startswith("rgb") else "grey"


def ghostscript_seconds(args, folder, device, path):
    output = os.path.join(folder, "gs.out")
    return timed(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-r72",
                  "-sDEVICE=" + device, "-sOutputFile=" + output, path], output, args.replace)


def one_round(args, meps, folder, path, formats):
    """Seconds of every run of one file, each once, by name."""
    device, extension = RAW[kind_of(path)]
    times = {"read": read_once(path)}
    times["import"], times["peak"] = import_once(args.build, path)
    raw = os.path.join(folder, "out" + extension)
    times["meps raw"] = timed([meps, "convert", "--quiet", "--force", path, raw], raw, args.replace)
    times["gs raw"] = ghostscript_seconds(args, folder, device, path)
    for extension in formats:
        output = os.path.join(folder, "out" + extension)
        one = [meps, "convert", "--quiet", "--force", "--threads", "1", path, output]
        times[extension + " meps 1"] = timed(one, output, args.replace)
        every = [meps, "convert", "--quiet", "--force", path, output]
        times[extension + " meps all"], times[extension + " peak"] = measured(every, output,
                                                                              args.replace)
        times[extension + " gs"] = ghostscript_seconds(args, folder, ENCODERS[extension][kind_of(path)],
                                                       path)
    times.update(level_runs(args, meps, folder, path))
    return times


def level_runs(args, meps, folder, path):
    """Seconds on one thread and on every core, and bytes, of the PNG file
    at each --level."""
    output = os.path.join(folder, "out.png")
    times = {}
    for level in LEVELS:
        command = [meps, "convert", "--quiet", "--force", "--level", level, path, output]
        times["png " + level + " 1"] = timed(command[:2] + ["--threads", "1"] + command[2:],
                                             output, args.replace)
        times["png " + level] = timed(command, output, args.replace)
        times["png " + level + " bytes"] = os.path.getsize(output)
    return times


# Pillow's file of a PGM or PPM without restart markers, its size printed;
# in a child, as a picture loaded here would stay in the benchmark's peak
# memory, which every later child's starts from (it survives exec).
PLAIN_JPEG = """import io, sys
from PIL import Image
out = io.BytesIO()
with Image.open(sys.argv[1]) as picture:
    picture.save(out, "JPEG", quality=int(sys.argv[2]), subsampling=0, dpi=(72, 72))
print(len(out.getvalue()))"""


def restart_cost(meps, folder, path):
    """Bytes of the tool's JPEG file of a grey or RGB file, and of the same
    pixels (its PGM or PPM output) written by Pillow without restart markers,
    or None for CMYK or without Pillow."""
    if kind_of(path) == "cmyk":
        return None
    raw = os.path.join(folder, "out" + RAW[kind_of(path)][1])
    jpeg = os.path.join(folder, "out.jpg")
    convert = [meps, "convert", "--quiet", "--force", path]
    subprocess.run(convert + [raw], check=True)
    subprocess.run(convert + ["--quality", str(JPEG_QUALITY), jpeg], check=True)
    plain = subprocess.run([sys.executable, "-c", PLAIN_JPEG, raw, str(JPEG_QUALITY)],
                           capture_output=True, text=True)
    if plain.returncode != 0:
        print(f"no restart marker cost of {path}: {plain.stderr.strip().splitlines()[-1]}",
              file=sys.stderr)
        return None
    return os.path.getsize(jpeg), int(plain.stdout)


def print_restart_table(costs):
    print(f"{'file':<18}{'with markers':>14}{'without':>12}{'cost':>10}{'share':>10}")
    for name, (marked, plain) in costs:
        print(f"{name:<18}{marked:>12} B{plain:>10} B{marked - plain:>8} B"
              f"{100 * (marked - plain) / plain:>+9.3f}%")


def print_import_table(rows):
    print(f"{'file':<18}{'MB':>7}{'(a) read':>11}{'(b) import':>12}{'(c) meps':>11}{'(d) gs':>10}"
          f"{'b/a':>7}{'d/c':>7}{'peak KiB':>10}")
    for name, size, median in rows:
        a, b, c, d = (median(key) for key in ("read", "import", "meps raw", "gs raw"))
        print(f"{name:<18}{size:>7.1f}{a * 1e3:>9.1f}ms{b * 1e3:>10.1f}ms{c * 1e3:>9.1f}ms"
              f"{d * 1e3:>8.0f}ms{b / a:>7.2f}{d / c:>7.1f}{median('peak') / 1024:>10.1f}")


def print_format_table(rows, formats, cores):
    print(f"{'file':<18}{'format':<8}{'meps 1 thread':>15}{f'meps {cores} threads':>17}{'gs':>9}"
          f"{'gs/meps 1':>11}{f'gs/meps {cores}':>12}{'scaling':>9}{'peak MB':>9}")
    for name, _, median in rows:
        for extension in formats:
            one, every, gs, peak = (median(extension + key)
                                    for key in (" meps 1", " meps all", " gs", " peak"))
            print(f"{name:<18}{extension[1:]:<8}{one * 1e3:>13.0f}ms{every * 1e3:>15.0f}ms"
                  f"{gs * 1e3:>7.0f}ms{gs / one:>11.2f}{gs / every:>12.2f}{one / every:>9.2f}"
                  f"{peak:>9.0f}")


def print_level_table(rows):
    print(f"{'file':<18}" + "".join(f"{level:>27}" for level in LEVELS))
    for name, _, median in rows:
        cells = (f"{median(f'png {level} bytes') / 1e6:>10.3f} MB"
                 f"{median(f'png {level} 1') * 1e3:>7.0f}ms{median(f'png {level}') * 1e3:>6.0f}ms"
                 for level in LEVELS)
        print(f"{name:<18}" + "".join(cells))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--keep", help="write the files here and keep them")
    parser.add_argument("--replace", action="store_true",
                        help="each run writes over the last run's output")
    parser.add_argument("--painting", help="a JPEG file to write the inputs from"
                        " (default: the one bench/write_bench_files.cpp names)")
    args = parser.parse_args()
    meps = os.path.join(args.build, "meps")
    folder = args.keep or tempfile.mkdtemp(prefix="meps-e2e-")
    writer = [os.path.join(args.build, "meps_write_bench_files"), folder]
    listing = subprocess.run(writer + ([args.painting] if args.painting else []),
                             check=True, capture_output=True, text=True).stdout.split("\n")
    files = [line.split()[0] for line in listing if line]
    formats = tool_formats(meps)
    cores = len(os.sched_getaffinity(0))
    rows = []
    costs = []
    for path in files:
        # Rounds of every run, so that each ratio compares runs made under
        # the same load on the machine.
        rounds = [one_round(args, meps, folder, path, formats) for _ in range(args.runs)]

        def median(key, rounds=rounds):
            return (max if key.endswith("peak") else statistics.median)(times[key] for times in rounds)

        rows.append((os.path.basename(path), os.path.getsize(path) / 1e6, median))
        if ".jpg" in formats and (cost := restart_cost(meps, folder, path)):
            costs.append((os.path.basename(path), cost))
        for leftover in os.listdir(folder):
            if leftover.startswith(("out.", "gs.out")):
                os.remove(os.path.join(folder, leftover))
    if not args.keep:
        for path in files:
            os.remove(path)
        os.rmdir(folder)
    written = "over the last run's output" if args.replace else "afresh"
    print(f"cores available: {cores}; medians of {args.runs} runs; gs renders on one thread;"
          f" outputs written {written}")
    print_import_table(rows)
    print()
    print(f"meps convert --threads 1 and on every core ({cores}), against Ghostscript;"
          f" formats the tool lacks are left out: {' '.join(formats)}")
    print_format_table(rows, formats, cores)
    print()
    if costs:
        print(f"JPEG restart markers: the tool's file at quality {JPEG_QUALITY}, its bands coded"
              " apart, against the same pixels written by Pillow without markers")
        print_restart_table(costs)
        print()
    print(f"meps convert to PNG at each --level: size, time on one thread and on every core"
          f" ({cores})")
    print_level_table(rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
