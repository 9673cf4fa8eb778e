#!/bin/sh
# Runs a Windows program of the build under wine: the emulator of the
# Windows toolchain files, for gtest_discover_tests and for ctest.
#
#   wine-run.sh LOADER PREFIX PROGRAM [ARGUMENT...]
#
# PREFIX is the wine prefix of the build folder. Its first start sets up a
# fresh Windows folder tree (several seconds, with notes on standard
# error), so that happens once, under a lock, with its output dropped.
# Then a wine server is started for the prefix unless one runs already,
# detached from every standard stream: a server that wine starts by itself
# inherits the streams of the first program and keeps ctest waiting on
# them until it quits. It stays for a while after the last program ends so
# that the next test finds it; `wineserver -k` with the same WINEPREFIX
# stops it at once.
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
if [ ! -e "$prefix/.msgdecode-ready" ]; then
  (
    flock 9
    if [ ! -e "$prefix/.msgdecode-ready" ]; then
      # The server and the programs wineboot starts live on: they must not
      # keep the lock (descriptor 9) open, or every other caller would wait
      # for them to quit.
      "$server" -p60 </dev/null >/dev/null 2>&1 9>&- || true
      "$loader" wineboot.exe -i </dev/null >/dev/null 2>&1 9>&-
      touch "$prefix/.msgdecode-ready"
    fi
  ) 9>"$prefix.lock"
fi
# Fails when a server for the prefix runs already, which is what we want.
"$server" -p60 </dev/null >/dev/null 2>&1 || true
exec "$loader" "$@"
