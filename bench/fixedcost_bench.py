#!/usr/bin/env python3
"""A run's fixed and marginal cost against what the platform itself costs:
vqxmark beside a minimal DirectShow program of our own (minimalgraph_bench:
File Source -> WAVE Parser -> Null Renderer, no clock), both timed inside the
process from before CoInitializeEx to after the graph's completion, on the
same small WAV file; and vqxmark -j 8 on eight files of 10M and of 100M
16-bit values, its marginal cost between the two against the eight-way I/O
floor's (eight files read and their marks written eight at once).

A whole run over eight large files reads as a multiple of its floor; these two
figures say where that time goes: the fixed part is what any graph on this
platform pays (COM, the graph manager, its filters), the marginal part is the
tool's work per value against the floor's.

Run by hand after a build (it registers the DLLs in the bench's own prefix):
    python3 bench/fixedcost_bench.py [--turns N] [--small N] [--large N]
Figures are medians over the turns; the page cache is warm and the prefix's
wineserver kept running, as in vqxmark_bench.py. The fixed cost is measured
with Wine's desktop process gone (a pause before the run) and still up (right
after another run).
"""

import argparse
import json
import os
import statistics
import struct
import sys
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vqxmark_bench import JOBS, ROOT, Bench, windows_path  # noqa: E402

STATES = ("gone", "up")
TINY_VALUES = 1000


def write_wav(path, values):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(struct.pack(f"<{values}h", *[(i // 100) % 7 for i in range(values)]))


def inputs_of(bench, values, name):
    """JOBS raw files of that many values (written once, kept), read once so that the page cache is warm."""
    paths = [os.path.join(bench.folder, f"{name}{i}.raw") for i in range(JOBS)]
    for i, path in enumerate(paths):
        if not os.path.exists(path) or os.path.getsize(path) != 2 * values:
            bench.wine("vqxmark_bench.exe", "write", windows_path(path), str(values), str(2000 + i))
        with open(path, "rb") as f:
            while f.read(1 << 24):
                pass
    return paths


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "mingw64"))
    parser.add_argument("--folder", help="where the inputs go (default: BUILD/vqxmark-bench)")
    parser.add_argument("--turns", type=int, default=5)
    parser.add_argument("--small", type=int, default=10_000_000, help="16-bit values per file, the small set")
    parser.add_argument("--large", type=int, default=100_000_000, help="16-bit values per file, the large set")
    args = parser.parse_args()

    bench = Bench(argparse.Namespace(build=args.build, folder=args.folder, values=args.small, files=0))
    bench.prepare()
    tiny = os.path.join(bench.folder, "tiny.wav")
    write_wav(tiny, TINY_VALUES)
    tiny_marks = os.path.join(bench.folder, "tiny.wav.marks")
    sets = {"small": (args.small, inputs_of(bench, args.small, "small")),
            "large": (args.large, inputs_of(bench, args.large, "large"))}

    rows = {}

    def add(key, value):
        rows.setdefault(key, []).append(value)

    load = os.getloadavg()[0]
    for _ in range(args.turns):
        for state in STATES:
            bench.settle(state)
            whole, text = bench.wine("minimalgraph_bench.exe", windows_path(tiny))
            add(f"minimal own {state}", float(text.split()[-1]))
            add(f"minimal whole {state}", whole)
            bench.settle(state)
            if os.path.exists(tiny_marks):
                os.remove(tiny_marks)
            whole, doc = bench.wine("vqxmark.exe", "--json", windows_path(tiny))
            add(f"tool own {state}", json.loads(doc)["total"]["wallSeconds"])
            add(f"tool whole {state}", whole)
        for name, (values, paths) in sets.items():
            _, text = bench.wine("vqxmark_bench.exe", "floor", str(values), str(JOBS), *map(windows_path, paths))
            add(f"floor {name}", float(text.split()[-1]))
            whole, doc = bench.vqxmark(JOBS, paths)
            add(f"tool {name}", doc["total"]["wallSeconds"])
            add(f"tool whole {name}", whole)
    load_end = os.getloadavg()[0]
    m = {k: statistics.median(v) for k, v in rows.items()}

    print(f"fixedcost_bench: medians of {args.turns} turns; {os.cpu_count()} processors, load {load:.1f} at the "
          f"start and {load_end:.1f} at the end; page cache warm, wineserver kept running")
    print(f"fixed cost: one WAV file of {TINY_VALUES} 16-bit values, timed in the process from before "
          f"CoInitializeEx to the graph's completion")
    for state in STATES:
        minimal, tool = m[f"minimal own {state}"], m[f"tool own {state}"]
        print(f"  desktop {state:<4}  minimal program {minimal:.3f} s   vqxmark {tool:.3f} s   "
              f"vqxmark / minimal {tool / minimal:.2f}   (whole processes {m[f'minimal whole {state}']:.3f} s, "
              f"{m[f'tool whole {state}']:.3f} s)")
    small, large = args.small, args.large
    print(f"marginal cost: vqxmark -j {JOBS} on {JOBS} files of {small / 1e6:g}M and of {large / 1e6:g}M values "
          f"(its total wall time) against the {JOBS}-way I/O floor of the same files")
    t_small, t_large = m["tool small"], m["tool large"]
    f_small, f_large = m["floor small"], m["floor large"]
    print(f"  vqxmark      {t_small:.3f} s -> {t_large:.3f} s   marginal {t_large - t_small:.3f} s   "
          f"(whole processes {m['tool whole small']:.3f} s -> {m['tool whole large']:.3f} s)")
    print(f"  I/O floor    {f_small:.3f} s -> {f_large:.3f} s   marginal {f_large - f_small:.3f} s")
    print(f"  vqxmark / floor, marginal {(t_large - t_small) / (f_large - f_small):.2f}; "
          f"whole {large / 1e6:g}M runs {t_large / f_large:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
