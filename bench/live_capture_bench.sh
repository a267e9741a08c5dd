#!/bin/bash
# A live 48 kHz mono capture by vqxmark beside the test bed's private
# PulseAudio (tests/support/live/live-audio), for SECONDS (default 60): the
# tool's CPU time as a share of one core (goal <= 1 %), and the part of it
# that Wine's own audio threads in the process take (winepulse_*: the ceiling
# the tool cannot lower), its resident memory each tenth of the run (goal:
# flat), and the latency from a value's capture to its mark as the tool
# measures it, against one device period + 2 ms. CPU time is each thread's
# time on a processor (schedstat, in ns) over the steady part of the run.
#   bench/live_capture_bench.sh [SECONDS]   (after a build; uses build/mingw64)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS_WANTED=${1:-60}
BUILD="$ROOT/build/mingw64"
export VQX_WINEPREFIX="$BUILD/wineprefix-live" VQX_LIVE_RATE=48000
[ -f "$VQX_WINEPREFIX/.vqx-booted" ] || "$ROOT/cmake/wine-prefix" setup "$VQX_WINEPREFIX" --audio-pulse \
    "$BUILD/bin/VqxComponents.dll" "$BUILD/bin/VqxChangeDetection.dll"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/run.sh" <<RUN
sh "$ROOT/cmake/wine-run" "$BUILD/bin/vqxmark.exe" --capture VqxPipe --duration $SECONDS_WANTED \
    -o "Z:${work//\//\\\\}\\\\live.marks" --json >"$work/out.json" 2>"$work/err.txt" &
sleep 3
pid=\$(pgrep -f 'vqxmark.exe --capture' | head -1)
# One line per thread (name, ns on a processor), then the time (ns).
threads() {
    for t in /proc/\$pid/task/*; do
        echo "\$(basename \$t) \$(tr ' ' _ <\$t/comm) \$(cut -d' ' -f1 \$t/schedstat)"
    done 2>/dev/null
    echo "time \$(date +%s%N)"
}
threads >"$work/cpu0.txt"
for i in \$(seq 1 10); do
    sleep \$(echo "($SECONDS_WANTED - 4) / 10" | bc -l)
    [ -d /proc/\$pid ] || break
    echo "rss_kib \$(awk '/VmRSS/ {print \$2}' /proc/\$pid/status)" >>"$work/memory.txt"
    threads >"$work/cpu1.new" && mv "$work/cpu1.new" "$work/cpu1.txt"
done
wait
RUN
sh "$ROOT/tests/support/live/live-audio" bash "$work/run.sh"
echo "vqxmark --capture at 48 kHz mono for $SECONDS_WANTED s:"
sed 's/^/  /' "$work/out.json"
python3 - "$work/cpu0.txt" "$work/cpu1.txt" <<'PY'
import sys
def read(path):
    threads, time = {}, 0
    for line in open(path):
        fields = line.split()
        if fields[0] == 'time':
            time = int(fields[1])
        elif len(fields) == 3:
            threads[fields[0]] = (fields[1], int(fields[2]))
    return threads, time
(before, t0), (after, t1) = read(sys.argv[1]), read(sys.argv[2])
spent = {tid: ns - before[tid][1] for tid, (name, ns) in after.items() if tid in before}
total = sum(spent.values()) / (t1 - t0) * 100
wine = sum(ns for tid, ns in spent.items() if after[tid][0].startswith('winepulse')) / (t1 - t0) * 100
# Wine's audio threads run at the machine's pace (its clock rate, its load):
# the tool's own share is read against theirs, in the same run.
print(f"  CPU of the tool (steady part): {total:.2f} % of one core (goal <= 1 %: "
      f"{'met' if total <= 1 else 'ABOVE TARGET'}); Wine's audio threads in it (winepulse_*) {wine:.2f} %, "
      f"the tool's own threads {total - wine:.2f} %"
      + (f" ({(total - wine) / wine:.2f}x Wine's audio threads)" if wine > 0 else ""))
PY
echo "  resident memory each tenth (KiB): $(awk '{printf "%s ", $2}' "$work/memory.txt")"
python3 - "$work/out.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
goal = r["devicePeriodMs"] + 2
# The engine stamps a packet when it hands it over: its first value waited one
# period before that.
mean = r["latencyMs"]["mean"] + r["devicePeriodMs"]
worst = r["latencyMs"]["max"] + r["devicePeriodMs"]
print(f"  latency from the engine's packet time to the mark: {r['latencyMs']['mean']:.2f} ms mean, "
      f"{r['latencyMs']['max']:.2f} ms max")
print(f"  from a packet's first value: {mean:.2f} ms mean, {worst:.2f} ms max (goal <= {goal:.1f} ms: mean "
      f"{'met' if mean <= goal else 'ABOVE TARGET'}, max {'met' if worst <= goal else 'ABOVE TARGET'}); "
      f"{r['lostValues']} values lost in {r['gaps']} gaps")
PY
