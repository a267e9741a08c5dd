#!/bin/bash
# The package as a Windows user gets it: builds the zip, unpacks it into a
# fresh Wine prefix's drive C:, registers it with install.cmd through the
# prefix's cmd, marks the demo signal with the unpacked vqxmark.exe, compares
# vqxmark --version with the binaries' version resources, checks the user's
# README, builds the example from the unpacked zip and runs it, and checks that
# uninstall.cmd removes the filter's class and category entry, has nothing to
# remove when nothing is registered, leaves a copy registered from another
# folder alone, and that both scripts work from folders with "&" and "%";
# and opens the installed filter's property page once.
#   package_test.sh BUILD_DIR SOURCE_DIR VERSION VERSIONINFO_EXE STRINGS_TOOL [OPENPAGE_EXE]
set -euo pipefail
BUILD=$1 SOURCE=$2 VERSION=$3 VERSIONINFO=$4 STRINGS=$5 OPENPAGE=${6:-}
NAME=VqxChangeDetection-$VERSION-win64
export WINEPREFIX=$BUILD/wineprefix-package
OUT=$BUILD/package-test
source "$SOURCE/tests/package/wine_checks.sh"
# The user's own PATH as reg shows it.
user_path() { wine "$OUT/path.txt" reg query 'HKCU\Environment' /v Path || true; show "$OUT/path.txt"; }
# How often the folder is an entry of it: path_entries 'C:\dir'.
path_entries() { path_list 'HKCU\Environment' | grep -cixF "$1" || true; }
# Runs a script from its own folder under drive C:, as a user who opened a
# prompt there does: script_in FOLDER SCRIPT LOG.
script_in() { (cd "$DRIVE/$1" && wine "$3" cmd /c "$2"); }

# uninstall.cmd with nothing of its own registered: success, and it says so.
check_uninstall_with_nothing_registered() {
    local log=$OUT/uninstall-nothing-$1.txt
    wine "$log" cmd /c "C:\\$NAME\\uninstall.cmd" || fail "uninstall.cmd with nothing registered ($1) failed: $(show "$log")"
    [ "$(grep -c "is not registered: nothing to remove" "$log")" -eq 2 ] ||
        fail "uninstall.cmd with nothing registered ($1) says: $(show "$log")"
}

# An upgrade: a newer copy installed from another folder stays registered
# when the older copy's uninstall.cmd runs, and the tool still finds it.
check_uninstall_leaves_another_folders_copy() {
    local newer=newer-copy
    rm -rf "${DRIVE:?}/$newer"
    cp -r "$DIR" "$DRIVE/$newer"
    script_in "$newer" install.cmd "$OUT/upgrade-install.txt" || fail "the newer copy's install.cmd failed"
    local log=$OUT/upgrade-old-uninstall.txt
    wine "$log" cmd /c "C:\\$NAME\\uninstall.cmd" || fail "the older copy's uninstall.cmd failed: $(show "$log")"
    [ "$(grep -c "registered from another folder" "$log")" -eq 2 ] &&
        grep -qiF "C:\\$newer\\VqxChangeDetection.dll" "$log" ||
        fail "the older copy's uninstall.cmd does not name the other copy: $(show "$log")"
    for clsid in "$ALLOCATOR" "$FILTER" "$ADAPTER"; do
        registered_in "$clsid" "C:\\$newer" || fail "the older copy's uninstall.cmd removed the newer copy's $clsid"
    done
    (cd "$DRIVE/$newer" && wine "$OUT/upgrade-demo.txt" ./vqxmark.exe --demo) ||
        fail "the newer vqxmark fails after the older copy's uninstall: $(show "$OUT/upgrade-demo.txt")"
    script_in "$newer" uninstall.cmd "$OUT/upgrade-uninstall.txt" || fail "the newer copy's uninstall.cmd failed"
    ! registered "$FILTER" || fail "the newer copy's uninstall.cmd left the filter registered"
}

# Both scripts from a folder whose name cmd would otherwise read as syntax.
check_scripts_in_folder() {
    local folder=$1 tag=$2
    rm -rf "${DRIVE:?}/$folder"
    cp -r "$DIR" "$DRIVE/$folder"
    local log=$OUT/install-$tag.txt
    script_in "$folder" install.cmd "$log" || fail "install.cmd in 'C:\\$folder' failed: $(show "$log")"
    grep -qxF "Registered VqxComponents.dll and VqxChangeDetection.dll from C:\\$folder\\" <(show "$log") &&
        grep -q "PATH" "$log" && [ "$(wc -l <"$log")" -eq 2 ] || fail "install.cmd in 'C:\\$folder' says: $(show "$log")"
    for clsid in "$ALLOCATOR" "$FILTER" "$ADAPTER"; do
        registered_in "$clsid" "C:\\$folder" || fail "install.cmd in 'C:\\$folder' did not register $clsid there"
    done
    if [ "${3:-}" = not-on-path ]; then
        [ "$(path_entries "C:\\$folder\\")" -eq 0 ] && grep -q "not put on your PATH" "$log" ||
            fail "install.cmd in 'C:\\$folder' put it on the PATH: $(user_path)"
    else
        [ "$(path_entries "C:\\$folder\\")" -eq 1 ] ||
            fail "install.cmd in 'C:\\$folder' did not put it on the PATH: $(user_path)"
    fi
    log=$OUT/uninstall-$tag.txt
    script_in "$folder" uninstall.cmd "$log" || fail "uninstall.cmd in 'C:\\$folder' failed: $(show "$log")"
    [ "$(grep -cF "from C:\\$folder\\" "$log")" -eq 2 ] ||
        fail "uninstall.cmd in 'C:\\$folder' says: $(show "$log")"
    for clsid in "$ALLOCATOR" "$FILTER" "$ADAPTER"; do
        ! registered "$clsid" || fail "uninstall.cmd in 'C:\\$folder' left $clsid registered"
    done
    [ "$(path_entries "C:\\$folder\\")" -eq 0 ] || fail "uninstall.cmd in 'C:\\$folder' left it on the PATH: $(user_path)"
}

# The user's README and the developer kit: check_kit_readme, check_example.
source "$SOURCE/tests/package/kit_check.sh"

/usr/lib/wine/wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX" "$OUT"
mkdir -p "$OUT"
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT

# The package target only packs what the build has made (scripts/test.sh
# builds before ctest runs); cpack's own output goes to a file.
cmake --build "$BUILD" --target package >"$OUT/package.txt" 2>&1 || { cat "$OUT/package.txt"; exit 1; }
ZIP=$BUILD/package/$NAME.zip
[ -f "$ZIP" ] || { echo "no $ZIP"; exit 1; }

"$SOURCE/cmake/wine-prefix" setup "$WINEPREFIX" >"$OUT/wineboot.txt" 2>&1 || { show "$OUT/wineboot.txt"; exit 1; }
DRIVE=$WINEPREFIX/drive_c
(cd "$DRIVE" && cmake -E tar xf "$ZIP")
DIR=$DRIVE/$NAME
for f in VqxChangeDetection.dll VqxComponents.dll vqxmark.exe install.cmd uninstall.cmd README.txt CHANGELOG.md; do
    [ -f "$DIR/$f" ] || fail "the package holds no $f"
done
# The changelog's newest entry is this version's.
[ "$(grep -m1 '^## ' "$DIR/CHANGELOG.md")" = "## $VERSION" ] ||
    fail "CHANGELOG.md begins with '$(grep -m1 '^## ' "$DIR/CHANGELOG.md")', not this version $VERSION"

# Shipped binaries: stripped, and no path of the machine that built them.
for f in VqxChangeDetection.dll VqxComponents.dll vqxmark.exe; do
    if "$STRINGS" -a "$DIR/$f" | grep -q '^\.debug_'; then fail "$f carries debug sections"; fi
    for dir in "$SOURCE" "$BUILD"; do
        if grep -qaF "$dir" "$DIR/$f" || "$STRINGS" -a -el "$DIR/$f" | grep -qF "$dir"; then
            fail "$f holds the build machine's path $dir"
        fi
    done
done
# ...and no time stamp in the PE header (at e_lfanew + 8), so that a rebuild
# of the same commit gives the same bytes (scripts/check-reproducible.sh).
for f in VqxChangeDetection.dll VqxComponents.dll vqxmark.exe; do
    pe=$(od -An -tu4 -j60 -N4 "$DIR/$f" | tr -d ' ')
    stamp=$(od -An -tu4 -j$((pe + 8)) -N4 "$DIR/$f" | tr -d ' ')
    [ "$stamp" = "${SOURCE_DATE_EPOCH:-0}" ] || fail "$f carries the PE time stamp $stamp"
done
# A location string is the repository-relative name alone, between NULs.
grep -qaP '\x00vqxbaseclasses/register/vqxregister\.cpp\x00' "$DIR/VqxChangeDetection.dll" ||
    fail "VqxChangeDetection.dll does not name its sources relative to the repository"

# install.cmd stops at a VqxComponents.dll that is missing or not a DLL, says
# what failed and registers nothing after it.
for broken in missing garbage; do
    mkdir -p "$DRIVE/$broken"
    cp "$DIR"/*.cmd "$DIR/VqxChangeDetection.dll" "$DRIVE/$broken/"
    expected="VqxComponents.dll is missing"
    if [ $broken = garbage ]; then
        echo "not a DLL" >"$DRIVE/$broken/VqxComponents.dll"
        expected="registering VqxComponents.dll failed: regsvr32 returned"
    fi
    log=$OUT/install-$broken.txt
    if wine "$log" cmd /c "C:\\$broken\\install.cmd"; then
        fail "install.cmd succeeded with a $broken VqxComponents.dll"
    fi
    grep -qF "$expected" "$log" || fail "install.cmd with a $broken DLL says: $(show "$log")"
    grep -q "administrator prompt" "$log" || fail "install.cmd does not mention the administrator prompt"
    ! registered "$FILTER" || fail "install.cmd registered the filter after VqxComponents.dll failed"
done

check_uninstall_with_nothing_registered "fresh prefix"

# install.cmd registers both servers from the unpacked folder.
wine "$OUT/install.txt" cmd /c "C:\\$NAME\\install.cmd" || fail "install.cmd failed: $(show "$OUT/install.txt")"
for clsid in "$ALLOCATOR" "$FILTER" "$ADAPTER"; do
    if registered "$clsid\\InprocServer32"; then
        grep -qiF "C:\\$NAME\\" "$OUT/reg.txt" || fail "$clsid is registered elsewhere: $(show "$OUT/reg.txt")"
    else
        fail "$clsid is not registered after install.cmd"
    fi
done
for clsid in "$FILTER" "$ADAPTER"; do
    listed "$clsid" || fail "$clsid has no category entry after install.cmd"
done

# install.cmd puts its folder on the user's PATH, once: "vqxmark.exe" by name
# runs from any folder (a second install.cmd adds nothing).
grep -qxF "Added C:\\$NAME\\ to your PATH: vqxmark runs from any folder in a new command prompt." <(show "$OUT/install.txt") ||
    fail "install.cmd did not say it put its folder on the PATH: $(show "$OUT/install.txt")"
wine "$OUT/install-again.txt" cmd /c "C:\\$NAME\\install.cmd" || fail "install.cmd again failed"
grep -qxF "C:\\$NAME\\ is on your PATH already." <(show "$OUT/install-again.txt") ||
    fail "install.cmd again says: $(show "$OUT/install-again.txt")"
[ "$(path_entries "C:\\$NAME\\")" -eq 1 ] || fail "the user's PATH after install.cmd: $(user_path)"
(cd "$WINEPREFIX" && wine "$OUT/onpath.txt" vqxmark.exe --version) ||
    fail "vqxmark.exe is not found by name after install.cmd: $(show "$OUT/onpath.txt")"

# The unpacked tool marks the demo signal through the registered filter.
(cd "$DIR" && wine "$OUT/demo.txt" ./vqxmark.exe --demo) || fail "vqxmark --demo failed: $(show "$OUT/demo.txt")"
[ -s "$DIR/vqxmark-demo.wav.marks" ] || fail "vqxmark --demo wrote no marks"

# The user's README; the example, built from the unpacked package, lists the
# changes of a WAV file.
check_kit_readme
check_example

# --version and the version resources say the same.
(cd "$DIR" && wine "$OUT/version.txt" ./vqxmark.exe --version) || fail "vqxmark --version failed"
# Its first line is the tool's; then the installed DLLs, registered, of the same version.
[ "$(show "$OUT/version.txt" | head -n 1)" = "vqxmark $VERSION" ] || fail "vqxmark --version says '$(show "$OUT/version.txt")'"
for dll in VqxChangeDetection.dll VqxComponents.dll; do
    show "$OUT/version.txt" | grep -q "^$dll $VERSION: .*\\\\$dll\$" ||
        fail "vqxmark --version does not name the registered $dll $VERSION: '$(show "$OUT/version.txt")'"
done
(cd "$DIR" && wine "$OUT/versioninfo.txt" "$VERSIONINFO" VqxChangeDetection.dll VqxComponents.dll vqxmark.exe) ||
    fail "a binary has no version resource: $(show "$OUT/versioninfo.txt")"
while IFS='|' read -r file fixedFile fixedProduct fileVersion productVersion company product original description; do
    [ "$fixedFile|$fixedProduct" = "$VERSION.0|$VERSION.0" ] || fail "$file: fixed versions $fixedFile, $fixedProduct"
    [ "$fileVersion|$productVersion" = "$VERSION|$VERSION" ] || fail "$file: versions $fileVersion, $productVersion"
    [ "$company|$product" = "Velotra|VqxChangeDetection" ] || fail "$file: company $company, product $product"
    [ "$original" = "$file" ] || fail "$file: original file name $original"
    [ -n "$description" ] && [ "$description" != "(missing)" ] || fail "$file: no file description"
done < <(show "$OUT/versioninfo.txt")
[ "$(wc -l < "$OUT/versioninfo.txt")" -eq 3 ] || fail "expected three version lines: $(show "$OUT/versioninfo.txt")"

# --- The property page: registered from the unpacked folder, and opened once
# on the installed filter through the platform's property frame. Windows need
# Wine's null display driver in this prefix (no X server).
if registered "$PAGE\\InprocServer32"; then
    grep -qiF "C:\\$NAME\\VqxComponents.dll" "$OUT/reg.txt" || fail "the page is registered elsewhere: $(show "$OUT/reg.txt")"
else
    fail "the property page is not registered after install.cmd"
fi
if [ -n "$OPENPAGE" ]; then
    wine "$OUT/nulldisplay.txt" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    /usr/lib/wine/wineserver -w 2>/dev/null || true
    wine "$OUT/openpage.txt" "$OPENPAGE" || fail "the filter's property page did not open: $(show "$OUT/openpage.txt")"
    grep -qF "page: ChangeDetection, Stopped" "$OUT/openpage.txt" || fail "the page showed: $(show "$OUT/openpage.txt")"
fi
# --- end of the property page

# uninstall.cmd removes the classes and the filters' category entries.
wine "$OUT/uninstall.txt" cmd /c "C:\\$NAME\\uninstall.cmd" || fail "uninstall.cmd failed: $(show "$OUT/uninstall.txt")"
for clsid in "$FILTER" "$ADAPTER"; do
    ! registered "$clsid" || fail "the class $clsid is still registered after uninstall.cmd"
    ! listed "$clsid" || fail "the category entry of $clsid is still there after uninstall.cmd"
done
! registered "$ALLOCATOR" || fail "VqxComponents.dll's allocator is still registered after uninstall.cmd"
grep -qxF "Removed C:\\$NAME\\ from your PATH." <(show "$OUT/uninstall.txt") && [ "$(path_entries "C:\\$NAME\\")" -eq 0 ] ||
    fail "uninstall.cmd left the folder on the user's PATH: $(show "$OUT/uninstall.txt") $(user_path)"
check_uninstall_with_nothing_registered "run twice"

check_uninstall_leaves_another_folders_copy

# "&" and "%" in the folder's path. Wine's cmd drops the "%" from %~dp0, so
# the scripts are started from their own folder, where they fall back to the
# current folder. A folder with "%" is not put on the PATH, which would read
# it as a variable (docs/platform-notes.md).
check_scripts_in_folder "R&D kit" ampersand
check_scripts_in_folder "50% kit" percent not-on-path

if [ $failures -ne 0 ]; then
    echo "$failures package check(s) failed; the Wine programs' output is in $OUT"
    exit 1
fi
echo "package $NAME: installs, runs, reports version $VERSION and uninstalls"
