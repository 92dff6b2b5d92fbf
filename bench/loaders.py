#!/usr/bin/env python3
"""The gdk-pixbuf loader and the Qt image plugin against their anchors.

Writes the benchmark's files from the painting (bench/write_bench_files.cpp)
and, for each of --files, on one core and on every core, prints the medians
of --runs rounds of:
  gdk-pixbuf: GdkPixbuf.Pixbuf.new_from_file against meps.read in the same
    process, with the ratio (goal: at most 1.3), and new_from_file_at_size
    (path, 256, 256) (goal: under 60 ms); the loaders cache holds our module
    alone, and the format gdk-pixbuf names for the file must be ours;
  Qt: QImageReader(path).read() through eps_meps.so for Qt 5 and for Qt 6,
    each from a plugin folder that holds it alone.
Then KDE's kimageformats EPS plugin (kimg_eps.so, Qt 5, which renders
through Ghostscript) reads the first file --kimg-runs times (each takes
tens of seconds) from a folder of its own, with Ghostscript behind a
wrapper that counts its runs; the ratio to eps_meps.so (goal: at least 100).
Each read's plugin is checked by the libraries the process mapped, and its
image by size and format. Last, which plugin Qt 5 picks when both sit in
one folder, as on a desktop that has kimageformats.

Usage: bench/loaders.py [--runs N] [--kimg-runs N] [--files rgb.eps,...]
                        [--build build/default] [--painting FILE.jpg]
Run it with the Python the package was built for (Debian's /usr/bin/python3);
`scripts/install-deps.sh bench` installs what it needs.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXAMPLES = os.path.join(SOURCE, "examples")
THUMBNAIL = 256
PIXBUF_RATIO_GOAL = 1.3
THUMBNAIL_GOAL = 0.060
KIMG_RATIO_GOAL = 100


def timed(work):
    start = time.perf_counter()
    result = work()
    return time.perf_counter() - start, result


def pixbuf_worker(path, runs):
    """In a process whose gdk-pixbuf knows our module alone: rounds of the
    three reads, each round in another order, so that none always comes
    first after the last round's frees. Prints the medians as JSON."""
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    import meps

    found = GdkPixbuf.Pixbuf.get_file_info(path)
    if found[0] is None or found[0].get_name() != "meps":
        raise SystemExit(f"{path}: gdk-pixbuf does not name the meps loader for it")
    reads = {
        "pixbuf": lambda: GdkPixbuf.Pixbuf.new_from_file(path),
        "meps.read": lambda: meps.read(path),
        "at size": lambda: GdkPixbuf.Pixbuf.new_from_file_at_size(path, THUMBNAIL, THUMBNAIL),
    }
    names = list(reads)
    times = {name: [] for name in names}
    sizes = {}
    for read in reads.values():
        read()  # the modules loaded, the file in the page cache
    for round_number in range(runs):
        turn = round_number % len(names)
        for name in names[turn:] + names[:turn]:
            seconds, picture = timed(reads[name])
            times[name].append(seconds)
            sizes[name] = (list(picture.pixels.shape[1::-1]) if name == "meps.read"
                           else [picture.get_width(), picture.get_height()])
            del picture
    if sizes["pixbuf"] != sizes["meps.read"]:
        raise SystemExit(f"{path}: gdk-pixbuf gave {sizes['pixbuf']}, meps.read {sizes['meps.read']}")
    print(json.dumps({"medians": {name: statistics.median(times[name]) for name in names},
                      "sizes": sizes}))
    return 0


def on_cores(cores):
    """A preexec_fn that keeps the child, and the threads it starts, on cores."""
    return lambda: os.sched_setaffinity(0, cores)


def pixbuf_environment(build, folder):
    """A loaders cache of our module alone and a MIME database that knows
    the paint program's files, as gdk-pixbuf's GIO sniffs."""
    query = subprocess.run(["pkg-config", "--variable=gdk_pixbuf_query_loaders", "gdk-pixbuf-2.0"],
                           check=True, capture_output=True, text=True).stdout.strip()
    os.makedirs(folder)
    cache = os.path.join(folder, "loaders.cache")
    with open(cache, "w") as out:
        subprocess.run([query, os.path.join(build, "libpixbufloader-meps.so")], check=True, stdout=out)
    packages = os.path.join(folder, "share", "mime", "packages")
    os.makedirs(packages)
    shutil.copy(os.path.join(SOURCE, "desktop", "meps.xml"), packages)
    subprocess.run(["update-mime-database", os.path.join(folder, "share", "mime")], check=True,
                   capture_output=True)
    data_dirs = os.environ.get("XDG_DATA_DIRS", "/usr/local/share:/usr/share")
    return dict(os.environ, GDK_PIXBUF_MODULE_FILE=cache, PYTHONPATH=os.path.join(build, "python"),
                XDG_DATA_DIRS=os.path.join(folder, "share") + ":" + data_dirs)


def pixbuf_medians(environment, cores, path, runs):
    out = subprocess.run([sys.executable, os.path.abspath(__file__), "--pixbuf-worker", path,
                          str(runs)], check=True, capture_output=True, text=True, env=environment,
                         preexec_fn=on_cores(cores)).stdout
    return json.loads(out)["medians"]


def plugin_folder(folder, name, plugins):
    """folder/name/imageformats holding copies of plugins, {file name: path}."""
    root = os.path.join(folder, name)
    os.makedirs(os.path.join(root, "imageformats"))
    for file_name, source in plugins.items():
        shutil.copy(source, os.path.join(root, "imageformats", file_name))
    return root


class QtRead:
    """What bench/qt_read.cpp printed for its reads of one file."""

    def __init__(self, output):
        self.seconds, self.images, self.children_cpu, self.loaded = [], set(), 0.0, []
        for line in output.splitlines():
            words = line.split() or [""]
            if words[0] == "read":
                self.seconds.append(float(words[1]))
                self.images.add(" ".join(words[2:]))
            elif words[0] == "children_cpu":
                self.children_cpu = float(words[1])
            elif words[0] == "loaded":
                self.loaded = words[1:]

    def checked(self, plugin, image):
        if self.loaded != [plugin] or self.images != {image}:
            raise SystemExit(f"expected {plugin} to give {image}; the reads gave "
                             f"{sorted(self.images)} with {self.loaded} loaded")
        return self


def qt_read(program, root, path, runs, environment, cores=None, warm_up=False):
    """warm_up: one read more first, left out of the seconds, which loads
    the plugin and its libraries."""
    out = subprocess.run([program, root, path, str(runs + warm_up)], check=True,
                         capture_output=True, text=True, env=environment,
                         preexec_fn=on_cores(cores) if cores else None).stdout
    result = QtRead(out)
    result.seconds = result.seconds[warm_up:]
    return result


def counting_ghostscript(folder):
    """A folder with a gs that logs each run before it runs Debian's, and its log."""
    real = shutil.which("gs")
    if real is None:
        raise SystemExit("gs is missing: scripts/install-deps.sh bench installs it")
    bin_folder = os.path.join(folder, "bin")
    os.makedirs(bin_folder)
    log = os.path.join(folder, "gs-runs.log")
    wrapper = os.path.join(bin_folder, "gs")
    with open(wrapper, "w") as out:
        out.write(f'#!/bin/sh\necho "$*" >> "{log}"\nexec "{real}" "$@"\n')
    os.chmod(wrapper, 0o755)
    return bin_folder, log


def ghostscript_runs(log):
    if not os.path.exists(log):
        return 0
    with open(log) as runs:
        count = len(runs.readlines())
    os.remove(log)
    return count


def picture_size(meps, path):
    info = meps.info(path)
    return f"{info['width']}x{info['height']}"


def kimg_bounding_box(path):
    """The size Ghostscript renders the page at, one pixel a point: the
    bounding box, which may hold a margin around the picture."""
    with open(path, "rb") as f:
        for line in f.read(4096).decode("latin-1").splitlines():
            if line.startswith("%%BoundingBox:"):
                left, bottom, right, top = (int(n) for n in line.split()[1:5])
                return f"{right - left}x{top - bottom}"
    raise SystemExit(f"{path}: no bounding box")


def times(count, word):
    return f"{count} {word}{'' if count == 1 else 's'}"


def ms(seconds):
    return f"{seconds * 1e3:.1f}ms"


def verdict(met):
    return "met" if met else "missed"


def print_pixbuf_table(rows, cores_all):
    print(f"gdk-pixbuf through libpixbufloader-meps.so (the only module in its loaders cache)"
          f" against meps.read")
    print(f"{'file':<18}{'cores':>6}{'new_from_file':>15}{'meps.read':>11}{'ratio':>7}"
          f"{'goal <=' + format(PIXBUF_RATIO_GOAL, '.1f'):>11}"
          f"{f'at_size {THUMBNAIL}':>13}{f'goal <{THUMBNAIL_GOAL * 1e3:.0f}ms':>13}")
    for name, cores, median in rows:
        ratio = median["pixbuf"] / median["meps.read"]
        print(f"{name:<18}{cores:>6}{ms(median['pixbuf']):>15}{ms(median['meps.read']):>11}"
              f"{ratio:>7.2f}{verdict(ratio <= PIXBUF_RATIO_GOAL):>11}"
              f"{ms(median['at size']):>13}{verdict(median['at size'] < THUMBNAIL_GOAL):>13}")
    print_scaling(rows, cores_all, {"new_from_file": "pixbuf", "meps.read": "meps.read",
                                    "at_size": "at size"})
    if any(name.startswith("cmyk") for name, _, _ in rows):
        print("  meps.read gives a CMYK file's own samples, the loader sRGB through Little CMS"
              " on every core: its ratio is not like for like")


def print_scaling(rows, cores_all, columns):
    """Each file's time on one core over its time on every core."""
    by_file = {}
    for name, cores, median in rows:
        by_file.setdefault(name, {})[cores] = median
    for name, runs in by_file.items():
        if 1 in runs and cores_all in runs and cores_all > 1:
            figures = ", ".join(f"{label} {runs[1][key] / runs[cores_all][key]:.2f}"
                                for label, key in columns.items())
            print(f"  scaling of {name}, 1 core / {cores_all} cores: {figures}")


def print_qt_table(rows, cores_all):
    print("QImageReader(path).read() through eps_meps.so, each Qt from a folder holding it alone")
    print(f"{'file':<18}{'cores':>6}{'Qt 5':>10}{'Qt 6':>10}")
    for name, cores, median in rows:
        print(f"{name:<18}{cores:>6}{ms(median['qt5']):>10}{ms(median['qt6']):>10}")
    print_scaling(rows, cores_all, {"Qt 5": "qt5", "Qt 6": "qt6"})


def system_kimg(program):
    """Where Qt 5's own kimg_eps.so is, or None."""
    system = subprocess.run([program, "--plugins-path"], check=True, capture_output=True,
                            text=True).stdout.strip()
    kimg = os.path.join(system, "imageformats", "kimg_eps.so")
    if os.path.exists(kimg):
        return kimg
    print(f"{kimg} is missing (scripts/install-deps.sh bench installs kimageformat-plugins)")
    return None


def measure_kimg(program, folder, environment, log, kimg, path, runs, ours):
    """kimg_eps.so against our Qt 5 plugin's medians, ours[cores];
    environment runs Ghostscript through the wrapper that writes log."""
    root = plugin_folder(folder, "kimg", {"kimg_eps.so": kimg})
    image = kimg_bounding_box(path) + " RGB32"
    result = qt_read(program, root, path, runs, environment).checked("kimg_eps.so", image)
    ran = ghostscript_runs(log)
    if ran != runs or result.children_cpu <= 0:
        raise SystemExit(f"kimg_eps.so read {runs} times, Ghostscript ran {ran} times")
    seconds = statistics.median(result.seconds)
    print(f"kimg_eps.so (kimageformats, Qt 5) on {os.path.basename(path)}: {seconds:.2f} s"
          f" (median of {runs}), {image}; Ghostscript ran {times(ran, 'time')},"
          f" {result.children_cpu:.1f} s of CPU")
    for cores, median in sorted(ours.items()):
        ratio = seconds / median
        print(f"  kimg_eps.so / eps_meps.so Qt 5 on {times(cores, 'core')}: {ratio:.0f} x"
              f" (goal >= {KIMG_RATIO_GOAL}: {verdict(ratio >= KIMG_RATIO_GOAL)})")
    print()


def print_both_in_one_folder(program, folder, environments, log, plugins, ours_alone):
    """Which plugin reads the paint program's file when both are in one
    folder; and which plugins Qt has in its list at all: it asks every one
    to read, by content, a file that none can and whose suffix names none."""
    root = plugin_folder(folder, "both", plugins)
    print(f"Qt 5 with {' and '.join(plugins)} in one folder:")
    result = qt_read(program, root, os.path.join(EXAMPLES, "rgb.eps"), 1, environments[1])
    print(f"  QImageReader(\"examples/rgb.eps\") (64x48 pixels): gave {' '.join(result.images)};"
          f" plugins loaded: {' '.join(result.loaded)};"
          f" Ghostscript ran {times(ghostscript_runs(log), 'time')}")
    note = os.path.join(folder, "note.xyz")
    with open(note, "w") as out:
        out.write("not a picture\n")
    for name, plugin_root in (("eps_meps.so alone", ours_alone), ("both", root)):
        out = subprocess.run([program, plugin_root, note, "1"], capture_output=True, text=True,
                             env=environments[0]).stdout
        asked = QtRead(out).loaded
        print(f"  a text file note.xyz, {name}: plugins asked: {' '.join(asked) or 'none'}")
    if "eps_meps.so" not in asked:
        print("  Qt left eps_meps.so out of its list: a plugin whose every key an earlier one"
              " has is never asked")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--kimg-runs", type=int, default=1,
                        help="reads of the first file by kimg_eps.so, tens of seconds each;"
                             " 0 leaves them out")
    parser.add_argument("--files", default="rgb.eps,cmyk-planes.eps",
                        help="of the benchmark's files (grey.eps, rgb.eps, cmyk-planes.eps,"
                             " grey-extras.eps); kimg_eps.so reads the first")
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--painting", help="a JPEG file to write the inputs from")
    parser.add_argument("--pixbuf-worker", nargs=2, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.pixbuf_worker:
        return pixbuf_worker(args.pixbuf_worker[0], int(args.pixbuf_worker[1]))
    args.build = os.path.abspath(args.build)
    sys.path.insert(0, os.path.join(args.build, "python"))
    import meps
    # Each plugin folder is the only one Qt looks in.
    environment = {key: value for key, value in os.environ.items() if key != "QT_PLUGIN_PATH"}
    every_core = os.sched_getaffinity(0)
    core_sets = [{min(every_core)}] + ([every_core] if len(every_core) > 1 else [])
    with tempfile.TemporaryDirectory(prefix="meps-loaders-") as folder:
        writer = [os.path.join(args.build, "meps_write_bench_files"), folder]
        subprocess.run(writer + ([args.painting] if args.painting else []), check=True,
                       capture_output=True)
        paths = [os.path.join(folder, name) for name in args.files.split(",")]
        print(f"cores available: {len(every_core)}; one core is core {min(every_core)};"
              f" medians of {args.runs} rounds", flush=True)
        pixbuf_env = pixbuf_environment(args.build, os.path.join(folder, "pixbuf"))
        pixbuf_rows = [(os.path.basename(path), len(cores),
                        pixbuf_medians(pixbuf_env, cores, path, args.runs))
                       for path in paths for cores in core_sets]
        print_pixbuf_table(pixbuf_rows, len(every_core))
        print()

        qt = os.path.join(args.build, "plugins", "qt")
        roots = {version: plugin_folder(folder, f"qt{version}", {
            "eps_meps.so": os.path.join(qt, f"qt{version}", "imageformats", "eps_meps.so")})
                 for version in (5, 6)}
        qt_rows = []
        for path in paths:
            image = picture_size(meps, path) + " RGB888"
            for cores in core_sets:
                median = {f"qt{version}": statistics.median(qt_read(
                    os.path.join(args.build, f"meps_qt{version}_read"), roots[version], path,
                    args.runs, environment, cores, True).checked("eps_meps.so", image).seconds)
                          for version in (5, 6)}
                qt_rows.append((os.path.basename(path), len(cores), median))
        print_qt_table(qt_rows, len(every_core))
        print()
        program = os.path.join(args.build, "meps_qt5_read")
        kimg = system_kimg(program)
        if kimg is None:
            return 0
        bin_folder, log = counting_ghostscript(folder)
        with_wrapper = dict(environment, PATH=bin_folder + os.pathsep + environment["PATH"])
        if args.kimg_runs > 0:
            first = os.path.basename(paths[0])
            ours = {cores: median["qt5"] for name, cores, median in qt_rows if name == first}
            measure_kimg(program, folder, with_wrapper, log, kimg, paths[0], args.kimg_runs, ours)
        ours_plugin = os.path.join(roots[5], "imageformats", "eps_meps.so")
        print_both_in_one_folder(program, folder, (environment, with_wrapper), log,
                                 {"kimg_eps.so": kimg, "eps_meps.so": ours_plugin}, roots[5])
    return 0


if __name__ == "__main__":
    sys.exit(main())
