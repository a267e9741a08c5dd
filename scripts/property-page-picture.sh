#!/bin/bash
# Makes docs/property-page.png: the framework's property page as a graph
# editor shows it, on the change detection of the running user graph (File
# Source -> WAVE Parser -> signal adapter -> change detection -> Sample
# Grabber -> Null Renderer), in the platform's property frame. Runs the built
# test program's picture case in a prefix with Wine's null display driver
# (no X server needed).
#   scripts/property-page-picture.sh [BUILD_DIR] [OUT.png]
# With VQX_PAGE_PICTURE_FILTER=adapter set, the signal adapter's page of the
# same graph instead, with a channel the running graph refuses (give OUT);
# with VQX_PAGE_PICTURE_FILTER=capture, the capture source's page in a
# running capture graph, beside the tests' private PulseAudio (give OUT).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/mingw64}
OUT=${2:-$ROOT/docs/property-page.png}
if [ "${VQX_PAGE_PICTURE_FILTER:-}" = capture ]; then
    PREFIX=$BUILD/wineprefix-picture-live
    cmake --build "$BUILD" --target capture_tests VqxComponents VqxChangeDetection >/dev/null
    "$ROOT/cmake/wine-prefix" setup "$PREFIX" --null-display --audio-pulse "$BUILD/bin/VqxComponents.dll" \
        "$BUILD/bin/VqxChangeDetection.dll" >/dev/null
    program=(sh "$ROOT/tests/support/live/live-audio" sh "$ROOT/cmake/wine-run" ./capture_tests.exe
        --gtest_filter='LiveCapturePage.DISABLED_*')
else
    PREFIX=$BUILD/wineprefix-picture
    cmake --build "$BUILD" --target propertypage_tests VqxComponents VqxChangeDetection >/dev/null
    "$ROOT/cmake/wine-prefix" setup "$PREFIX" --null-display "$BUILD/bin/VqxComponents.dll" \
        "$BUILD/bin/VqxChangeDetection.dll" >/dev/null
    program=("$ROOT/cmake/wine-run" ./propertypage_tests.exe --gtest_filter='PagePicture.*')
fi
trap '"$ROOT/cmake/wine-prefix" cleanup "$PREFIX" >/dev/null 2>&1 || true' EXIT
(cd "$BUILD/bin" && VQX_WINEPREFIX=$PREFIX VQX_PAGE_PICTURE="Z:${OUT//\//\\}" \
    "${program[@]}" --gtest_also_run_disabled_tests >"$BUILD/property-page-picture.txt" 2>&1) ||
    { cat "$BUILD/property-page-picture.txt"; exit 1; }
echo "wrote $OUT"
