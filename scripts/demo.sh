#!/bin/bash
# The README's first command: from a fresh Debian machine to the demo. Installs
# what is missing and builds (scripts/setup.sh), creates the Wine prefix,
# registers both DLLs with regsvr32, and runs "vqxmark --demo", which writes an
# example signal, marks where it changes and draws the plot.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/setup.sh"

BIN="$ROOT/build/mingw64/bin"
PREFIX="$ROOT/build/mingw64/wineprefix"
DEMO="$ROOT/build/demo"
for f in vqxmark.exe VqxComponents.dll VqxChangeDetection.dll; do
    [ -f "$BIN/$f" ] || { echo "demo.sh: the build has no $f yet" >&2; exit 1; }
done

# Creates the prefix once and registers the DLLs with regsvr32.
"$ROOT/cmake/wine-prefix" setup "$PREFIX" "$BIN/VqxComponents.dll" "$BIN/VqxChangeDetection.dll"

mkdir -p "$DEMO"
cd "$DEMO"
status=0
VQX_WINEPREFIX="$PREFIX" "$ROOT/cmake/wine-run" "$BIN/vqxmark.exe" --demo "$@" || status=$?
"$ROOT/cmake/wine-prefix" cleanup "$PREFIX"
if [ "$status" -eq 0 ]; then
    echo
    echo "Files in $DEMO:"
    echo "  vqxmark-demo.wav        the example signal (16-bit PCM mono, 8 kHz)"
    echo "  vqxmark-demo.wav.marks  one mark per value: 127 changed, 128 unchanged"
    echo "  vqxmark-demo.svg        the signal and its change marks on one time axis"
fi
exit "$status"
