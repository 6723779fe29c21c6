#!/bin/sh
# Builds build/oxbel and serves the example volumes with it. The program runs on a fresh copy
# of example/ in build/example-run/, so what a client saves never changes the repository's files. Arguments
# are passed on to the program (for instance -x, or VOLUME@IMAGE to unpack a disc image; give
# the image by an absolute path, as the program runs in build/example-run/).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
program="$root/build/oxbel"
# Build (or bring up to date) the program and the host-side client first.
(cd "$root" && cmake --preset default >/dev/null &&
  cmake --build --preset default --target oxbel oxbel-client -j "$(nproc)" >/dev/null)
run="$root/build/example-run"
rm -rf "$run"
cp -R "$root/example" "$run"
# The program reads oxbel.cnf from the current directory.
cd "$run"
exec "$program" "$@"
