#!/bin/bash
# A live 48 kHz mono capture by vqxmark beside the test bed's private
# PulseAudio (tests/support/live/live-audio), for SECONDS (default 60): the
# tool's CPU time as a share of one core (goal <= 1 %), its resident memory
# each tenth of the run (goal: flat), and the latency from a value's capture
# to its mark as the tool measures it, against one device period + 2 ms.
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
ticks=\$(getconf CLK_TCK)
start=\$(awk '{print \$14 + \$15}' /proc/\$pid/stat)
t0=\$(date +%s.%N)
for i in \$(seq 1 10); do
    sleep \$(echo "($SECONDS_WANTED - 4) / 10" | bc -l)
    [ -d /proc/\$pid ] || break
    echo "rss_kib \$(awk '/VmRSS/ {print \$2}' /proc/\$pid/status)" >>"$work/memory.txt"
    end=\$(awk '{print \$14 + \$15}' /proc/\$pid/stat)
    t1=\$(date +%s.%N)
done
echo "cpu \$(echo "(\$end - \$start) / \$ticks / (\$t1 - \$t0) * 100" | bc -l)" >"$work/cpu.txt"
wait
RUN
sh "$ROOT/tests/support/live/live-audio" bash "$work/run.sh"
echo "vqxmark --capture at 48 kHz mono for $SECONDS_WANTED s:"
sed 's/^/  /' "$work/out.json"
printf '  CPU of the tool (steady part): %.2f %% of one core (goal <= 1 %%)\n' "$(awk '{print $2}' "$work/cpu.txt")"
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
