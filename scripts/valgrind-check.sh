#!/usr/bin/env bash
# Runs the built program under valgrind's memcheck on the example listing
# and on a generated listing of 2000 blocks, and fails unless every run
# decodes as expected with no memory error and no leak; msgdecode-explain
# likewise on the example and on a listing where msgdecode stops.
#
#   scripts/valgrind-check.sh [BUILD_DIR]     # default build/release
#
# "No leak" means nothing left at all: everything a run allocates, the
# field lists of its layouts included, belongs to the run and is released
# with it, after a fatal diagnostic as well.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
program=$build/msgdecode
generator=$build/bench/make_listing
[ -x "$program" ] || { echo "no $program: build it first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check() {  # name, listing, expected exit status
  check_command "$1" "$3" "$program" "$2" "$work/$1.out"
}

# name, expected exit status, command...: its standard output goes to
# $work/name.stdout.
check_command() {
  local name=$1 expected=$2 log=$work/$1.log status=0
  shift 2
  valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
    --show-leak-kinds=all --errors-for-leak-kinds=definite,indirect,possible \
    --track-origins=yes --log-file="$log" \
    "$@" >"$work/$name.stdout" 2>"$work/$name.err" || status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "valgrind $name: exit status $status, expected $expected" >&2
    cat "$log" "$work/$name.err" >&2
    exit 1
  fi
  if ! grep -q "ERROR SUMMARY: 0 errors" "$log" ||
     ! grep -Eq "in use at exit: 0 bytes in 0 blocks" "$log"; then
    echo "valgrind $name: memory errors or blocks left" >&2
    cat "$log" >&2
    exit 1
  fi
  echo "valgrind $name: 0 errors, no leak ($(grep -o 'total heap usage.*' "$log"))"
}

check example examples/listing.txt 0
cmp "$work/example.out" examples/decoded.txt

if [ -x "$generator" ]; then
  "$generator" 2000 7 >"$work/generated.txt"
  check generated "$work/generated.txt" 0
fi

# A fatal diagnostic ends the run with nothing left either.
{ sed -n 4,8p examples/listing.txt
  printf '01463 9\n      2020-01-01 00:00:00  1 ABC\n      \n      \n      \n'
} >"$work/fatal.txt"
check fatal "$work/fatal.txt" 255
grep -q "Illegal character in numeric input" "$work/fatal.err"
# The block decoded before the failure is in the table.
[ "$(wc -c <"$work/fatal.out")" -eq 188 ]

# msgdecode-explain: the example with every decoded message listed, and a
# listing where msgdecode stops.
explain=$build/msgdecode-explain
if [ -x "$explain" ]; then
  check_command explain-example 0 "$explain" --all --json examples/listing.txt
  grep -q '"messages_decoded":12' "$work/explain-example.stdout"
  check_command explain-fatal 0 "$explain" "$work/fatal.txt"
  grep -q "msgdecode stops here: Illegal character in numeric input" \
    "$work/explain-fatal.stdout"
fi
