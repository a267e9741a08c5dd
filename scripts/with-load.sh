#!/bin/bash
# Runs a command while every core is kept busy, so that the tests it runs
# see a loaded machine: one spinning process per processor (or -n N), each
# ended by its own time limit (-t SECONDS, default 3600) even if this script
# is killed, and all of them stopped when the command ends, however it ends.
# The command's exit status is the script's.
#   bash scripts/with-load.sh [-n N] [-t SECONDS] -- COMMAND [ARG...]
set -euo pipefail
spinners=$(nproc)
limit=3600
while [ $# -gt 0 ]; do
    case "$1" in
        -n) spinners=$2; shift 2 ;;
        -t) limit=$2; shift 2 ;;
        --) shift; break ;;
        *) break ;;
    esac
done
[ $# -gt 0 ] || { echo "usage: $0 [-n N] [-t SECONDS] -- COMMAND [ARG...]" >&2; exit 2; }

pids=()
stop_load() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    pids=()
}
trap stop_load EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
for _ in $(seq "$spinners"); do
    timeout "$limit" sh -c 'while :; do :; done' &
    pids+=($!)
done
echo "with-load: $spinners spinning processes (at most $limit s) while: $*"
status=0
"$@" || status=$?
exit $status
