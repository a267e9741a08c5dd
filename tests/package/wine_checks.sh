# What the package tests ask of a Wine prefix, sourced by package_test.sh and
# msi_test.sh after they set WINEPREFIX and OUT (the folder for the Wine
# programs' output): the classes, the filters' category, and fail, show,
# wine, registered, listed, registered_in, path_list.
FILTER='{CD0518C0-F1A7-11D2-8E76-00104BB924B2}'
ADAPTER='{760AC0BD-B62E-4C85-9151-547DC6E21404}'
ALLOCATOR='{1D1798E0-FE3C-11D2-8E84-00104BB924B2}'
STREAM_DESCRIPTION='{1D1798E1-FE3C-11D2-8E84-00104BB924B2}'
PAGE='{1D1798E2-FE3C-11D2-8E84-00104BB924B2}'
CAPTURE='{4F0D6C31-8B2E-4A57-9E3C-610B5D27C418}'
CATEGORY_INSTANCES='HKCR\CLSID\{A7C154B1-C008-11D2-84EB-00600896296E}\Instance'

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
WINE=/usr/lib/wine/wine64
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
show() { sed 's/\r$//' "$1"; }
# Wine programs write to files: a pipe would stay open as long as the wineserver.
wine() { local out=$1; shift; "$WINE" "$@" >"$out" 2>&1 </dev/null; }
registered() { wine "$OUT/reg.txt" reg query "HKCR\\CLSID\\$1"; }
# A filter's entry in its category, under whatever instance name it has.
listed() { wine "$OUT/category.txt" reg query "$CATEGORY_INSTANCES" /s; grep -qiF "$1" "$OUT/category.txt"; }
# The class's server is the DLL in that Windows folder (C:\dir).
registered_in() { registered "$1\\InprocServer32" && grep -qiF "$2\\" "$OUT/reg.txt"; }
# The entries of the PATH value of a registry key, one a line, empty ones
# dropped (Wine's msiexec leaves one where it removed an entry, see
# docs/platform-notes.md): path_list KEY.
path_list() {
    wine "$OUT/path.txt" reg query "$1" /v Path || true
    show "$OUT/path.txt" | sed -n 's/^ *path *reg_[a-z_]* *//Ip' | tr ';' '\n' | grep -v '^$' || true
}
