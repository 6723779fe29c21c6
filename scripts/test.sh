#!/usr/bin/env bash
# Builds and runs every test. With the argument "sanitize", under AddressSanitizer and
# UndefinedBehaviorSanitizer (in build-sanitize/).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
jobs=$(nproc)
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs"
