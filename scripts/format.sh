#!/bin/bash
# Formats every C++ source of the tree with the root .clang-format (written for
# Debian 12's clang-format 14), or with --check lists what is not formatted and
# fails; CI runs the check.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
    clang-format --dry-run -Werror "${files[@]}"
else
    clang-format -i "${files[@]}"
fi
