# Sourced by the script tests that run the README's recipes as a user pastes
# them, after scripttest.sh: readme_block takes a recipe from README.md's own
# text, install_release installs the release as the README says,
# make_recordings makes the recordings the recipes name.

README="$HERE/../../../README.md"

# readme_block TEXT [N]: the N-th (from 1) indented block after the first line
# of README.md holding TEXT, without its indent. A block ends at a line of
# text; blank lines inside it stay.
readme_block() {
    python3 - "$README" "$1" "${2:-1}" << 'PY'
import sys
lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
start = next(i for i, line in enumerate(lines) if sys.argv[2] in line)
blocks, block = [], None
for line in lines[start + 1:]:
    if line.startswith("    "):
        block = (block or []) + [line[4:]]
    elif not line.strip():
        if block is not None:
            block.append("")
    elif block is not None:
        blocks.append(block)
        block = None
        if len(blocks) == int(sys.argv[3]):
            break
if block is not None:
    blocks.append(block)
print("\n".join(blocks[int(sys.argv[3]) - 1]).strip("\n"))
PY
}

# install_release BUILD_DIR PREFIX: the release in a fresh Wine prefix, as
# the README says: its files (cmake --install) unpacked to C:\Velotra and
# install.cmd run from there. The prefix becomes the user's (WINEPREFIX), with
# a "wine" command on PATH, as a Wine installation gives.
install_release() {
    local build=$1 prefix=$2
    export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
    "$HERE/../../../cmake/wine-prefix" setup "$prefix" > "$WORK/wineboot.txt" 2>&1 ||
        fail "no Wine prefix: $(cat "$WORK/wineboot.txt")"
    cmake --install "$build" --prefix "$prefix/drive_c/Velotra" > "$WORK/cmake-install.txt" 2>&1 ||
        fail "cmake --install failed: $(cat "$WORK/cmake-install.txt")"
    (cd "$prefix/drive_c/Velotra" && /usr/lib/wine/wine64 cmd /c install.cmd > "$WORK/install.txt" 2>&1 < /dev/null) ||
        fail "install.cmd failed: $(cat "$WORK/install.txt")"
    if ! command -v wine > /dev/null; then
        mkdir -p "$WORK/bin"
        ln -s /usr/lib/wine/wine64 "$WORK/bin/wine"
        export PATH="$WORK/bin:$PATH"
    fi
    AT_EXIT+=(stop_release_wineserver)
}
stop_release_wineserver() { /usr/lib/wine/wineserver -k 2> /dev/null || true; }

# make_recordings: the README's day1.wav, day2.wav (stereo) and day3.wav in
# DATA, and the marks of a single run of them in $WORK/single (MARKS).
make_recordings() {
    DATA="$WORK/recordings"
    mkdir -p "$DATA" "$WORK/single"
    (
        cd "$DATA"
        python3 "$HERE/makewav.py" day1.wav 3000000 1 4
        python3 "$HERE/makewav.py" day2.wav 2000000 2 5
        python3 "$HERE/makewav.py" day3.wav 100000 1 6
    )
    MARKS=(day1.wav.marks day2.wav.ch1.marks day2.wav.ch2.marks day3.wav.marks)
    (cd "$DATA" && wine vqxmark.exe --quiet day1.wav day2.wav day3.wav < /dev/null > "$WORK/single.txt" 2>&1) ||
        fail "a single run failed: $(cat "$WORK/single.txt")"
    (cd "$DATA" && mv "${MARKS[@]}" "$WORK/single/")
}
