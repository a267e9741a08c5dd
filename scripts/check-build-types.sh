#!/bin/bash
# Builds the tree, tests included, in the build types other than the shipped
# one (RelWithDebInfo, which scripts/test.sh builds and runs): each in a
# folder of its own under build/, with the same toolchain, all at once. They
# are built, not run: what they prove is that every build type compiles
# warning-free (-Werror) and links. The builds share one budget of jobs
# (CMAKE_BUILD_PARALLEL_LEVEL, else one per processor): three full-width
# builds at once run out of memory.
#   bash scripts/check-build-types.sh [TYPE...]    (default: Debug Release MinSizeRel)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TYPES=("$@")
[ ${#TYPES[@]} -gt 0 ] || TYPES=(Debug Release MinSizeRel)
mkdir -p "$ROOT/build"
budget=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
jobs=$((budget / ${#TYPES[@]}))
[ $jobs -ge 1 ] || jobs=1
start=$SECONDS
pids=()
for type in "${TYPES[@]}"; do
    dir="$ROOT/build/check-$type"
    (cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw64.cmake" \
        -DCMAKE_BUILD_TYPE="$type" >"$dir.log" 2>&1 && cmake --build "$dir" -j "$jobs" >>"$dir.log" 2>&1) &
    pids+=($!)
done
failed=0
for i in "${!TYPES[@]}"; do
    if ! wait "${pids[$i]}"; then
        echo "the ${TYPES[$i]} build failed:"
        grep -E -A12 "^FAILED|CMake Error" "$ROOT/build/check-${TYPES[$i]}.log" | head -60
        failed=1
    fi
done
[ $failed -eq 0 ] || exit 1
echo "${TYPES[*]}: built in $((SECONDS - start)) s"
