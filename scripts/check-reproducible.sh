#!/bin/bash
# Checks that the package is reproducible: clones the current commit into two
# folders of different names and depths, builds the zip and the MSI in each
# (without the tests) and compares the packaged files byte for byte, and the
# two MSIs.
#   bash scripts/check-reproducible.sh [WORKDIR]
# Set CMAKE_BUILD_PARALLEL_LEVEL to limit the build's jobs.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
COMMIT="$(git -C "$ROOT" rev-parse HEAD)"
if [ -n "$(git -C "$ROOT" status --porcelain --untracked-files=no)" ]; then
    echo "note: uncommitted changes are not part of the check (it builds $COMMIT)"
fi
if [ $# -gt 0 ]; then
    WORK="$1"; mkdir -p "$WORK"
else
    WORK="$(mktemp -d /tmp/vqx-reproducible.XXXXXX)"
    trap 'rm -rf "$WORK"' EXIT
fi

unpacked=()
zips=()
msis=()
for clone in one "second/clone of the same commit"; do
    dir="$WORK/$clone"
    rm -rf "$dir"
    git clone -q --no-checkout "$ROOT" "$dir"
    git -C "$dir" checkout -q --detach "$COMMIT"
    echo "building $COMMIT in $dir"
    (cd "$dir" && cmake --preset mingw64 -DVQX_BUILD_TESTS=OFF >"$WORK/configure.log" 2>&1 &&
        cmake --build --preset mingw64 --target package msi >"$WORK/build.log" 2>&1) ||
        { cat "$WORK/configure.log" "$WORK/build.log" >&2; exit 1; }
    zip=("$dir"/build/mingw64/package/*.zip)
    zips+=("${zip[0]}")
    msi=("$dir"/build/mingw64/package/*.msi)
    msis+=("${msi[0]}")
    out="$WORK/unpacked-${#unpacked[@]}"
    rm -rf "$out"; mkdir -p "$out"
    (cd "$out" && cmake -E tar xf "${zip[0]}")
    unpacked+=("$out")
done

status=0
# The MSI's database and cabinet carry no time or random code of the build.
if cmp -s "${msis[0]}" "${msis[1]}"; then
    echo "same      $(sha256sum "${msis[0]}" | cut -c1-16)  ${msis[0]##*/}"
else
    echo "DIFFERENT ${msis[0]##*/}"; status=1
fi
while IFS= read -r -d '' file; do
    rel="${file#"${unpacked[0]}"/}"
    if cmp -s "$file" "${unpacked[1]}/$rel"; then
        echo "same      $(sha256sum "$file" | cut -c1-16)  $rel"
    else
        echo "DIFFERENT $rel"; status=1
    fi
done < <(find "${unpacked[0]}" -type f -print0 | sort -z)
if ! diff -q <(cd "${unpacked[0]}" && find . | sort) <(cd "${unpacked[1]}" && find . | sort) >/dev/null; then
    echo "the two packages hold different files"; status=1
fi
if [ $status -eq 0 ]; then
    echo "reproducible: both clones give byte-identical packaged files"
    # The zip's entries carry SOURCE_DATE_EPOCH's time, so the archives match too.
    cmp -s "${zips[0]}" "${zips[1]}" && echo "and byte-identical zips ($(sha256sum "${zips[0]}" | cut -c1-16))"
fi
exit $status
