# What the package gives the person who installs it and the application
# developer, sourced by package_test.sh: the user's README, and the example,
# built with nothing but the package (its CMake file finds the header in
# ../include) by the mingw-w64 compiler and run on a WAV file of known changes
# and on the demo signal vqxmark marked, through the filters install.cmd
# registered. Uses NAME, DIR, DRIVE, OUT, FILTER, ADAPTER, fail and show of
# package_test.sh (after vqxmark --demo); VQX_EXAMPLE_CXX names the compiler.

# README.txt is the installer's (the class ids, install and uninstall, where
# the tool's help is), for Notepad, and not the build's README.
check_kit_readme() {
    local readme=$DIR/README.txt text
    for text in "$FILTER" "$ADAPTER" install.cmd uninstall.cmd "vqxmark --help" 'include\vqxinterfaces.h' \
        'examples\listchanges.cpp'; do
        grep -qiF -- "$text" "$readme" || fail "README.txt does not mention $text"
    done
    ! grep -q "scripts/test.sh" "$readme" || fail "README.txt is the build's README"
    [ "$(grep -c $'\r$' "$readme")" -eq "$(wc -l <"$readme")" ] || fail "README.txt has lines without Windows line ends"
}

# The example in an unoptimised and an optimised build: optimisation is where
# a foreign interface declared with internal linkage turns into a call of a
# pure virtual function.
check_example() {
    local type
    for f in include/vqxinterfaces.h examples/CMakeLists.txt examples/listchanges.cpp; do
        [ -f "$DIR/$f" ] || { fail "the package holds no $f"; return; }
    done
    for type in Debug Release; do
        check_example_build "$type"
    done
}

# check_example_build BUILD_TYPE: builds the example and runs it on a file of
# known changes, on the demo signal and on a missing file.
check_example_build() {
    local type=$1 build=$OUT/example-build-$1 log=$OUT/example-$1
    if ! cmake -S "$DIR/examples" -B "$build" -G Ninja -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_BUILD_TYPE="$type" \
        -DCMAKE_CXX_COMPILER="$VQX_EXAMPLE_CXX" -DCMAKE_CXX_FLAGS=-Werror >"$log-configure.txt" 2>&1 ||
        ! cmake --build "$build" >"$log-build.txt" 2>&1; then
        fail "the example ($type) does not build from the package: $(cat "$log-configure.txt" "$log-build.txt")"
        return
    fi

    # 16-bit PCM, one channel, 8000 Hz, 10000 values in runs: the parser
    # delivers 2048 values a sample, so changes fall inside samples, on their
    # first value (2048, 4096) and at the last value of the file.
    perl -e '@v = ((0) x 1000, (300) x 1048, -300, (5) x 2047, (-32768) x 904, (32767) x 4999, 0);
             $d = pack("s<*", @v);
             print "RIFF", pack("V", 36 + length $d), "WAVE", "fmt ", pack("VvvVVvv", 16, 1, 1, 8000, 16000, 2, 16),
                   "data", pack("V", length $d), $d' >"$DRIVE/example-steps.wav"
    wine "$log.txt" "$build/listchanges.exe" 'C:\example-steps.wav' ||
        fail "listchanges ($type) failed: $(show "$log.txt")"
    local expected='C:\example-steps.wav: 16-bit values, 8000 per second
change at value 1000 (0.125000 s)
change at value 2048 (0.256000 s)
change at value 2049 (0.256125 s)
change at value 4096 (0.512000 s)
change at value 5000 (0.625000 s)
change at value 9999 (1.249875 s)
10000 values, 6 changes'
    [ "$(show "$log.txt")" = "$expected" ] || fail "listchanges ($type) printed: $(show "$log.txt")"

    # The demo signal through the stock parser gives the changes vqxmark found
    # with its own source (bytes 127 of the marks it wrote).
    wine "$log-demo.txt" "$build/listchanges.exe" "C:\\$NAME\\vqxmark-demo.wav" ||
        fail "listchanges ($type) failed on the demo signal: $(show "$log-demo.txt")"
    perl -e 'local $/; my $m = <STDIN>; my $n = 0;
             for my $i (0 .. length($m) - 1) { next if ord(substr($m, $i, 1)) != 127; print "$i\n"; $n++ }
             print length($m), " values, $n changes\n"' <"$DIR/vqxmark-demo.wav.marks" >"$OUT/example-demo-expected.txt"
    show "$log-demo.txt" | sed -n 's/^change at value \([0-9]*\) .*/\1/p; /values, .* changes$/p' \
        >"$log-demo-changes.txt"
    cmp -s "$log-demo-changes.txt" "$OUT/example-demo-expected.txt" ||
        fail "listchanges ($type) and vqxmark disagree on the demo signal: see $log-demo-changes.txt"

    # A file it cannot open is a failure that names the step.
    if wine "$log-missing.txt" "$build/listchanges.exe" 'C:\no such file.wav'; then
        fail "listchanges ($type) succeeded on a missing file"
    fi
    grep -qF "opening the file failed" "$log-missing.txt" ||
        fail "listchanges ($type) on a missing file says: $(show "$log-missing.txt")"
}
