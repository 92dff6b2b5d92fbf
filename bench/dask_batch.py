#!/usr/bin/python3
"""An archive converted to PNG: meps.archive.convert_all on a Dask LocalCluster against meps convert --jobs.

Writes the end-to-end benchmark's painting (meps_write_bench_files: a JPEG
wallpaper from a Debian package, scripts/install-deps.sh bench) as grey.eps
and rgb.eps, links each cores times under its own name (2 x cores files,
half grey, half RGB), and converts them all to PNG, in alternate rounds, with
`meps convert --jobs CORES --out-dir` and with meps.archive.convert_all on a
LocalCluster of one worker process a core, one thread each (started, and
each worker's first conversion made, before the timing). Both encode each
file with the same options, by default on every core (--threads). Prints the
core count, the median time of each, files per second and per hour, and
Dask's time over the tool's.

Run with /usr/bin/python3 (Debian's dask and distributed), from the top of
the tree after building the default preset.

Usage: bench/dask_batch.py [--build build/default] [--rounds N] [--threads N] [--painting PAINTING.jpg]
"""
import argparse
import logging
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--threads", type=int, help="meps convert's --threads for each file (default: every core)")
    parser.add_argument("--painting", help="another JPEG picture to write as EPS")
    return parser.parse_args()


def archive(build: str, folder: str, files: int, painting) -> list:
    """files inputs in folder/in: hard links to grey.eps and rgb.eps, taken in turn."""
    subprocess.run([os.path.join(build, "meps_write_bench_files"), folder] + ([painting] if painting else []),
                   check=True, stdout=subprocess.DEVNULL)
    inputs = os.path.join(folder, "in")
    os.mkdir(inputs)
    paths = []
    for number in range(files):
        source = ("grey", "rgb")[number % 2]
        path = os.path.join(inputs, f"{source}-{number:03}.eps")
        os.link(os.path.join(folder, f"{source}.eps"), path)
        paths.append(path)
    return paths


def fresh(folder: str) -> str:
    shutil.rmtree(folder, ignore_errors=True)
    os.sync()  # no round pays for the writing of the one before
    return folder


def timed(work) -> float:
    start = time.perf_counter()
    work()
    return time.perf_counter() - start


def main():
    args = arguments()
    build = os.path.abspath(args.build)
    sys.path.insert(0, os.path.join(build, "python"))
    os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [os.path.join(build, "python"),
                                                             os.environ.get("PYTHONPATH")]))
    import meps.archive
    from distributed import Client, LocalCluster

    cores = len(os.sched_getaffinity(0))
    options = {"threads": args.threads} if args.threads else {}
    folder = tempfile.mkdtemp(prefix="meps-dask-")
    try:
        inputs = archive(build, folder, 2 * cores, args.painting)
        out = os.path.join(folder, "out")
        tool = [os.path.join(build, "meps"), "--quiet", "convert", "--jobs", str(cores), "--out-dir", out]
        tool += [f"--threads={args.threads}"] if args.threads else []
        with LocalCluster(n_workers=cores, threads_per_worker=1, processes=True, dashboard_address=None,
                          local_directory=folder, silence_logs=logging.ERROR) as cluster, Client(cluster) as client:
            client.wait_for_workers(cores)
            # Each worker imports meps and loads the filter before the timing.
            warm = os.path.join(folder, "warm")
            meps.archive.convert_all(client, inputs[:cores], fresh(warm), **options)
            shutil.rmtree(warm)
            tool_times, dask_times = [], []
            for _ in range(args.rounds):
                fresh(out)
                tool_times.append(timed(lambda: subprocess.run(tool + inputs, check=True)))
                fresh(out)
                results = []
                dask_times.append(timed(lambda: results.extend(meps.archive.convert_all(client, inputs, out,
                                                                                        **options))))
                failed = [r["error"] for r in results if r["error"]]
                if failed:
                    raise SystemExit("\n".join(failed))
    finally:
        shutil.rmtree(folder)
    files = len(inputs)
    print(f"{cores} cores; {files} files ({files // 2} grey.eps, {files // 2} rgb.eps, 5120 x 2880 by default) "
          f"to PNG; median of {args.rounds} rounds; threads per file: {args.threads or 'every core'}")
    print(f"{'runner':<40} {'seconds':>8} {'files/s':>8} {'files/hour':>11}")
    for label, times in ((f"meps convert --jobs {cores}", tool_times),
                         (f"Dask LocalCluster, {cores} workers x 1 thread", dask_times)):
        seconds = statistics.median(times)
        print(f"{label:<40} {seconds:8.2f} {files / seconds:8.2f} {files / seconds * 3600:11.0f}")
    print(f"Dask / meps convert: {statistics.median(dask_times) / statistics.median(tool_times):.2f}")


if __name__ == "__main__":
    main()
