#!/usr/bin/env python3
"""Bytes the filter reads from the file, message by message.

Runs bench/import_once.cpp (messages 3, 1 and 6 in one process, as a host
sends them) under strace and adds up what each message's read system calls
returned, as a multiple of the file's size: a whole-file pass costs 1.0.
With --before BUILD the same for another build, side by side.

Usage: bench/read_counts.py [--build build/default] [--before BUILD] FILE.eps...
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

CALLS = "pread64,read,preadv,preadv2,readv"
MESSAGES = ("3", "1", "6")
# A read's result at the end of its line: "pread64(3, ..., 51200, 0) = 51200".
RESULT = re.compile(r"^(?:pread64|read|preadv2?|readv)\((\d+),.*\)\s+=\s+(\d+)")
MARK = re.compile(r'^write\(2, "(message \d|done)\\n"')


def bytes_per_message(build, path):
    """{message: (bytes read, read calls)} of one run."""
    with tempfile.NamedTemporaryFile(prefix="meps-strace-", suffix=".log") as log:
        subprocess.run(["strace", "-f", "-qq", "-e", "signal=none", "-e", "trace=" + CALLS + ",write",
                        "-e", "abbrev=all", "-s", "16", "-o", log.name,
                        os.path.join(build, "meps_import_once"), "--mark", path],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        counts = {}
        current = None
        for line in open(log.name, encoding="utf-8", errors="replace"):
            line = line.split(None, 1)[1] if line[:1].isdigit() else line  # the -f pid
            mark = MARK.match(line)
            if mark:
                current = mark.group(1).split()[-1] if mark.group(1) != "done" else None
                continue
            found = RESULT.match(line)
            if found and current is not None:
                got, calls = counts.get(current, (0, 0))
                counts[current] = (got + int(found.group(2)), calls + 1)
        return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--before", help="a second build to compare with")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    builds = [("before", args.before)] if args.before else []
    builds.append(("now" if args.before else "", args.build))
    print(f"{'file':<18}{'MB':>7}{'build':>8}" + "".join(f"{'msg ' + m:>10}" for m in MESSAGES)
          + f"{'cycle':>8}{'reads':>8}")
    for path in args.files:
        size = os.path.getsize(path)
        for label, build in builds:
            counts = bytes_per_message(build, path)
            shares = [counts.get(m, (0, 0))[0] / size for m in MESSAGES]
            calls = sum(c for _, c in counts.values())
            print(f"{os.path.basename(path):<18}{size / 1e6:>7.1f}{label:>8}"
                  + "".join(f"{share:>9.2f}x" for share in shares)
                  + f"{sum(shares):>7.2f}x{calls:>8}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
