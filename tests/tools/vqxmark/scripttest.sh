# Sourced by the tool's script tests, with the build's binaries as $1: BIN,
# HERE (the tests' folder), RUN (the Wine launcher), a scratch folder WORK
# removed on exit (after the commands in AT_EXIT), and fail TEXT; an unchecked
# command that fails is told with its exit status.
set -Eeuo pipefail
BIN="$(cd "$1" && pwd)"
HERE="$(cd "$(dirname "${BASH_SOURCE[1]}")" && pwd)"
RUN="$HERE/../../../cmake/wine-run"
TEST_NAME="$(basename "${BASH_SOURCE[1]}" .sh)"
WORK="$(mktemp -d)"
AT_EXIT=()
finish() {
    for command in "${AT_EXIT[@]}"; do "$command"; done
    rm -rf "$WORK"
}
trap finish EXIT
fail() {
    echo "$TEST_NAME: $*" >&2
    exit 1
}
# A command that fails the script unchecked (set -e) is named with its exit
# status: a program that dies without a word leaves more than a bare failure.
trap 'status=$?; echo "$TEST_NAME: line $LINENO: $BASH_COMMAND: exit status $status" >&2' ERR
