#!/usr/bin/env bash
# The house checks beyond the tests: formatting, a clang build with warnings as errors, and
# clang-tidy over the sources (with the checks of .clang-tidy).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

echo "== clang-format"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

echo "== clang build, warnings as errors"
cmake --preset clang -DOXBEL_WERROR=ON >/dev/null
cmake --build --preset clang -j "$jobs"

echo "== clang-tidy"
# The program's own sources; the tests and benchmarks follow the habits of their libraries.
git ls-files '*.cpp' | grep -v -e '^tests/' -e '^bench/' -e '^fuzz/' |
  xargs -P "$jobs" -n 4 clang-tidy -p build-clang --quiet --warnings-as-errors='*' 2>/dev/null
