#!/bin/bash
# The graph tests (every case whose name holds "Graph") and the stress suite
# a second time, then the live tests whole, with every core kept busy by
# scripts/with-load.sh: a case that waits a fixed short time for an event or
# a state, or that takes a late event for none, fails here, as does a live
# capture that loses values to a busy machine. Run after scripts/test.sh has
# built the tree; extra arguments go to ctest (-j N: how many test programs
# at once).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
export GTEST_FILTER='*Graph*:*Stress*'
start=$SECONDS
status=0
bash scripts/with-load.sh -t 3000 -- ctest --preset mingw64 -L graph -j "$(nproc)" "$@" || status=$?
# The live tests, whole, beside the same load (they run one at a time): a
# reader or an engine thread held up past the engine's buffer loses values,
# which their exact marks catch.
env -u GTEST_FILTER bash scripts/with-load.sh -t 600 -- ctest --preset mingw64 -L live "$@" || status=$?
echo "loaded pass: $((SECONDS - start)) s"
exit $status
