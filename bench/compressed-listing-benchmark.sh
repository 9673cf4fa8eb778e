#!/usr/bin/env bash
# Reading a compressed listing through the library against decompressing it
# with the kind's own tool and then reading the text.
#
#   bench/compressed-listing-benchmark.sh [BUILD_DIR] [BLOCKS] [ROUNDS]
#
# Makes a listing of BLOCKS blocks (1,000,000 by default, some 330 MB) with
# make_listing and compresses it with gzip, xz, zstd and bzip2 at their
# default levels. For each kind it then times, by turns, ROUNDS times (5 by
# default): library_pull on the compressed file (one thread), `TOOL -dc
# FILE > /dev/null`, and library_pull on the text (one thread), and prints
# the medians and the ratio library / (tool + text). The files are made in
# BUILD_DIR/compressed-bench and removed at the end.
set -euo pipefail

build=${1:-build/release}
blocks=${2:-1000000}
rounds=${3:-5}
work=$build/compressed-bench
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

pull=$build/bench/library_pull
"$build/bench/make_listing" "$blocks" > "$work/big.txt"
gzip -c "$work/big.txt" > "$work/big.txt.gz"
xz -T0 -c "$work/big.txt" > "$work/big.txt.xz"
zstd -q -T0 -c "$work/big.txt" > "$work/big.txt.zst"
bzip2 -c "$work/big.txt" > "$work/big.txt.bz2"

source "$(dirname "$0")/timing.sh"

echo "listing: $blocks blocks, $(stat -c %s "$work/big.txt") bytes"
expected=$("$pull" "$work/big.txt")
printf '%-6s %11s %9s %9s %9s %6s\n' kind bytes library tool text ratio
for kind in gz:gzip xz:xz zst:zstd bz2:bzip2; do
  extension=${kind%%:*}
  tool=${kind##*:}
  file=$work/big.txt.$extension
  if [ "$("$pull" "$file")" != "$expected" ]; then
    echo "$file: the library's messages differ from the text's" >&2
    exit 1
  fi
  library_times=() tool_times=() text_times=()
  for _ in $(seq "$rounds"); do
    library_times+=("$(seconds "$pull" "$file")")
    tool_times+=("$(seconds "$tool" -dc "$file")")
    text_times+=("$(seconds "$pull" "$work/big.txt")")
  done
  library=$(printf '%s\n' "${library_times[@]}" | median)
  own=$(printf '%s\n' "${tool_times[@]}" | median)
  text=$(printf '%s\n' "${text_times[@]}" | median)
  printf '%-6s %11s %8.3fs %8.3fs %8.3fs %6.2f\n' "$tool" \
    "$(stat -c %s "$file")" "$library" "$own" "$text" \
    "$(echo "$library / ($own + $text)" | bc -l)"
done
