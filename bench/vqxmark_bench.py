#!/usr/bin/env python3
"""vqxmark as a user sees it: whole processes, start to exit, against the I/O
floor (read the file, write one byte per value) and, for several files, -j 8
against -j 1, with the machine's memory bandwidth and the floor's own scaling
beside the speedup, so that a flat curve reads as a limit or as a fault.

One large file is marked in ranges, each in a graph of its own: -j 8 on a
file of 800 million values against the floor of the same work done eight
ways at once (eight readers of an eighth each, the marks written into one
file by the faster of eight writers at their offsets and one writer) and
against -j 1; and the peak memory of a sparse 5 GiB file at -j 8 against one
graph's.

Run by hand after a build (it registers the DLLs in a Wine prefix of its own):
    python3 bench/vqxmark_bench.py [--values N] [--files N] [--turns N] [--large N] [--only-large]
Figures are medians over the turns, every measurement taking its turn within
each round; the page cache is warm (every input is read before the first turn)
and the prefix's wineserver is kept running (a cold start of Wine costs more),
as it is for a user working in one session. Wine starts its desktop process (explorer.exe /desktop) for any
process that loads quartz and ends it a moment after: every vqxmark run is
timed both with the desktop gone (a pause before it: commands typed seconds
apart) and still up (right after another run). A numpy script doing the same
job runs beside it when numpy is installed (python3-numpy).
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GOAL_FLOOR = 1.5
DESKTOP_GONE_SECONDS = 2.0 # Wine's desktop process has ended by then
GOAL_SPEEDUP = 6.0
GOAL_RANGES_FLOOR = 1.25
SPARSE_BYTES = 5 << 30
JOBS = 8

NUMPY_JOB = r"""
import sys, time, numpy as np
start = time.perf_counter()
x = np.fromfile(sys.argv[1], dtype='<i2')
marks = np.full(x.size, 128, dtype=np.uint8)
marks[1:][x[1:] != x[:-1]] = 127
if x.size > 1:
    marks[0] = marks[1]
marks.tofile(sys.argv[2])
changes = int(np.count_nonzero(marks == 127))
print(f"numpy changes {changes} seconds {time.perf_counter() - start:.4f}")
"""


def wine_env(prefix):
    env = dict(os.environ)
    env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", WINEARCH="win64")
    return env


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Bench:
    def __init__(self, args):
        self.build = os.path.abspath(args.build)
        self.bin = os.path.join(self.build, "bin")
        self.prefix = os.path.join(self.build, "wineprefix-bench")
        self.env = wine_env(self.prefix)
        self.folder = os.path.abspath(args.folder or os.path.join(self.build, "vqxmark-bench"))
        self.values = args.values
        self.inputs = [os.path.join(self.folder, f"in{i}.raw") for i in range(args.files)]
        self.tiny = os.path.join(self.folder, "tiny.raw")

    def wine(self, *args, check=True):
        """Runs a program of the build under Wine; returns (seconds start to exit, stdout)."""
        command = ["/usr/lib/wine/wine64", os.path.join(self.bin, args[0]), *args[1:]]
        out_path = os.path.join(self.folder, "stdout.txt")
        with open(out_path, "wb") as out, open(os.path.join(self.folder, "stderr.txt"), "wb") as err:
            start = time.perf_counter()
            code = subprocess.call(command, env=self.env, stdout=out, stderr=err, stdin=subprocess.DEVNULL)
            seconds = time.perf_counter() - start
        with open(out_path, encoding="utf-8", errors="replace") as out:
            text = out.read().replace("\r", "")
        if check and code != 0:
            with open(os.path.join(self.folder, "stderr.txt"), errors="replace") as err:
                sys.exit(f"vqxmark_bench: {args[0]} failed ({code}): {err.read().strip()}")
        return seconds, text

    def prepare(self):
        dlls = [os.path.join(self.bin, d) for d in ("VqxComponents.dll", "VqxChangeDetection.dll")]
        subprocess.check_call([os.path.join(ROOT, "cmake", "wine-prefix"), "setup", self.prefix, *dlls],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # A server that outlives each run (for 30 s after the last), as in a
        # session: persistence is set only by the server's own start, so the
        # bench prefix's running one (the setup's, or a persistent one left by a
        # run before) is ended first.
        subprocess.call(["/usr/lib/wine/wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        subprocess.check_call(["/usr/lib/wine/wineserver", "-p30"], env=self.env)
        os.makedirs(self.folder, exist_ok=True)
        with open(self.tiny, "wb") as f:
            f.write(b"\0\0")
        for i, path in enumerate(self.inputs):
            if not os.path.exists(path) or os.path.getsize(path) != 2 * self.values:
                self.wine("vqxmark_bench.exe", "write", windows_path(path), str(self.values), str(1000 + i))
        for path in self.inputs:  # the page cache warm
            with open(path, "rb") as f:
                while f.read(1 << 24):
                    pass

    def vqxmark(self, jobs, inputs, output=None, replace=False):
        """Whole process and the --json document; the marks of a previous run
        removed first (as the floor writes a new file), unless replace."""
        if not replace:
            for path in [output] if output else [p + ".marks" for p in inputs]:
                if os.path.exists(path):
                    os.remove(path)
        args = ["vqxmark.exe", "--raw", "--bits", "16", "--rate", "1000000", "--json", "-j", str(jobs)]
        if output:
            args += ["-o", windows_path(output)]
        seconds, text = self.wine(*args, *map(windows_path, inputs))
        doc = json.loads(text)
        return seconds, doc

    def floor(self, jobs, inputs):
        """The floor's own timer: the fastest of the piece sizes it tries."""
        seconds, text = self.wine("vqxmark_bench.exe", "floor", str(self.values), str(jobs),
                                  *map(windows_path, inputs))
        return seconds, float(text.split()[-1])

    def range_floor(self, jobs, source):
        """The floor of one file in jobs ranges: {offsets, onewriter, sized, mapped, seconds (the faster)}."""
        _, text = self.wine("vqxmark_bench.exe", "rangefloor", str(jobs), windows_path(source))
        f = text.split()
        return {f[i]: float(f[i + 1]) for i in range(3, len(f) - 1, 2)}

    def settle(self, desktop):
        """Leaves Wine's desktop process gone or up for the next run."""
        if desktop == "gone":
            time.sleep(DESKTOP_GONE_SECONDS)
        else:
            self.wine("vqxmark.exe", "--raw", "--bits", "16", "--rate", "1000", "--quiet", windows_path(self.tiny))

    def numpy(self, source, output):
        start = time.perf_counter()
        text = subprocess.run(["/usr/bin/python3", "-c", NUMPY_JOB, source, output], capture_output=True,
                              text=True)
        seconds = time.perf_counter() - start
        if text.returncode != 0:
            return None
        return seconds, float(text.stdout.split()[-1])


def large(bench, args):
    """One large file in ranges; the peak memory of a sparse 5 GiB file."""
    source = os.path.join(bench.folder, "large.raw")
    if not os.path.exists(source) or os.path.getsize(source) != 2 * args.large:
        bench.wine("vqxmark_bench.exe", "write", windows_path(source), str(args.large), "99")
    sparse = os.path.join(bench.folder, "sparse5g.raw")
    with open(sparse, "wb") as f:
        f.truncate(SPARSE_BYTES)
    with open(source, "rb") as f:  # the page cache warm
        while f.read(1 << 24):
            pass
    marks = os.path.join(bench.folder, "large.marks")
    rows = {}
    load = os.getloadavg()[0]
    for _ in range(args.turns):
        floors = bench.range_floor(JOBS, source)
        for key in ("offsets", "onewriter", "sized", "mapped"):
            rows.setdefault(key, []).append(floors[key])
        rows.setdefault("floor", []).append(floors["seconds"])
        rows.setdefault("floor1", []).append(bench.range_floor(1, source)["seconds"])
        for jobs in (1, JOBS):
            bench.settle("up")
            whole, doc = bench.vqxmark(jobs, [source], marks)
            rows.setdefault(f"whole{jobs}", []).append(whole)
            rows.setdefault(f"own{jobs}", []).append(doc["summaries"][0]["wallSeconds"])
            rows.setdefault(f"run{jobs}", []).append(doc["total"]["wallSeconds"])
            rows.setdefault(f"graphs{jobs}", []).append(doc["total"]["graphsAtOnce"])
            rows.setdefault(f"peak{jobs}", []).append(doc["peakMemoryBytes"] or 0)
    for jobs in (1, JOBS):
        _, doc = bench.vqxmark(jobs, [sparse], os.path.join(bench.folder, "sparse5g.marks"))
        rows[f"sparsepeak{jobs}"] = [doc["peakMemoryBytes"] or 0]
        rows[f"sparsegraphs{jobs}"] = [doc["total"]["graphsAtOnce"]]
    os.remove(os.path.join(bench.folder, "sparse5g.marks"))
    load_end = os.getloadavg()[0]
    m = {k: median(v) for k, v in rows.items()}
    print(f"one large file: {args.large} 16-bit values ({2 * args.large / 1e6:.0f} MB in), medians of {args.turns} "
          f"turns; {os.cpu_count()} processors, load {load:.1f} at the start and {load_end:.1f} at the end")
    print(f"  floor, {JOBS} readers of an eighth each at once, marks into one file: {JOBS} writers at their offsets "
          f"{m['offsets']:.3f} s, one writer {m['onewriter']:.3f} s; the faster {m['floor']:.3f} s "
          f"(one reader: {m['floor1']:.3f} s)")
    print(f"  the eight writers into a file sized first {m['sized']:.3f} s; copying into views of it (first-touch "
          f"page faults of a mapped file) {m['mapped']:.3f} s")
    own1, own8 = m["own1"], m[f"own{JOBS}"]
    print(f"  vqxmark -j 1, its own wall time (the file's)          {own1:.3f} s   / floor {own1 / m['floor']:.2f}"
          f"   ({m['graphs1']:.0f} graph)")
    print(f"  vqxmark -j {JOBS}, its own wall time (the file's)          {own8:.3f} s   / floor "
          f"{own8 / m['floor']:.2f}   goal <= {GOAL_RANGES_FLOOR}: {verdict(own8 / m['floor'] <= GOAL_RANGES_FLOOR)}"
          f"   ({m[f'graphs{JOBS}']:.0f} graphs)")
    for jobs in (1, JOBS):
        print(f"  vqxmark -j {jobs}, the run's wall time (with loading the classes) {m[f'run{jobs}']:.3f} s   / floor "
              f"{m[f'run{jobs}'] / m['floor']:.2f}")
    print(f"  vqxmark -j {JOBS} / -j 1, own wall times                    {own8 / own1:.2f}   goal <= 1: "
          f"{verdict(own8 <= own1)}; whole processes {m[f'whole{JOBS}']:.3f} s / {m['whole1']:.3f} s")
    print(f"  vqxmark -j {JOBS} / the {JOBS} writers' floor at their offsets     {own8 / m['offsets']:.2f}")
    p1, p8 = m["sparsepeak1"], m[f"sparsepeak{JOBS}"]
    print(f"  peak memory, sparse 5 GiB file: -j 1 {p1 / 2**20:.1f} MiB ({m['sparsegraphs1']:.0f} graph), -j {JOBS} "
          f"{p8 / 2**20:.1f} MiB ({m[f'sparsegraphs{JOBS}']:.0f} graphs) = {p8 / p1:.2f}x   goal <= {JOBS}x: "
          f"{verdict(p8 <= JOBS * p1)}")


def median(values):
    return statistics.median(values)


def verdict(met):
    return "met" if met else "MISSED"


STATES = ("gone", "up")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "mingw64"))
    parser.add_argument("--folder", help="where the inputs go (default: BUILD/vqxmark-bench)")
    parser.add_argument("--values", type=int, default=100_000_000, help="16-bit values per file")
    parser.add_argument("--files", type=int, default=JOBS)
    parser.add_argument("--turns", type=int, default=5)
    parser.add_argument("--large", type=int, default=800_000_000, help="16-bit values of the one large file")
    parser.add_argument("--only-large", action="store_true", help="only the large file and the sparse one")
    args = parser.parse_args()
    bench = Bench(args)
    if args.only_large:
        bench.inputs = []
    bench.prepare()
    large(bench, args)
    if args.only_large:
        return 0
    have_numpy = subprocess.call(["/usr/bin/python3", "-c", "import numpy"], stderr=subprocess.DEVNULL) == 0

    one = bench.inputs[:1]
    marks = os.path.join(bench.folder, "one.marks")
    numpy_marks = os.path.join(bench.folder, "one.numpy.marks")
    rows = {}

    def add(key, value):
        rows.setdefault(key, []).append(value)

    load = os.getloadavg()[0]
    for _ in range(args.turns):
        add("floor1", bench.floor(1, one)[1])
        for state in STATES:
            bench.settle(state)
            whole, doc = bench.vqxmark(1, one, marks)
            add(f"whole1 {state}", whole)
            add(f"own1 {state}", doc["summaries"][0]["wallSeconds"])
            add(f"run1 {state}", doc["total"]["wallSeconds"])
            add("peak1", doc["peakMemoryBytes"] or 0)
        _, doc = bench.vqxmark(1, one, marks, replace=True)
        add("own1 replace", doc["summaries"][0]["wallSeconds"])
        if have_numpy:
            result = bench.numpy(one[0], numpy_marks)
            if result:
                add("numpy whole", result[0])
                add("numpy own", result[1])
        add("start", bench.wine("vqxmark.exe", "--version")[0])
        for jobs in (1, JOBS):
            add(f"floorJ{jobs}", bench.floor(jobs, bench.inputs)[1])
        for state in STATES:
            for jobs in (1, JOBS):
                bench.settle(state)
                whole, doc = bench.vqxmark(jobs, bench.inputs)
                add(f"wholeJ{jobs} {state}", whole)
                add(f"ownJ{jobs} {state}", doc["total"]["wallSeconds"])
        _, text = bench.wine("vqxmark_bench.exe", "bandwidth", "1", str(JOBS))
        figures = text.split()
        add("bw1", float(figures[4]))
        add("bw8", float(figures[8]))
    load_end = os.getloadavg()[0]
    m = {k: median(v) for k, v in rows.items()}

    same = None
    if "numpy whole" in m:
        with open(marks, "rb") as a, open(numpy_marks, "rb") as b:
            same = a.read() == b.read()
    mb_in, mb_out = 2 * args.values / 1e6, args.values / 1e6
    print(f"vqxmark_bench: {args.values} 16-bit values per file ({mb_in:.0f} MB in, {mb_out:.0f} MB of marks), "
          f"{args.files} files, medians of {args.turns} turns; {os.cpu_count()} processors, load {load:.1f} at the "
          f"start and {load_end:.1f} at the end; page cache warm, wineserver kept running; 'desktop gone/up': "
          f"Wine's desktop process ended before the run / still up from a run before")
    floor = m["floor1"]
    start = m["start"]
    print("one file")
    print(f"  I/O floor in process (read the file, write N bytes)   {floor:.3f} s")
    for state in STATES:
        own = m[f"own1 {state}"]
        print(f"  vqxmark, its own wall time, desktop {state:<4}            {own:.3f} s   / floor {own / floor:.2f}"
              f"   goal <= {GOAL_FLOOR}: {verdict(own / floor <= GOAL_FLOOR)}")
    print(f"  vqxmark replacing the marks of a run before (own)     {m['own1 replace']:.3f} s   / floor "
          f"{m['own1 replace'] / floor:.2f}: the file system's price of an atomic replace")
    for state in STATES:
        run, own = m[f"run1 {state}"], m[f"own1 {state}"]
        print(f"  loading the classes before the graphs, desktop {state:<4}  {run - own:.3f} s")
    print(f"  start and exit of a process (vqxmark --version)       {start:.3f} s")
    for state in STATES:
        whole = m[f"whole1 {state}"]
        print(f"  vqxmark, whole process, desktop {state:<4}                 {whole:.3f} s   / floor as a process "
              f"{start + floor:.3f} s (start and exit + floor) = {whole / (start + floor):.2f}")
    print(f"  vqxmark, peak memory                                  {m['peak1'] / 2**20:.1f} MiB "
          f"(input {mb_in / 1.048576:.0f} MiB)")
    if "numpy whole" in m:
        print(f"  numpy script, whole process                           {m['numpy whole']:.3f} s   its own time "
              f"{m['numpy own']:.3f} s; marks {'identical' if same else 'DIFFERENT'}")
        for state in STATES:
            ratio = m[f"whole1 {state}"] / m["numpy whole"]
            print(f"  vqxmark / numpy, whole processes, desktop {state:<4}       {ratio:.2f}   goal < 1 (ahead): "
                  f"{verdict(ratio < 1)}")
        print(f"  vqxmark / numpy, their own timers                     {m['own1 up'] / m['numpy own']:.2f}")
    else:
        print("  numpy script: numpy is not installed (python3-numpy), not compared")
    print(f"{args.files} files")
    for state in STATES:
        j1, j8 = m[f"wholeJ1 {state}"], m[f"wholeJ{JOBS} {state}"]
        o1, o8 = m[f"ownJ1 {state}"], m[f"ownJ{JOBS} {state}"]
        print(f"  desktop {state}: -j 1 {j1:.3f} s, -j {JOBS} {j8:.3f} s whole process (own {o1:.3f} s, {o8:.3f} s)")
        print(f"    speedup -j {JOBS} over -j 1, whole process           {j1 / j8:.2f}   goal >= {GOAL_SPEEDUP}: "
              f"{verdict(j1 / j8 >= GOAL_SPEEDUP)}   (own timers {o1 / o8:.2f})")
        fixed = start + m[f"run1 {state}"] - m[f"own1 {state}"]
        ceiling = j1 / (fixed + (j1 - fixed) / JOBS)
        print(f"    fixed cost of a run {fixed:.3f} s (start and exit, loading the classes): speedup ceiling "
              f"with the rest perfectly parallel {ceiling:.2f}")
    print(f"  I/O floor, {JOBS} files one thread / {JOBS} threads          {m['floorJ1']:.3f} s / "
          f"{m[f'floorJ{JOBS}']:.3f} s = {m['floorJ1'] / m[f'floorJ{JOBS}']:.2f}: the I/O path's own scaling")
    print(f"  memory bandwidth, 1 thread / {JOBS} threads (copy)          {m['bw1']:.1f} / {m['bw8']:.1f} GB/s = "
          f"{m['bw8'] / m['bw1']:.2f}")
    for state in STATES:
        print(f"  vqxmark / I/O floor, own timers, desktop {state:<4}        -j {JOBS} "
              f"{m[f'ownJ{JOBS} {state}'] / m[f'floorJ{JOBS}']:.2f}, -j 1 {m[f'ownJ1 {state}'] / m['floorJ1']:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
