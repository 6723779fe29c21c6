#!/bin/sh
# Builds build/oxbel and serves the example volumes with it, on tcp:127.0.0.1:5050 or the port
# in OXBEL_EXAMPLE_PORT, with the web console on 127.0.0.1:5080 (or OXBEL_EXAMPLE_WEB_PORT; on
# another link port, a free port the program picks and names). The program runs on a fresh copy of example/ in build/example-run-PORT/,
# so what a client saves never changes the repository's files, and servers on different ports
# keep copies of their own. Arguments are passed on to the program (for instance -x, or
# VOLUME@IMAGE to unpack a disc image; give the image by an absolute path, as the program runs
# in the copy). OXBEL_EXAMPLE_PROGRAM names a program already built, which is then run as it is
# (its copy beside it) and nothing is built.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
program=${OXBEL_EXAMPLE_PROGRAM:-$root/build/oxbel}
port=${OXBEL_EXAMPLE_PORT:-5050}
me="run-example.sh"

case "$port" in
  "" | *[!0-9]* | 0*) port_ok=false ;;
  *) [ "${#port}" -le 5 ] && [ "$port" -le 65535 ] && port_ok=true || port_ok=false ;;
esac
if [ "$port_ok" != true ]; then
  echo "$me: OXBEL_EXAMPLE_PORT '$port' is not a port number from 1 to 65535" >&2
  exit 1
fi

# A second server on the port would only fail to bind it, so the port is looked at first,
# before anything is built or copied. The kernel's socket tables are read rather than the port
# tried: a connection to a running server would take its link over from the client it serves.
hex=$(printf '%04X' "$port")
if cat /proc/net/tcp /proc/net/tcp6 2>/dev/null |
  awk -v hex="$hex" '$4 == "0A" && $2 ~ (":" hex "$") { found = 1 } END { exit !found }'; then
  echo "$me: port $port is already in use (an example server still running?); choose another with OXBEL_EXAMPLE_PORT=PORT $0" >&2
  exit 1
fi

web_port=${OXBEL_EXAMPLE_WEB_PORT:-}
if [ -z "$web_port" ]; then
  [ "$port" = 5050 ] && web_port=5080 || web_port=0
fi
case "$web_port" in
  "" | *[!0-9]*) web_ok=false ;;
  *) [ "${#web_port}" -le 5 ] && [ "$web_port" -le 65535 ] && web_ok=true || web_ok=false ;;
esac
if [ "$web_ok" != true ]; then
  echo "$me: OXBEL_EXAMPLE_WEB_PORT '$web_port' is not a port number from 0 to 65535" >&2
  exit 1
fi
if [ "$web_port" != 0 ]; then
  hex=$(printf '%04X' "$web_port")
  if cat /proc/net/tcp /proc/net/tcp6 2>/dev/null |
    awk -v hex="$hex" '$4 == "0A" && $2 ~ (":" hex "$") { found = 1 } END { exit !found }'; then
    echo "$me: port $web_port of the web console is already in use; choose another with OXBEL_EXAMPLE_WEB_PORT=PORT $0" >&2
    exit 1
  fi
fi

if [ -z "${OXBEL_EXAMPLE_PROGRAM:-}" ]; then
  # What the programs need beyond a compiler and CMake: libpng, with which the views draw
  # screens as PNG pictures, nlohmann-json (header-only) for oxbel-volume's JSON listings and
  # the web console, and Boost (Asio and Beast, header-only), which carries the console's HTTP.
  # Installed through apt-get as root; anyone else is told the command.
  need=
  [ -f /usr/include/png.h ] || need="$need libpng-dev"
  [ -f /usr/include/nlohmann/json.hpp ] || need="$need nlohmann-json3-dev"
  [ -f /usr/include/boost/beast.hpp ] || need="$need libboost-dev"
  need=${need# }
  if [ -n "$need" ]; then
    if [ "$(id -u)" -eq 0 ]; then
      echo "$me: installing $need (apt-get) ..."
      apt-get update -qq
      # shellcheck disable=SC2086 # one word per package
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $need >/dev/null
    else
      echo "$me: missing $need; install them with: sudo apt-get update && sudo apt-get install -y $need" >&2
      exit 1
    fi
  fi
  # Build (or bring up to date) the program and the host-side client first, showing the
  # build's own progress: a first build takes a while.
  echo "$me: building build/oxbel and build/oxbel-client (cmake --preset default) ..."
  (cd "$root" && cmake --preset default >/dev/null &&
    cmake --build --preset default --target oxbel oxbel-client -j "$(nproc)")
fi
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")

# The lock on the copy is taken before it is replaced and held by the server for as long as it
# runs (it inherits descriptor 9), so no run wipes a copy that a server still works in.
run="$(dirname "$program")/example-run-$port"
if ! command -v flock >/dev/null; then
  echo "$me: flock (of util-linux) is missing; it keeps a running server's copy from being replaced" >&2
  exit 1
fi
exec 9>"$run.lock"
if ! flock -n 9; then
  echo "$me: $run is in use by an example server still running; stop it, or choose another port with OXBEL_EXAMPLE_PORT=PORT $0" >&2
  exit 1
fi
rm -rf "$run"
cp -R "$root/example" "$run"
sed -e "s/^LinkDevice tcp:127\.0\.0\.1:[0-9]*\$/LinkDevice tcp:127.0.0.1:$port/" \
  -e "s/^WebConsole 127\.0\.0\.1:[0-9]*\$/WebConsole 127.0.0.1:$web_port/" \
  "$root/example/oxbel.cnf" >"$run/oxbel.cnf"
echo "Serving a copy of example/ in $run on tcp:127.0.0.1:$port"
echo "Try, in another terminal: $(dirname "$program")/oxbel-client tcp:127.0.0.1:$port cat"
if [ "$web_port" != 0 ]; then
  echo "Web console, in a browser: http://127.0.0.1:$web_port/"
else
  echo "Web console, in a browser: the address on the program's 'Web console' line below"
fi
# The program reads oxbel.cnf from the current directory.
cd "$run"
exec "$program" "$@"
