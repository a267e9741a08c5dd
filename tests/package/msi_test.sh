#!/bin/bash
# The MSI as a Windows user meets it, in a fresh Wine prefix: a silent install
# (/qn) of an older version, an upgrade to this one with msiexec's own user
# interface, a refused downgrade, a silent removal (/x), an install whose
# registration fails, rolled back, and an install into a folder of the
# user's choice whose removal leaves another folder's copy of the filter
# registered. Each step checks the classes and the filters' category
# entries, the system PATH, the entry in Apps & Features and the installed
# files; the tool runs from the PATH.
#   msi_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
BUILD=$1 SOURCE=$2 VERSION=$3
export WINEPREFIX=$BUILD/wineprefix-msi
OUT=$BUILD/msi-test
source "$SOURCE/tests/package/wine_checks.sh"

ENVIRONMENT='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
UNINSTALL='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
FOLDER='C:\Program Files\Velotra\VqxChangeDetection\'
# An older version to upgrade from: the same files under a lower version.
IFS=. read -r major minor patch <<<"$VERSION"
if [ "$patch" -gt 0 ]; then OLDER=$major.$minor.$((patch - 1))
elif [ "$minor" -gt 0 ]; then OLDER=$major.$((minor - 1)).0
else OLDER=$((major - 1)).9.0; fi

# The system PATH's entries, one a line.
path_entries() { path_list "$ENVIRONMENT"; }
# The Apps & Features entries of products named Velotra ChangeDetection, as
# "version|publisher|uninstall command|folder" lines.
products() {
    wine "$OUT/uninstall.txt" reg query "$UNINSTALL" /s
    show "$OUT/uninstall.txt" | awk '
        function entry() { if (name == "Velotra ChangeDetection") print version "|" publisher "|" command "|" folder }
        /^HKEY/ { entry(); name = version = publisher = command = folder = "" }
        $1 == "DisplayName" { name = substr($0, index($0, "REG_SZ") + 10) }
        $1 == "DisplayVersion" { version = $3 }
        $1 == "Publisher" { publisher = $3 }
        $1 == "UninstallString" { command = $3 " " $4 }
        $1 == "InstallLocation" { folder = substr($0, index($0, "REG_SZ") + 10) }
        END { entry() }'
}

# installed VERSION MSI TAG STEP: the product of that version and MSI, and
# nothing else of ours, is installed, registered, on the PATH and usable.
installed() {
    local version=$1 msi=$2 tag=$3 step=$4 f clsid
    [ "$(products)" = "$version|Velotra|MsiExec.exe /X$(product_code "$msi")|$FOLDER" ] ||
        fail "$step: Apps & Features lists: $(products)"
    for f in VqxChangeDetection.dll VqxComponents.dll vqxmark.exe README.txt CHANGELOG.md include/vqxinterfaces.h \
        examples/CMakeLists.txt examples/listchanges.cpp; do
        [ -f "$PROGRAM_FOLDER/$f" ] || fail "$step: $f is not installed"
    done
    for f in install.cmd uninstall.cmd; do
        [ ! -e "$PROGRAM_FOLDER/$f" ] || fail "$step: the MSI installs the zip's $f"
    done
    for clsid in "$ALLOCATOR" "$STREAM_DESCRIPTION" "$PAGE" "$CAPTURE" "$FILTER" "$ADAPTER"; do
        registered_in "$clsid" "${FOLDER%\\}" || fail "$step: $clsid is not registered from $FOLDER: $(show "$OUT/reg.txt")"
    done
    for clsid in "$FILTER" "$ADAPTER"; do
        listed "$clsid" || fail "$step: $clsid has no category entry"
    done
    [ "$(path_entries | grep -cixF "$FOLDER")" -eq 1 ] || fail "$step: the PATH holds: $(path_entries | tr '\n' ';')"
    # A program started by name finds the tool on the PATH, and the tool the
    # filter. Started by Wine's loader: Wine's cmd ends its search at the
    # empty entry that Wine's msiexec leaves where it removed one.
    rm -rf "$DRIVE/work"
    mkdir -p "$DRIVE/work"
    (cd "$DRIVE/work" && wine "$OUT/demo-$tag.txt" vqxmark --demo) ||
        fail "$step: vqxmark --demo from the PATH failed: $(show "$OUT/demo-$tag.txt")"
    [ -s "$DRIVE/work/vqxmark-demo.wav.marks" ] || fail "$step: vqxmark --demo wrote no marks"
}

# The product code an MSI of drive C: names: product_code old.msi.
product_code() { msiinfo export "$DRIVE/$1" Property | sed -n 's/^ProductCode\t\(.*\)\r$/\1/p'; }

/usr/lib/wine/wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX" "$OUT"
mkdir -p "$OUT"
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT

# Windows need Wine's null display driver (no X server) for msiexec's own
# user interface.
"$SOURCE/cmake/wine-prefix" setup "$WINEPREFIX" --null-display >"$OUT/wineboot.txt" 2>&1 ||
    { show "$OUT/wineboot.txt"; exit 1; }
DRIVE=$WINEPREFIX/drive_c
PROGRAM_FOLDER="$DRIVE/Program Files/Velotra/VqxChangeDetection"
# The script the msi target runs, straight from the built tree: a second
# build tool in the tree would race the package test's.
for msi in "$VERSION:new" "$OLDER:old"; do
    bash "$SOURCE/packaging/msi/build-msi.sh" "$BUILD" "${msi%:*}" "$DRIVE/${msi#*:}.msi" >"$OUT/msi-${msi#*:}.txt" 2>&1 ||
        { cat "$OUT/msi-${msi#*:}.txt"; exit 1; }
done
path_entries >"$OUT/path-before.txt"

wine "$OUT/install-older.txt" msiexec /i 'C:\old.msi' /qn || fail "msiexec /i old.msi /qn failed: $(show "$OUT/install-older.txt")"
installed "$OLDER" old.msi older "install $OLDER /qn"

wine "$OUT/upgrade.txt" msiexec /i 'C:\new.msi' || fail "msiexec /i new.msi failed: $(show "$OUT/upgrade.txt")"
installed "$VERSION" new.msi upgrade "upgrade to $VERSION"

if wine "$OUT/downgrade.txt" msiexec /i 'C:\old.msi' /qn; then
    fail "msiexec /i old.msi over $VERSION succeeded"
fi
installed "$VERSION" new.msi downgrade "downgrade refused"

# Removal goes on when a registration is already gone (someone ran regsvr32 /u
# by hand), which the filter's own unregistration then refuses.
wine "$OUT/unregister.txt" regsvr32 /s /u "${FOLDER}VqxChangeDetection.dll" || fail "regsvr32 /u of the filter failed"
wine "$OUT/remove.txt" msiexec /x 'C:\new.msi' /qn || fail "msiexec /x new.msi /qn failed: $(show "$OUT/remove.txt")"
[ -z "$(products)" ] || fail "after /x Apps & Features lists: $(products)"
for clsid in "$ALLOCATOR" "$STREAM_DESCRIPTION" "$PAGE" "$CAPTURE" "$FILTER" "$ADAPTER"; do
    ! registered "$clsid" || fail "after /x $clsid is still registered"
done
for clsid in "$FILTER" "$ADAPTER"; do
    ! listed "$clsid" || fail "after /x $clsid still has a category entry"
done
path_entries | cmp -s - "$OUT/path-before.txt" || fail "after /x the PATH holds: $(path_entries | tr '\n' ';')"
[ ! -e "$DRIVE/Program Files/Velotra" ] || fail "after /x there is still: $(cd "$DRIVE/Program Files" && find Velotra)"

# A registration that fails fails the install, and the rollback takes away
# what the install had done. Wine runs the rollback script in the order it
# was written, not in reverse, so its regsvr32 /u finds the DLLs gone and
# VqxComponents.dll's classes stay (docs/platform-notes.md): not checked.
cp "$DRIVE/new.msi" "$DRIVE/broken.msi"
command=$(msiinfo export "$DRIVE/new.msi" CustomAction | awk -F'\t' '$1 == "VqxRegisterChangeDetection" { print $4 }')
msibuild "$DRIVE/broken.msi" -q "UPDATE \`CustomAction\` SET \`Target\` = '${command//VqxChangeDetection.dll/missing.dll}' \
    WHERE \`Action\` = 'VqxRegisterChangeDetection'"
if wine "$OUT/broken.txt" msiexec /i 'C:\broken.msi' /qn; then
    fail "msiexec /i of an MSI whose registration fails succeeded"
fi
[ -z "$(products)" ] || fail "after a failed install Apps & Features lists: $(products)"
path_entries | cmp -s - "$OUT/path-before.txt" || fail "after a failed install the PATH holds: $(path_entries | tr '\n' ';')"
[ ! -e "$DRIVE/Program Files/Velotra" ] || fail "after a failed install there is: $(cd "$DRIVE/Program Files" && find Velotra)"

# A folder of the user's choice, remembered for the removal; and a removal
# that leaves alone a registration made from another folder since (a
# portable copy of the filter registered by hand), removing the classes of
# its own.
FOLDER='C:\Tools\Vqx Mark\'
PROGRAM_FOLDER="$DRIVE/Tools/Vqx Mark"
wine "$OUT/install-custom.txt" msiexec /i 'C:\new.msi' /qn "INSTALLDIR=$FOLDER" ||
    fail "msiexec /i new.msi INSTALLDIR=... failed: $(show "$OUT/install-custom.txt")"
installed "$VERSION" new.msi custom "install into $FOLDER"
mkdir -p "$DRIVE/other"
cp "$PROGRAM_FOLDER/VqxChangeDetection.dll" "$DRIVE/other/"
wine "$OUT/other-register.txt" regsvr32 /s 'C:\other\VqxChangeDetection.dll' || fail "registering C:\other failed"
wine "$OUT/remove-custom.txt" msiexec /x 'C:\new.msi' /qn || fail "msiexec /x new.msi /qn failed: $(show "$OUT/remove-custom.txt")"
for clsid in "$FILTER" "$ADAPTER"; do
    registered_in "$clsid" 'C:\other' || fail "/x removed $clsid, registered from C:\other"
    listed "$clsid" || fail "/x removed the category entry of $clsid, registered from C:\other"
done
for clsid in "$ALLOCATOR" "$STREAM_DESCRIPTION" "$PAGE" "$CAPTURE"; do
    ! registered "$clsid" || fail "after /x from $FOLDER $clsid is still registered"
done
[ -z "$(products)" ] || fail "after /x from $FOLDER Apps & Features lists: $(products)"
path_entries | cmp -s - "$OUT/path-before.txt" || fail "after /x from $FOLDER the PATH holds: $(path_entries | tr '\n' ';')"
[ ! -e "$PROGRAM_FOLDER" ] || fail "after /x there is still: $(cd "$DRIVE/Tools" && find "Vqx Mark")"
! wine "$OUT/velotra-key.txt" reg query 'HKLM\Software\Velotra' || fail "after /x HKLM\Software\Velotra is still there"

if [ $failures -ne 0 ]; then
    echo "$failures MSI check(s) failed; the Wine programs' output is in $OUT"
    exit 1
fi
echo "MSI $VERSION: installs silently, upgrades from $OLDER, refuses to downgrade, uninstalls leaving nothing and rolls back a failed registration"
