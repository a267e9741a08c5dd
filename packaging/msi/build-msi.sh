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
