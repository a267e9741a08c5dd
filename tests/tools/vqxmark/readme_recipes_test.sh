#!/bin/bash
# The README's recipes, taken from README.md's own text and run as printed
# (the recordings' folder put in) after the documented install in a fresh
# prefix: the GNU parallel batch and the Kubernetes commands, each joined,
# must give the marks of a single run; and the numpy line of the first-mark
# rule must give the marks of real files byte for byte.
#   readme_recipes_test.sh BIN_DIR BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/scripttest.sh"
source "$HERE/readmetext.sh"
BUILD=$2

# Debian's python3 has numpy from python3-numpy; another python3 first on the
# PATH may lack it.
NUMPY_PYTHON=
for python in python3 /usr/bin/python3; do
    if "$python" -c "import numpy" 2> /dev/null; then NUMPY_PYTHON=$python; break; fi
done
[ -n "$NUMPY_PYTHON" ] || fail "no python3 with numpy (python3-numpy, scripts/packages.txt)"

install_release "$BUILD" "$WORK/prefix"
make_recordings
cd "$DATA"

# expect_joined LABEL: the marks are a single run's, and no part is left.
expect_joined() {
    for m in "${MARKS[@]}"; do
        cmp "$DATA/$m" "$WORK/single/$m" || fail "$1: $m differs from a single run's"
    done
    if ls "$DATA"/*.part*of* > /dev/null 2>&1; then fail "$1: part files left behind"; fi
    rm -f "$DATA"/*.marks
    echo "readme_recipes_test: $1: ${#MARKS[@]} marks files identical to a single run"
}

RECIPE=$(readme_block "GNU parallel, eight shares" | sed "s#/shared/recordings#$DATA#g")
grep -q "^parallel " <<< "$RECIPE" || fail "no GNU parallel recipe in the README"
(cd "$WORK" && bash -e -c "$RECIPE" < /dev/null > "$WORK/parallel.txt" 2>&1) ||
    fail "the GNU parallel recipe failed: $(cat "$WORK/parallel.txt")"
expect_joined "GNU parallel"

# The indexed Job's command in each of its eight pods, then the join's, in
# the volume's folder.
SHARD=$(readme_block "A Kubernetes indexed Job")
JOIN=$(readme_block "A Kubernetes indexed Job" 2)
grep -q "JOB_COMPLETION_INDEX" <<< "$SHARD" && grep -q -- "--join" <<< "$JOIN" || fail "no Kubernetes commands"
for index in $(seq 0 7); do
    JOB_COMPLETION_INDEX=$index bash -e -c "$SHARD" < /dev/null > "$WORK/pod-$index.txt" 2>&1 ||
        fail "pod $index failed: $(cat "$WORK/pod-$index.txt")"
done
bash -e -c "$JOIN" < /dev/null > "$WORK/join.txt" 2>&1 || fail "the Kubernetes join failed: $(cat "$WORK/join.txt")"
expect_joined "Kubernetes indexed Job"

# The marks into a shell pipe that head closes after 100 bytes: Wine's
# standard output is a Unix pipe here, unlike the tests' Windows pipes.
set +o pipefail
status=$( (wine vqxmark.exe day1.wav -o - 2> "$WORK/head-err.txt"; echo $? > "$WORK/head-status.txt") < /dev/null |
    head -c 100 | wc -c)
set -o pipefail
[ "$status" -eq 100 ] && [ "$(cat "$WORK/head-status.txt")" = 141 ] && [ ! -s "$WORK/head-err.txt" ] ||
    fail "-o - | head -c 100: $status bytes, exit $(cat "$WORK/head-status.txt"), stderr '$(cat "$WORK/head-err.txt")'"
echo "readme_recipes_test: -o - | head -c 100 ends quietly with 141"

# The first-mark rule's numpy line on the marks of real files: 16-bit PCM,
# float with -0.0 and NaNs, unsigned 8-bit, mu-law, a channel of 24-bit
# stereo, and the shortest streams.
NUMPY_LINE=$(grep -m1 "np.where(np.diff(" "$README" | sed 's/^ *//')
[ -n "$NUMPY_LINE" ] || fail "no numpy line in the README"
# --help and the header give the same expression.
EXPRESSION=$(grep -o "np.where(np.diff(x, prepend=[^)]*) != 0, 127, 128)" <<< "$NUMPY_LINE")
wine vqxmark.exe --help < /dev/null > "$WORK/help.txt" 2>&1
grep -qF "$EXPRESSION" "$WORK/help.txt" || fail "vqxmark --help does not give the README's $EXPRESSION"
grep -qF "$EXPRESSION" "$HERE/../../../interfaces/vqxinterfaces.h" || fail "the header does not give $EXPRESSION"
sox -n -r 8000 -c 1 -b 8 -e unsigned-integer u8.wav synth 0.25 sine 7 square 50
sox -n -r 8000 -c 1 -e mu-law mulaw.wav synth 0.25 sine 7
sox -n -r 8000 -c 2 -b 24 -e signed-integer s24.wav synth 0.25 sine 7 square 50
"$NUMPY_PYTHON" - << 'PY'
import numpy as np, struct
def wav(name, tag, bits, values, channels=1):
    data = np.asarray(values).tobytes()
    fmt = struct.pack("<HHIIHH", tag, channels, 8000, 8000 * channels * bits // 8, channels * bits // 8, bits)
    with open(name, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data)
nan2 = np.array([0x7FC00001], np.uint32).view(np.float32)[0]
floats = np.array([0.0, -0.0, -0.0, 1.5, np.nan, np.nan, nan2, 0.0, 0.0], np.float32)
wav("float.wav", 3, 32, floats)
for name, values in {"one.wav": [7], "two-same.wav": [7, 7], "two-differ.wav": [7, 8], "first-differs.wav": [5, 7, 7]}.items():
    wav(name, 1, 16, np.array(values, np.int16))
PY
FILES=(day3.wav float.wav u8.wav mulaw.wav s24.wav one.wav two-same.wav two-differ.wav first-differs.wav)
for f in "${FILES[@]}"; do
    channel=()
    [ "$f" = s24.wav ] && channel=(--channel 2)
    wine vqxmark.exe --quiet "$f" "${channel[@]}" -o "$f.marks" --events "$f.csv" < /dev/null > "$WORK/first.txt" 2>&1 ||
        fail "$f: $(cat "$WORK/first.txt")"
done
"$NUMPY_PYTHON" - "$NUMPY_LINE" "${FILES[@]}" << 'PY'
import sys, numpy as np
line, files = sys.argv[1], sys.argv[2:]
def values(name, channel):
    raw = open(name, "rb").read()
    at, fmt, data = 12, None, None
    while at + 8 <= len(raw):
        cid, size = raw[at:at + 4], int.from_bytes(raw[at + 4:at + 8], "little")
        if cid == b"fmt ": fmt = raw[at + 8:at + 8 + size]
        if cid == b"data": data = raw[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    channels, bits = int.from_bytes(fmt[2:4], "little"), int.from_bytes(fmt[14:16], "little")
    width = bits // 8
    frames = np.frombuffer(data[:len(data) // (width * channels) * width * channels], np.uint8)
    cells = frames.reshape(-1, channels, width)[:, channel, :].astype(np.int64)
    # The values as integers of their width, as stored: every byte counts.
    return sum(cells[:, i] << (8 * i) for i in range(width))
failures = []
for name in files:
    x = values(name, 1 if name == "s24.wav" else 0)
    scope = {"np": np, "x": x}
    exec(line, scope)
    marks = np.fromfile(name + ".marks", np.uint8)
    if not np.array_equal(scope["marks"], marks):
        failures.append(f"{name}: numpy gives {scope['marks'][:8]}, vqxmark {marks[:8]}")
    # --events lists exactly the marks of 127, index 0 among them when it is one.
    indices = [int(l.split(",")[0]) for l in open(name + ".csv").read().splitlines()[1:]]
    if indices != list(np.flatnonzero(marks == 127)):
        failures.append(f"{name}: --events lists {indices[:5]}, the marks change at {list(np.flatnonzero(marks == 127))[:5]}")
    print(f"readme_recipes_test: {name}: {len(marks)} marks, first {list(marks[:3])}: the README's numpy line agrees")
if failures:
    sys.exit("readme_recipes_test: " + "; ".join(failures))
PY
