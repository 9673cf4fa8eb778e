#!/bin/sh
# Runs a Windows program of the build under wine: the emulator of the
# Windows toolchain files, for gtest_discover_tests and for ctest.
#
#   wine-run.sh LOADER PREFIX PROGRAM [ARGUMENT...]
#
# PREFIX is the wine prefix of the build folder. Whatever wine starts in the
# background stays for a while after the program: the wine server, and the
# session's services, which keep the standard error stream of the program
# that made them start. Holding ctest's pipes, they would keep every test
# (and the test discovery of the build) waiting until they quit. So the
# server is started here, detached from every stream, with the session by a
# wineboot run whose output goes nowhere (the first start of a fresh prefix
# sets up its Windows folder tree that way too: several seconds, with notes
# on standard error); and the program's standard output and error go
# through files that are copied out when the program ends. The server stays for a minute
# after the last program, so that the next test finds it; `wineserver -k`
# with the same WINEPREFIX stops it at once.
set -eu
loader=$1
prefix=$2
shift 2

export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No prompts to install the .NET and HTML engines into the prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="

server=$(dirname "$loader")/wineserver
mkdir -p "$prefix"
(
  flock 9
  # The server and the programs wineboot starts live on: they must not keep
  # the lock (descriptor 9) open, or every other caller would wait for them
  # to quit. Starting the server fails when one runs for the prefix already.
  # wineboot --init is what the first program of a server would run: it
  # starts the session's services (and sets up a fresh prefix).
  if "$server" -p60 </dev/null >/dev/null 2>&1 9>&-; then
    "$loader" wineboot.exe --init </dev/null >/dev/null 2>&1 9>&-
  fi
) 9>"$prefix.lock"
errors=$(mktemp "${TMPDIR:-/tmp}/msgdecode-wine-stderr.XXXXXX")
output=$(mktemp "${TMPDIR:-/tmp}/msgdecode-wine-stdout.XXXXXX")
trap 'rm -f "$errors" "$output"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
# Now and then wine fails to bring a program up at all: it ends at once,
# with a failure and not a byte on either stream. Every program run here
# is a test program, which writes its first line before anything else, so
# such a run did nothing and is made again, up to three times in all.
attempt=1
while :; do
  status=0
  "$loader" "$@" >"$output" 2>"$errors" || status=$?
  if [ "$status" -eq 0 ] || [ -s "$output" ] || [ -s "$errors" ] ||
     [ "$attempt" -ge 3 ]; then
    break
  fi
  attempt=$((attempt + 1))
done
cat "$output"
cat "$errors" >&2
exit "$status"
