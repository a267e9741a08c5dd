#!/bin/bash
# Files past 4 GiB: a sparse 5 GiB recording (zeros, with changes at known
# places past the 4 GiB mark), first as RF64 with its ds64 sizes, then as
# the plain WAV a recorder leaves when it streams past 4 GiB (RIFF and data
# sizes 0xFFFFFFFF, a JUNK chunk where ds64 would go, a partial frame at the
# end): both marked in ranges (-j 8), the marks checked at those places and
# the counts and first and last change of the summary; the plain one with
# its warning.
#   bigfile_test.sh BIN_DIR   (VQX_WINEPREFIX: a prefix with the DLLs registered)
source "$(dirname "${BASH_SOURCE[0]}")/scripttest.sh"
cd "$WORK"

DATA_OFFSET=80
DATA_BYTES=$((5 << 30))
VALUES=$((DATA_BYTES / 2))
# Value indexes of the changes: at the 4 GiB mark of the data, past it, at the end.
P0=$((1 << 31))
P1=$(((9 << 30) / 4))
P2=$((VALUES - 2))

python3 - "$DATA_OFFSET" "$DATA_BYTES" "$VALUES" "$P0" "$P1" "$P2" <<'PY'
import struct, sys
offset, data, values, p0, p1, p2 = map(int, sys.argv[1:])
with open("big.wav", "wb") as f:
    f.write(b"RF64" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE")
    f.write(b"ds64" + struct.pack("<IQQQI", 28, offset + data - 8, data, values, 0))
    f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, 48000, 96000, 2, 16))
    f.write(b"data" + struct.pack("<I", 0xFFFFFFFF))
    assert f.tell() == offset
    f.truncate(offset + data)  # sparse: zeros that take no disk
    for at, value in ((p0, 3), (p1, 0x101), (p2, 7), (p2 + 1, 7)):
        f.seek(offset + 2 * at)
        f.write(struct.pack("<h", value))
PY

# check NAME: runs -j 8 --json, checks the figures and the marks at the places.
check() {
    local status=0
    "$RUN" "$BIN/vqxmark.exe" --json -j 8 big.wav > out.json 2> err.txt || status=$?
    [ "$status" -eq 0 ] || fail "$1: exit $status: $(cat err.txt)"
    python3 - "$1" "$VALUES" "$P0" "$P1" "$P2" <<'PY'
import json, os, sys
name, values, p0, p1, p2 = sys.argv[1], *map(int, sys.argv[2:])
doc = json.load(open("out.json"))
s = doc["summaries"][0]
def fail(text):
    sys.exit(f"bigfile_test: {name}: {text}")
if s["values"] != values or os.path.getsize("big.wav.marks") != values:
    fail(f"{s['values']} values, {os.path.getsize('big.wav.marks')} marks, not {values}")
if s["changes"] != 5 or s["firstChange"]["value"] != p0 or s["lastChange"]["value"] != p2:
    fail(f"changes {s['changes']} first {s['firstChange']} last {s['lastChange']}")
if doc["total"]["graphsAtOnce"] != 8:
    fail(f"{doc['total']['graphsAtOnce']} graphs at once, not 8")
expected = {0: 128, 1: 128, p0 - 1: 128, p0: 127, p0 + 1: 127, p0 + 2: 128, p1: 127, p1 + 1: 127,
            p2 - 1: 128, p2: 127, p2 + 1: 128}
with open("big.wav.marks", "rb") as f:
    for at, mark in sorted(expected.items()):
        f.seek(at)
        got = f.read(1)[0]
        if got != mark:
            fail(f"mark {got} at value {at}, not {mark}")
warning = s["warning"]
print(f"{name}: {values} values, marks right at {len(expected)} places past 4 GiB and at the ends; "
      f"peak memory {doc['peakMemoryBytes'] / 2**20:.1f} MiB; warning: {warning}")
with open("warning.txt", "w") as out:
    out.write(warning or "")
PY
    rm -f big.wav.marks
}

check "RF64"
[ ! -s warning.txt ] || fail "RF64: warned: $(cat warning.txt)"
[ ! -s err.txt ] || fail "RF64: said $(cat err.txt)"

# The same data as a recorder streaming past 4 GiB leaves it.
python3 - <<'PY'
import struct
with open("big.wav", "r+b") as f:
    f.write(b"RIFF" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE" + b"JUNK" + struct.pack("<I", 28) + bytes(28))
PY
truncate -s +1 big.wav
check "placeholder sizes"
grep -q "whole frames (1 byte of a partial frame at the end left out)" warning.txt ||
    fail "placeholder sizes: the --json warning is '$(cat warning.txt)'"
grep -q "big.wav: warning: its header gives no sizes" err.txt || fail "placeholder sizes: no warning line: $(cat err.txt)"
echo "bigfile_test: passed"
