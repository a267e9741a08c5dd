#!/bin/bash
# One command from a fresh Debian machine to a full test run: installs what is
# missing, builds, creates the Wine prefix, registers the DLLs, runs every test.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/setup.sh"
cd "$ROOT"
ctest --preset mingw64 -j "$(nproc)" "$@"
