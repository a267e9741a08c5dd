#!/usr/bin/env python3
"""vqxmark as a user sees it: whole processes, start to exit, against the I/O
floor (read the file, write one byte per value) and, for several files, -j 8
against -j 1, with the machine's memory bandwidth and the floor's own scaling
beside the speedup, so that a flat curve reads as a limit or as a fault.

Run by hand after a build (it registers the DLLs in a Wine prefix of its own):
    python3 bench/vqxmark_bench.py [--values N] [--files N] [--turns N]
Figures are medians over the turns, every measurement taking its turn within
each round; the page cache is warm (every input is read before the first turn)
and the prefix's wineserver is kept running, as it is for a user working in
one session. A numpy script doing the same job runs beside it when numpy is
installed (python3-numpy).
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
GOAL_SPEEDUP = 6.0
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
        # Kept running (status 2 when one already runs for the prefix).
        subprocess.call(["/usr/lib/wine/wineserver", "-p"], env=self.env)
        os.makedirs(self.folder, exist_ok=True)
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

    def numpy(self, source, output):
        start = time.perf_counter()
        text = subprocess.run(["/usr/bin/python3", "-c", NUMPY_JOB, source, output], capture_output=True,
                              text=True)
        seconds = time.perf_counter() - start
        if text.returncode != 0:
            return None
        return seconds, float(text.stdout.split()[-1])


def median(values):
    return statistics.median(values)


def verdict(met):
    return "met" if met else "MISSED"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "mingw64"))
    parser.add_argument("--folder", help="where the inputs go (default: BUILD/vqxmark-bench)")
    parser.add_argument("--values", type=int, default=100_000_000, help="16-bit values per file")
    parser.add_argument("--files", type=int, default=JOBS)
    parser.add_argument("--turns", type=int, default=5)
    args = parser.parse_args()
    bench = Bench(args)
    bench.prepare()
    have_numpy = subprocess.call(["/usr/bin/python3", "-c", "import numpy"], stderr=subprocess.DEVNULL) == 0

    one = bench.inputs[:1]
    marks = os.path.join(bench.folder, "one.marks")
    numpy_marks = os.path.join(bench.folder, "one.numpy.marks")
    rows = {k: [] for k in ("floor1", "own1", "run1", "whole1", "peak1", "own1_replace", "numpy_whole",
                            "numpy_own", "start", "floorJ1", "floorJ8", "wholeJ1", "wholeJ8", "ownJ1", "ownJ8",
                            "bw1", "bw8")}
    load = os.getloadavg()[0]
    for _ in range(args.turns):
        _, floor = bench.floor(1, one)
        rows["floor1"].append(floor)
        whole, doc = bench.vqxmark(1, one, marks)
        rows["whole1"].append(whole)
        rows["own1"].append(doc["summaries"][0]["wallSeconds"])
        rows["run1"].append(doc["total"]["wallSeconds"])
        rows["peak1"].append(doc["peakMemoryBytes"] or 0)
        _, doc = bench.vqxmark(1, one, marks, replace=True)
        rows["own1_replace"].append(doc["summaries"][0]["wallSeconds"])
        if have_numpy:
            result = bench.numpy(one[0], numpy_marks)
            if result:
                rows["numpy_whole"].append(result[0])
                rows["numpy_own"].append(result[1])
        rows["start"].append(bench.wine("vqxmark.exe", "--version")[0])
        for jobs in (1, JOBS):
            _, floor = bench.floor(jobs, bench.inputs)
            rows[f"floorJ{jobs}"].append(floor)
            whole, doc = bench.vqxmark(jobs, bench.inputs)
            rows[f"wholeJ{jobs}"].append(whole)
            rows[f"ownJ{jobs}"].append(doc["total"]["wallSeconds"])
        _, text = bench.wine("vqxmark_bench.exe", "bandwidth", "1", str(JOBS))
        figures = text.split()
        rows["bw1"].append(float(figures[4]))
        rows["bw8"].append(float(figures[8]))
    load_end = os.getloadavg()[0]
    m = {k: median(v) for k, v in rows.items() if v}

    same = have_numpy and open(marks, "rb").read() == open(numpy_marks, "rb").read() if m.get("numpy_whole") else None
    mb_in, mb_out = 2 * args.values / 1e6, args.values / 1e6
    print(f"vqxmark_bench: {args.values} 16-bit values per file ({mb_in:.0f} MB in, {mb_out:.0f} MB of marks), "
          f"{args.files} files, medians of {args.turns} turns; {os.cpu_count()} processors, load {load:.1f} at the "
          f"start and {load_end:.1f} at the end; page cache warm, wineserver kept running")
    print("one file")
    print(f"  I/O floor in process (read the file, write N bytes)   {m['floor1']:.3f} s")
    ratio_own = m["own1"] / m["floor1"]
    print(f"  vqxmark, its own wall time (the file's summary)       {m['own1']:.3f} s   / floor {ratio_own:.2f}"
          f"   goal <= {GOAL_FLOOR}: {verdict(ratio_own <= GOAL_FLOOR)}")
    print(f"  vqxmark, its whole run (with loading the classes)     {m['run1']:.3f} s   / floor "
          f"{m['run1'] / m['floor1']:.2f}")
    print(f"  vqxmark replacing the marks of a run before (own)     {m['own1_replace']:.3f} s   / floor "
          f"{m['own1_replace'] / m['floor1']:.2f}: the file system's price of an atomic replace")
    whole_floor = m["start"] + m["floor1"]
    print(f"  vqxmark, whole process                                {m['whole1']:.3f} s   / floor as a process "
          f"{whole_floor:.3f} s (start and exit + floor) = {m['whole1'] / whole_floor:.2f}")
    print(f"  vqxmark, peak memory                                  {m['peak1'] / 2**20:.1f} MiB "
          f"(input {mb_in / 1.048576:.0f} MiB)")
    if "numpy_whole" in m:
        ahead = m["whole1"] < m["numpy_whole"]
        print(f"  numpy script, whole process                           {m['numpy_whole']:.3f} s   its own time "
              f"{m['numpy_own']:.3f} s; marks {'identical' if same else 'DIFFERENT'}")
        print(f"  vqxmark / numpy, whole processes                      {m['whole1'] / m['numpy_whole']:.2f}"
              f"   goal < 1 (ahead): {verdict(ahead)}")
        print(f"  vqxmark own / numpy own                               {m['own1'] / m['numpy_own']:.2f}")
    else:
        print("  numpy script: numpy is not installed (python3-numpy), not compared")
    print(f"{args.files} files")
    speedup = m["wholeJ1"] / m["wholeJ8"]
    print(f"  vqxmark -j 1, whole process                           {m['wholeJ1']:.3f} s   (own {m['ownJ1']:.3f} s)")
    print(f"  vqxmark -j {JOBS}, whole process                           {m['wholeJ8']:.3f} s   (own {m['ownJ8']:.3f} s)")
    print(f"  speedup -j {JOBS} over -j 1, whole process               {speedup:.2f}   goal >= {GOAL_SPEEDUP}: "
          f"{verdict(speedup >= GOAL_SPEEDUP)}   (own timers {m['ownJ1'] / m['ownJ8']:.2f})")
    fixed = m["start"] + m["run1"] - m["own1"]
    amdahl = m["wholeJ1"] / (fixed + (m["wholeJ1"] - fixed) / JOBS)
    print(f"  fixed cost of a process: start and exit {m['start']:.3f} s (vqxmark --version), loading the classes "
          f"{m['run1'] - m['own1']:.3f} s")
    print(f"  speedup ceiling with the rest perfectly parallel       {amdahl:.2f}")
    floor_speedup = m["floorJ1"] / m["floorJ8"]
    print(f"  I/O floor, {JOBS} files one thread / {JOBS} threads          {m['floorJ1']:.3f} s / {m['floorJ8']:.3f} s"
          f" = {floor_speedup:.2f}: the I/O path's own scaling")
    print(f"  memory bandwidth, 1 thread / {JOBS} threads (copy)          {m['bw1']:.1f} / {m['bw8']:.1f} GB/s = "
          f"{m['bw8'] / m['bw1']:.2f}")
    print(f"  vqxmark -j {JOBS} / I/O floor with {JOBS} threads               {m['ownJ8'] / m['floorJ8']:.2f} (own timer), "
          f"-j 1 / floor one thread {m['ownJ1'] / m['floorJ1']:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
