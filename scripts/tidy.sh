#!/bin/bash
# clang-tidy over the product code (interfaces, platform, shared, the
# framework, the filter module, VqxComponents and the tool; not tests, bench
# or the example) with the checks of .clang-tidy, through the build's own
# compile commands (build/mingw64/compile_commands.json, which the mingw64
# preset writes). Every finding fails the run. clang-tidy is told the mingw
# target and the cross compiler's libstdc++ headers; it finds mingw's own
# headers itself. The build's -Werror is GCC's: clang's warnings stay
# warnings, and only the checks are judged.
#   bash scripts/tidy.sh [BUILD_DIR]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build/mingw64}"
[ -f "$BUILD/compile_commands.json" ] || { echo "tidy: no $BUILD/compile_commands.json (configure with: cmake --preset mingw64)" >&2; exit 2; }
TIDY=$(command -v run-clang-tidy || command -v run-clang-tidy-14)

args=(-extra-arg-before=--target=x86_64-w64-mingw32 -extra-arg=-Wno-error)
while read -r dir; do
    args+=(-extra-arg-before=-isystem"$dir")
done < <(echo | x86_64-w64-mingw32-g++-posix -std=c++20 -xc++ -E -v - 2>&1 |
    sed -n '/search starts here/,/End of search list/p' | grep 'include/c++' | sed 's/^ *//')

product="$ROOT/(interfaces|platform|shared|vqxbaseclasses|vqxcomponents|transformfilter|tools)/.*\.(c|cpp)$"
files=$(python3 -c "import json,re,sys; print(sum(1 for e in json.load(open(sys.argv[1])) if re.match(sys.argv[2], e['file'])))" \
    "$BUILD/compile_commands.json" "$product")
[ "$files" -gt 0 ] || { echo "tidy: no product sources in the compile commands" >&2; exit 2; }
log="$BUILD/clang-tidy.log"
start=$SECONDS
status=0
"$TIDY" -p "$BUILD" -j "${TIDY_JOBS:-$(nproc)}" -quiet "${args[@]}" "$product" >"$log" 2>&1 || status=$?
# Each finding once (a header's is reported by every source that includes it).
findings=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^/.*: (warning|error): ' | sort -u || true)
if [ -n "$findings" ] || [ $status -ne 0 ]; then
    echo "${findings:-clang-tidy failed (exit $status); see $log}" | sed "s|$ROOT/||"
    echo "tidy: $(echo -n "$findings" | grep -c . || true) findings in $files sources ($((SECONDS - start)) s); full output in $log"
    exit 1
fi
echo "tidy: $files sources, no findings ($((SECONDS - start)) s)"
