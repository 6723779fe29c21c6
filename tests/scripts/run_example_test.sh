#!/bin/sh
# scripts/run-example.sh run as a developer runs it, twice and more, on the program already
# built: a second run on a port in use refuses and names the port and OXBEL_EXAMPLE_PORT, a
# run on another port serves a copy of its own, and no run wipes the files of a server that is
# still running.
# Usage: run_example_test.sh OXBEL_PROGRAM OXBEL_CLIENT_PROGRAM
set -eu
program=$1
client=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
script="$root/scripts/run-example.sh"
build=$(dirname "$program")
work=$(mktemp -d)
pids=""
ports=""

cleanup() {
  for pid in $pids; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in $pids; do wait "$pid" 2>/dev/null || true; done
  for port in $ports; do rm -rf "$build/example-run-$port" "$build/example-run-$port.lock"; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

listening() {
  hex=$(printf '%04X' "$1")
  cat /proc/net/tcp /proc/net/tcp6 2>/dev/null |
    awk -v hex="$hex" '$4 == "0A" && $2 ~ (":" hex "$") { found = 1 } END { exit !found }'
}

# Sets port to one nothing listens on, and none this test has used. The ports are taken below
# the kernel's range of ephemeral ports (32768 on), where other tests' connections come and go.
free_port() {
  port=$((12000 + $$ % 20000))
  while listening "$port" || case " $ports " in *" $port "*) true ;; *) false ;; esac; do
    port=$((port + 1))
  done
  ports="$ports $port"
}

# Starts the script in the background on a free port, its output in $work/out-PORT and
# err-PORT, and waits until the server it became answers; port is left as the one it serves.
# A port that another program took between the look and the bind is given up for another.
start() {
  attempts=0
  while :; do
    free_port
    OXBEL_EXAMPLE_PORT=$port OXBEL_EXAMPLE_PROGRAM=$program \
      sh "$script" </dev/null >"$work/out-$port" 2>"$work/err-$port" &
    pid=$!
    pids="$pids $pid"
    tries=0
    until "$client" "tcp:127.0.0.1:$port" cat >/dev/null 2>&1; do
      if ! kill -0 "$pid" 2>/dev/null && grep -q "Address already in" "$work/out-$port" "$work/err-$port" &&
        [ "$attempts" -lt 5 ]; then
        attempts=$((attempts + 1))
        continue 2
      fi
      tries=$((tries + 1))
      [ "$tries" -lt 200 ] || fail "no server on port $port: $(cat "$work/out-$port" "$work/err-$port")"
      sleep 0.05
    done
    return 0
  done
}

# Runs the script in the foreground, expecting it to refuse with exit status 1; its standard
# error in $work/refused. A run that serves instead is ended after a while.
refused() {
  status=0
  timeout 20 env "$@" OXBEL_EXAMPLE_PROGRAM="$program" sh "$script" \
    </dev/null >"$work/out" 2>"$work/refused" || status=$?
  [ "$status" -eq 1 ] || fail "$* exited with $status, not 1: $(cat "$work/out" "$work/refused")"
  [ "$(wc -l <"$work/refused")" -eq 1 ] || fail "$* said more than one line: $(cat "$work/refused")"
}

expect_in() {
  grep -qF -- "$2" "$1" || fail "'$2' is not in: $(cat "$1")"
}

# A first server, which says where it serves and what to try, and a file a client saves on it.
start
first=$port
expect_in "$work/out-$first" "on tcp:127.0.0.1:$first"
expect_in "$work/out-$first" "$(dirname "$program")/oxbel-client tcp:127.0.0.1:$first cat"
# The web console, on a port of its own (the program picks one on a port other than 5050).
expect_in "$work/out-$first" "Web console, in a browser:"
expect_in "$work/out-$first" "Web console              : http://127.0.0.1:"
printf 'kept' >"$work/notes"
"$client" "tcp:127.0.0.1:$first" save "$work/notes" NOTES >/dev/null
[ -f "$build/example-run-$first/volumes/OxBoot/0/_doNOTES" ] || fail "the save is not in the copy"

# A second run on its port refuses before it touches anything, saying how to choose another.
refused OXBEL_EXAMPLE_PORT="$first"
expect_in "$work/refused" "port $first"
expect_in "$work/refused" "OXBEL_EXAMPLE_PORT"
"$client" "tcp:127.0.0.1:$first" load '$.NOTES' "$work/back" >/dev/null
[ "$(cat "$work/back")" = kept ] || fail "the first server lost its file"

# A copy whose server holds it is not wiped, even when its port is free.
free_port
held=$port
mkdir -p "$build/example-run-$held"
printf 'mine' >"$build/example-run-$held/marker"
exec 8>"$build/example-run-$held.lock"
flock -n 8 || fail "cannot hold the lock of the copy"
refused OXBEL_EXAMPLE_PORT="$held" 8>&-
expect_in "$work/refused" "example-run-$held"
[ "$(cat "$build/example-run-$held/marker")" = mine ] || fail "a copy in use was wiped"
exec 8>&-

# On another port a run serves a fresh copy of its own, beside the first.
start
second=$port
"$client" "tcp:127.0.0.1:$second" load '$.NOTES' "$work/none" >"$work/load" 2>&1 &&
  fail "the second copy holds the first's file"
expect_in "$work/load" "Not found"
"$client" "tcp:127.0.0.1:$first" load '$.NOTES' "$work/back" >/dev/null
[ "$(cat "$work/back")" = kept ] || fail "the first server lost its file to the second"

# A port that is none.
for bad in 0 65536 50x; do
  refused OXBEL_EXAMPLE_PORT="$bad"
  expect_in "$work/refused" "OXBEL_EXAMPLE_PORT"
done
echo "run-example.sh: all cases passed"
