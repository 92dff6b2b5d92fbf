#!/usr/bin/env python3
"""GIMP 2.10's load and PNG export through file-meps against GIMP's PostScript plug-in.

Writes the benchmark's files from the painting (bench/write_bench_files.cpp)
and, for each of --files, on one core and on every core (the affinity of
gimp-console, which its plug-ins and Ghostscript inherit), runs one
gimp-console session per loader that loads the file and exports it with
file-png-save-defaults (GIMP's own export settings, printed) again and
again, each image deleted before the next:
  file-meps-load and gimp-file-load (which must pick file-meps: the
    picture's true size, no alpha), --runs times;
  file-pnm-load of the same picture as meps convert writes it to PGM or
    PPM, --runs times: what GIMP itself takes to load its pixels;
  file-ps-load, which renders the page through Ghostscript, --ps-runs
    times at the file's true size (file-ps-load-setargs: the file's
    resolution, its picture's width and height, no bounding box) and
    --ps-runs times at file-ps's defaults (100 dpi), as users get it.
Script-Fu's gettimeofday times each load and each export inside the
session, so GIMP's start-up is in no figure; the medians are printed, and
as a check each session's wall time less that of a session that only
quits, over its loads. Each load is checked for its image's and layer's
size, and each export for a PNG of the layer's size. The goal: file-meps
at least 20 times as fast as file-ps at the true size, load and export;
last, each loader's time on one core over its time on every core.

Usage: bench/gimp.py [--runs N] [--ps-runs N] [--files rgb.eps,...]
                     [--build build/default] [--painting FILE.jpg]
Run it with Debian's /usr/bin/python3 from the project's root;
`scripts/install-deps.sh bench` installs what it needs.
"""
import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

SYSTEM_PLUG_INS = "/usr/lib/gimp/2.0/plug-ins"
RATIO_GOAL = 20
EMPTY_SESSIONS = 3
BASE_TYPES = ("RGB", "grey", "indexed")
RATIO_LOADERS = ("file-meps-load", "file-ps true size", "file-pnm-load")

# Script-Fu keeps no definition from one batch command to the next, so the
# whole session is one command. (bench N LOAD-EXPR PREFIX FACTS) loads and
# exports N times and writes a line a load: image size, layer size, alpha,
# base type, load and export seconds.
PRELUDE = """
(define (elapsed a b) (+ (- (car b) (car a)) (/ (- (cadr b) (cadr a)) 1000000.0)))
(define (put port . items)
  (for-each (lambda (x) (display x port) (display " " port)) items)
  (newline port))
(define (bench-once load-it out port)
  (let* ((t0 (gettimeofday))
         (image (car (load-it)))
         (t1 (gettimeofday))
         (drawable (car (gimp-image-get-active-drawable image))))
    (file-png-save-defaults RUN-NONINTERACTIVE image drawable out out)
    (put port (car (gimp-image-width image)) (car (gimp-image-height image))
         (car (gimp-drawable-width drawable)) (car (gimp-drawable-height drawable))
         (car (gimp-drawable-has-alpha drawable)) (car (gimp-image-base-type image))
         (elapsed t0 t1) (elapsed t1 (gettimeofday)))
    (gimp-image-delete image)))
(define (bench n load-it prefix facts)
  (let ((port (open-output-file facts)))
    (let loop ((i 0))
      (when (< i n)
        (bench-once load-it (string-append prefix (number->string i) ".png") port)
        (loop (+ i 1))))
    (close-output-port port)))
"""


def scheme_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def loaders(path, info, raw):
    """Each loader's name, Script-Fu call and the call that sets it up;
    GIMP's PNM loader reads the same picture as meps convert wrote it."""
    f, r = scheme_string(path), scheme_string(raw)
    colour = 5 if info["grey"] else 6  # file-ps's grey or colour image
    true_size = (f"(file-ps-load-setargs {info['dpi']:g} {info['width']} {info['height']} 0"
                 f' "1" {colour} 1 1)')
    return [("file-meps-load", f'(file-meps-load RUN-NONINTERACTIVE {f} {f} "")', ""),
            ("gimp-file-load", f"(gimp-file-load RUN-NONINTERACTIVE {f} {f})", ""),
            ("file-pnm-load", f"(file-pnm-load RUN-NONINTERACTIVE {r} {r})", ""),
            ("file-ps true size", f"(file-ps-load RUN-NONINTERACTIVE {f} {f})", true_size),
            ("file-ps 100 dpi", f"(file-ps-load RUN-NONINTERACTIVE {f} {f})", "")]


class Gimp:
    """gimp-console in a GIMP folder of its own whose plug-in path puts the
    built plug-in beside GIMP's."""

    def __init__(self, program, plug_ins, folder):
        self.program, self.folder = program, folder
        home = os.path.join(folder, "gimp-home")
        os.makedirs(os.path.join(home, "gradients"))  # GIMP warns at its quit without it
        with open(os.path.join(home, "gimprc"), "w") as out:
            out.write(f'(plug-in-path "{plug_ins}:{SYSTEM_PLUG_INS}")\n')
        self.environment = dict(os.environ, GIMP2_DIRECTORY=home,
                                XDG_CACHE_HOME=os.path.join(folder, "cache"),
                                XDG_CONFIG_HOME=os.path.join(folder, "config"))

    def session(self, cores, commands):
        """The wall time of one session that runs commands and quits."""
        args = [self.program, "-i", "-d", "-f"]
        for command in commands + ["(gimp-quit 0)"]:
            args += ["-b", command]
        start = time.perf_counter()
        run = subprocess.run(args, capture_output=True, text=True, env=self.environment,
                             preexec_fn=lambda: os.sched_setaffinity(0, cores))
        seconds = time.perf_counter() - start
        if run.returncode != 0 or "execution error" in run.stderr:
            raise SystemExit(f"gimp-console failed:\n{run.stderr}")
        return seconds

    def bench(self, cores, call, setup, runs):
        """Per load (image size, layer size, alpha, load s, export s), each
        export checked; and the session's wall time."""
        prefix = os.path.join(self.folder, "out")
        body = (f"{PRELUDE}{setup}(bench {runs} (lambda () {call}) {scheme_string(prefix)}"
                f" {scheme_string(prefix + '.facts')})")
        wall = self.session(cores, [body])
        loads = [Load(line.split()) for line in read_and_remove(prefix + ".facts").splitlines()]
        if len(loads) != runs:
            raise SystemExit(f"{call}: {len(loads)} of {runs} loads were written")
        for number, load in enumerate(loads):
            check_png(f"{prefix}{number}.png", load.layer)
        return loads, wall


class Load:
    """One line of the session's facts."""

    def __init__(self, words):
        self.image, self.layer = (int(words[0]), int(words[1])), (int(words[2]), int(words[3]))
        self.alpha, self.base = words[4] == "1", BASE_TYPES[int(words[5])]
        self.load, self.export = float(words[6]), float(words[7])


def read_and_remove(path):
    with open(path) as text:
        content = text.read()
    os.remove(path)
    return content


def check_png(path, size):
    """The export is a PNG of the layer's size; it is removed."""
    with open(path, "rb") as png:
        header = png.read(24)
    os.remove(path)
    if header[:8] != b"\x89PNG\r\n\x1a\n" or struct.unpack(">II", header[16:24]) != size:
        raise SystemExit(f"{path}: not a PNG of {size[0]}x{size[1]}")


def png_defaults(gimp, cores):
    """GIMP's PNG export settings, as file-png-get-defaults gives them."""
    facts = os.path.join(gimp.folder, "png.facts")
    gimp.session(cores, [f"(let ((port (open-output-file {scheme_string(facts)})))"
                         " (display (file-png-get-defaults) port) (close-output-port port))"])
    values = read_and_remove(facts).strip("() \n").split()
    names = "interlace compression bkgd gama offs phys time comment save-transparent".split()
    return ", ".join(f"{name} {value}" for name, value in zip(names, values))


def size(pair):
    return f"{pair[0]}x{pair[1]}"


def check_true_size(name, loads, info):
    true = (info["width"], info["height"])
    for load in loads:
        if load.image != true or load.layer != true or load.alpha:
            raise SystemExit(f"{name} gave {size(load.image)} (layer {size(load.layer)}, alpha"
                             f" {load.alpha}), not the picture's {size(true)} without alpha")


def row(name, cores, loader, loads, wall, empty):
    """Prints a loader's medians; returns (load, load and export)."""
    load = statistics.median(l.load for l in loads)
    export = statistics.median(l.export for l in loads)
    by_subtraction = (wall - empty) / len(loads)
    print(f"{name:<17}{cores:>6}  {loader:<19}{load:>9.2f}{export:>9.2f}{load + export:>9.2f}"
          f"{by_subtraction:>11.2f}{len(loads):>6}  {size(loads[0].image)} ({size(loads[0].layer)}"
          f" {loads[0].base}{' alpha' if loads[0].alpha else ''})", flush=True)
    return load, load + export


def picture_info(meps, path):
    info = meps.info(path)
    return {"width": info["width"], "height": info["height"], "dpi": info["xDpi"],
            "grey": "grey" in info["kind"]}


def raw_copy(build, path, info):
    """The picture as meps convert writes it to PGM or PPM."""
    raw = os.path.splitext(path)[0] + (".pgm" if info["grey"] else ".ppm")
    subprocess.run([os.path.join(build, "meps"), "convert", "--quiet", path, raw], check=True)
    return raw


def print_ratio(figures):
    """file-ps over file-meps; over file-pnm-load too, which bounds what
    any loader's ratio can be, its pixels costing GIMP alone."""
    if not all(name in figures for name in RATIO_LOADERS):
        return
    ours, ps, pnm = (figures[name] for name in RATIO_LOADERS)
    ratio = ps[1] / ours[1]
    print(f"  file-ps at the true size / file-meps: load and export {ratio:.1f} x"
          f" (goal >= {RATIO_GOAL}: {'met' if ratio >= RATIO_GOAL else 'missed'}),"
          f" load alone {ps[0] / ours[0]:.1f} x; file-ps / file-pnm-load:"
          f" {ps[1] / pnm[1]:.1f} x and {ps[0] / pnm[0]:.1f} x", flush=True)


def print_scaling(name, by_cores):
    """Each loader's load and export on one core over on every core."""
    if len(by_cores) == 2:
        one, every = (by_cores[cores] for cores in sorted(by_cores))
        print(f"  scaling of {name}, 1 core / {max(by_cores)} cores: "
              + ", ".join(f"{loader} {one[loader][1] / every[loader][1]:.2f}" for loader in one))


def bench_file(gimp, args, meps, path, core_sets, empty):
    info = picture_info(meps, path)
    name, raw = os.path.basename(path), raw_copy(args.build, path, info)
    by_cores = {}
    for cores in core_sets:
        figures = by_cores[len(cores)] = {}
        for loader, call, setup in loaders(path, info, raw):
            ps = loader.startswith("file-ps")
            runs = args.ps_runs if ps else args.runs
            if runs == 0:
                continue
            loads, wall = gimp.bench(cores, call, setup, runs)
            if not ps:
                check_true_size(loader, loads, info)
            figures[loader] = row(name, len(cores), loader, loads, wall, empty[len(cores)])
        print_ratio(figures)
    os.remove(raw)
    print_scaling(name, by_cores)


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5,
                        help="loads a session through each loader but file-ps")
    parser.add_argument("--ps-runs", type=int, default=1,
                        help="loads through file-ps a session, 10 to 25 s each; 0 leaves"
                             " file-ps out")
    parser.add_argument("--files", default="rgb.eps",
                        help="of the benchmark's files (grey.eps, rgb.eps, cmyk-planes.eps)")
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--painting", help="a JPEG file to write the inputs from")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    return args


def gimp_and_plug_ins(build):
    program = shutil.which("gimp-console-2.10") or shutil.which("gimp-console")
    if program is None:
        raise SystemExit("gimp-console is missing: scripts/install-deps.sh bench installs it")
    plug_ins = os.path.join(build, "plugins", "gimp", "plug-ins")
    if not os.path.exists(os.path.join(plug_ins, "file-meps", "file-meps")):
        raise SystemExit(f"{plug_ins}/file-meps/file-meps is missing: build the project first")
    return program, plug_ins


def write_files(args, folder):
    writer = [os.path.join(args.build, "meps_write_bench_files"), folder]
    subprocess.run(writer + ([args.painting] if args.painting else []), check=True,
                   capture_output=True)
    written = sorted(os.listdir(folder))
    if not set(args.files.split(",")) <= set(written):
        raise SystemExit(f"--files {args.files}: the benchmark's files are {', '.join(written)}")


def empty_sessions(gimp, core_sets):
    """GIMP's start and quit, the median of a few sessions on each core set."""
    empty = {len(cores): statistics.median(gimp.session(cores, [])
                                           for _ in range(EMPTY_SESSIONS))
             for cores in core_sets}
    print("GIMP's start and quit: " + ", ".join(f"{seconds:.2f} s on {cores} core(s)"
                                                for cores, seconds in empty.items()))
    return empty


def main():
    args = parse_arguments()
    program, plug_ins = gimp_and_plug_ins(args.build)
    sys.path.insert(0, os.path.join(args.build, "python"))
    import meps
    every_core = os.sched_getaffinity(0)
    core_sets = [{min(every_core)}] + ([every_core] if len(every_core) > 1 else [])
    with tempfile.TemporaryDirectory(prefix="meps-gimp-") as folder:
        write_files(args, folder)
        gimp = Gimp(program, plug_ins, os.path.join(folder, "gimp"))
        gimp.session(every_core, [])  # GIMP's first start, which queries every plug-in
        print(f"cores available: {len(every_core)}; one core is core {min(every_core)}")
        print(f"export: file-png-save-defaults ({png_defaults(gimp, every_core)})")
        print("seconds: medians of the loads and exports, timed inside one gimp-console session"
              " a loader by Script-Fu's gettimeofday; 'by subtr.': the session's wall time less"
              f" the median of {EMPTY_SESSIONS} sessions that only quit, over its loads")
        empty = empty_sessions(gimp, core_sets)
        print(f"{'file':<17}{'cores':>6}  {'loader':<19}{'load':>9}{'export':>9}{'both':>9}"
              f"{'by subtr.':>11}{'loads':>6}  image (layer, type)")
        for name in args.files.split(","):
            bench_file(gimp, args, meps, os.path.join(folder, name), core_sets, empty)
    return 0


if __name__ == "__main__":
    sys.exit(main())
