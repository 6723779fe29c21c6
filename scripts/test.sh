#!/usr/bin/env bash
# Builds and runs every test. With the argument "sanitize", under AddressSanitizer and
# UndefinedBehaviorSanitizer (in build-sanitize/); with "tsan", under ThreadSanitizer (in
# build-tsan/), every test but the two long single-threaded sweeps. Installs the test and benchmark libraries
# first when they are missing: through apt-get as root, otherwise it says the command to run.
# OXBEL_WERROR=ON in the environment turns compiler warnings into errors.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}

# The one list of what the tests and benchmarks need beyond a compiler and CMake, with what the
# programs need (libpng for the views' screens; nlohmann-json, header-only, for oxbel-volume's
# JSON listings and the web console).
need=()
[ -f /usr/include/png.h ] || need+=(libpng-dev)
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/gmock/gmock.h ] || need+=(libgmock-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
# The program's web console (Boost's Asio and Beast carry its HTTP), and the HTTP client the
# tests drive it with.
[ -f /usr/include/boost/beast.hpp ] || need+=(libboost-dev)
[ -f /usr/include/httplib.h ] || need+=(libcpp-httplib-dev)
# The browser tests: headless Chromium driven by Selenium. Without them (and not root to
# install them) those tests are skipped, saying so.
browser=()
command -v chromium >/dev/null || browser+=(chromium)
command -v chromedriver >/dev/null || browser+=(chromium-driver)
/usr/bin/python3 -c 'import selenium' 2>/dev/null || browser+=(python3-selenium)
if [ ${#browser[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    need+=("${browser[@]}")
  else
    echo "scripts/test.sh: the browser tests will be skipped: missing ${browser[*]}; install them with: sudo apt-get update && sudo apt-get install -y ${browser[*]}" >&2
  fi
fi
# The BBC scenarios: the emulator and the assembler of the BBC's ROM (mame without its
# recommends, about 84 MB). Without them (and not root to install them) those scenarios are
# skipped, saying so.
bbc=()
command -v 64tass >/dev/null || bbc+=(64tass)
[ -x /usr/games/mame ] || bbc+=(mame)
if [ ${#bbc[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${bbc[@]}" >/dev/null
  else
    echo "scripts/test.sh: the BBC scenarios will be skipped: missing ${bbc[*]}; install them with: sudo apt-get update && sudo apt-get install -y --no-install-recommends ${bbc[*]}" >&2
  fi
fi
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
  else
    echo "scripts/test.sh: missing ${need[*]}; install them with: sudo apt-get update && sudo apt-get install -y ${need[*]}" >&2
    exit 1
  fi
fi

jobs=$(nproc)
cmake --preset "$preset" -DOXBEL_WERROR="${OXBEL_WERROR:-OFF}" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs"
