#!/bin/bash
# Configures, builds and runs the native sanitizer tests in the given build
# folder (default build/native) with the host compiler. Fails on a failed
# test and on any sanitizer report, even one that did not end the program.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="${1:-$HERE/../../build/native}"
mkdir -p "$BUILD"
LOG="$BUILD/native_tests.log"

cmake -S "$HERE" -B "$BUILD" -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Debug > "$BUILD/configure.log" 2>&1 ||
    { cat "$BUILD/configure.log"; exit 1; }
cmake --build "$BUILD" -j 4 > "$BUILD/build.log" 2>&1 || { cat "$BUILD/build.log"; exit 1; }

# Leak checking stops the world with ptrace; where a container forbids that,
# LeakSanitizer cannot run at all, so the run goes on without it and says so.
LEAKS=1
if ASAN_OPTIONS=detect_leaks=1 "$BUILD/native_tests" --gtest_list_tests > "$BUILD/leakprobe.log" 2>&1; then :; fi
if grep -q "LeakSanitizer has encountered a fatal error\|LeakSanitizer does not work" "$BUILD/leakprobe.log"; then
    LEAKS=0
    echo "LeakSanitizer cannot run here (ptrace refused): leak checking is off for this run"
fi
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=$LEAKS:detect_stack_use_after_return=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
status=0
"$BUILD/native_tests" > "$LOG" 2>&1 || status=$?
if [ "$status" -ne 0 ] || grep -qE "runtime error:|ERROR: (Address|Leak)Sanitizer|UndefinedBehaviorSanitizer" "$LOG"; then
    cat "$LOG"
    echo "native sanitizer tests failed (exit $status)"
    exit 1
fi
grep -E "^\[(  PASSED  |  SKIPPED |==========)\]" "$LOG"
