#!/bin/bash
# Builds the MSI from the build's install tree, reproducibly:
#   build-msi.sh BUILD_DIR VERSION OUTPUT.msi
# wixl makes the database and its cabinet from VqxChangeDetection.wxs. Its
# output varies from run to run (the string pool's order, a random package
# code, the time), so the database is then rebuilt with msibuild from its
# tables, each table's rows sorted, with the tables of tables/ added (the
# PATH entry and registration), the cabinet's files dated SOURCE_DATE_EPOCH
# (1980-01-01 at the earliest, the cabinet's first date, and by default) and
# a package code that is a hash of the contents.
set -euo pipefail
BUILD=$1 VERSION=$2 OUTPUT=$3
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
UPGRADE_CODE=BF81A0AC-F0E4-4A4C-A313-FB2598FAEC28

# A GUID made from the SHA-256 of a text, in the form of a name-based one.
guid_of() {
    local h
    h=$(printf '%s' "$1" | sha256sum | cut -c1-32)
    printf '%s-%s-5%s-%x%s-%s' "${h:0:8}" "${h:8:4}" "${h:13:3}" $(((0x${h:16:1} & 3) | 8)) "${h:17:3}" "${h:20:12}" |
        tr a-f A-F
}

WORK=$(mktemp -d "${OUTPUT%.msi}.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
epoch=${SOURCE_DATE_EPOCH:-0}
[ "$epoch" -ge 315532800 ] || epoch=315532800
stamp=$(date -u -d "@$epoch" '+%Y/%m/%d %H:%M:%S')

# The install tree: the binaries stripped, as the zip holds them.
cmake --install "$BUILD" --prefix "$WORK/stage" >"$WORK/install.log" || { cat "$WORK/install.log" >&2; exit 1; }
find "$WORK/stage" -exec touch -h -d "@$epoch" {} +

# wixl takes the files' sources relative to the current folder.
(cd "$WORK/stage" && wixl -a x64 -D Version="$VERSION" -D ProductCode="$(guid_of "$UPGRADE_CODE $VERSION")" -D Stage=. \
    -o "$WORK/wixl.msi" "$HERE/VqxChangeDetection.wxs")

mkdir -p "$WORK/tables" "$WORK/streams" "$WORK/sorted"
msidump -d "$WORK/tables" "$WORK/wixl.msi" >/dev/null
msidump -s -d "$WORK/streams" "$WORK/wixl.msi" >/dev/null
# wixl leaves the binaries unversioned: give each its file version (from its
# VS_FIXEDFILEINFO), so that the installer's file rules treat them as the
# versioned files they are, and drop their hashes, which are for unversioned
# files only.
file_version() {
    local offset ms ls
    offset=$(LC_ALL=C grep -obUaP '\xbd\x04\xef\xfe' "$1" | head -n 1 | cut -d: -f1)
    [ -n "$offset" ] || { echo "build-msi.sh: $1 has no version resource" >&2; exit 1; }
    read -r ms ls < <(od -An -tu4 -j$((offset + 8)) -N8 "$1")
    echo "$((ms >> 16)).$((ms & 65535)).$((ls >> 16)).$((ls & 65535))"
}
for binary in VqxChangeDetection.dll VqxComponents.dll vqxmark.exe; do
    version=$(file_version "$WORK/stage/$binary")
    # File: File, Component_, FileName, FileSize, Version, Language, ...
    awk -F'\t' -v OFS='\t' -v key="$binary" -v version="$version" '$1 == key { $5 = version; $6 = "1033" } 1' \
        "$WORK/tables/File.idt" >"$WORK/File.idt"
    mv "$WORK/File.idt" "$WORK/tables/File.idt"
    sed -i "/^${binary//./\\.}\t/d" "$WORK/tables/MsiFileHash.idt"
done

# The tables wixl cannot make (tables/README says what each holds).
cp "$HERE"/tables/*.idt "$WORK/tables/"
cat "$HERE/tables/InstallExecuteSequence.rows" >>"$WORK/tables/InstallExecuteSequence.idt"

# An .idt file: three lines of header, then one row a line in any order.
for table in "$WORK"/tables/*.idt; do
    name=${table##*/}
    { head -n 3 "$table"; tail -n +4 "$table" | LC_ALL=C sort; } >"$WORK/sorted/$name"
done
# Summary: 12 and 13 the times of creation and last save; 9 the package
# code, a hash of everything else.
summary=$WORK/sorted/_SummaryInformation.idt
sed -i -e "/^9\t/d" -e "s|^\(1[23]\)\t.*|\1\t$stamp\r|" "$summary"
cabinet=$WORK/streams/_Streams/VqxChangeDetection.cab
code=$(guid_of "$(cat "$WORK"/sorted/*.idt "$cabinet" | sha256sum)")
printf '9\t{%s}\r\n' "$code" >>"$summary"

rm -f "$WORK/out.msi"
cd "$WORK/sorted"
# _ForceCodepage says 0, the neutral code page a new database has.
for table in $(LC_ALL=C ls); do
    case $table in
    _SummaryInformation.idt | _ForceCodepage.idt) ;;
    *) msibuild "$WORK/out.msi" -i "$table" ;;
    esac
done
msibuild "$WORK/out.msi" -a VqxChangeDetection.cab "$cabinet" -i _SummaryInformation.idt
mv "$WORK/out.msi" "$OUTPUT"
