#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, in build-fuzz/) and runs each one from its corpus in fuzz/corpus/ for
# a bounded time: SECONDS in all (default 180), shared out in sixtieths: 18 for the request stream,
# 12 each for the disc image unpacker and the image volumes, 6 each for the configuration reader
# and the .inf reader, 3 each for the ADFS reader and the views. Any finding (a crash, a sanitizer report, a leak, an input
# that runs past 10 seconds, more memory than allowed, or an input that reaches outside the
# volumes) fails the run; its input is kept in build-fuzz/findings/. New inputs found on the way
# are not added to the kept corpus. Needs the Debian packages clang-14 and libclang-rt-14-dev
# (which holds libFuzzer).
set -euo pipefail
cd "$(dirname "$0")/.."
total=${1:-180}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j 6

# The scratch trees go to memory when it can hold them, since every save forces its file to the
# disc; they live inside the work directory, so that they go with it even after a crash.
if [ -w /dev/shm ]; then work=$(mktemp -d -p /dev/shm); else work=$(mktemp -d); fi
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"
export TMPDIR=$work/tmp
findings=build-fuzz/findings
mkdir -p "$findings"

failed=0
# target, share of the time in sixtieths, largest input
run() {
  local target=$1 seconds=$(($total * $2 / 60)) maxLength=$3
  [ "$seconds" -ge 1 ] || seconds=1
  mkdir -p "$work/$target"
  echo "fuzz_$target: $seconds s"
  if ! "build-fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -malloc_limit_mb=64 -max_len="$maxLength" -print_final_stats=1 \
      -artifact_prefix="$findings/$target-" "$work/$target" "fuzz/corpus/$target" \
      >"$work/$target.log" 2>&1; then
    tail -n 40 "$work/$target.log"
    echo "fuzz_$target: FINDING (input kept in $findings/)"
    failed=1
  fi
  grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$work/$target.log" |
    sed "s/^/fuzz_$target: /" || true
}
run request_stream 18 65536
run disc_image 12 210000
run image_volume 12 410000
run configuration 6 4096
run inf 6 4096
run adfs_image 3 20000
run views 3 65536
exit $failed
