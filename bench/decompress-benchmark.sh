#!/usr/bin/env bash
# Speed of the library's Decompressor against each format's own tool.
#
#   bench/decompress-benchmark.sh [BUILD_DIR] [BLOCKS]
#
# Makes a listing of BLOCKS blocks (1,000,000 by default, some 330 MB) with
# make_listing, compresses it with gzip, xz, zstd and bzip2 (their default
# levels; xz and zstd on every processor), then prints for each kind the
# median wall time of 5 runs of bench/decompress_file (1 MiB reads) and of
# `TOOL -dc FILE > /dev/null`, taken by turns, and their ratio. The files
# are made in BUILD_DIR/decompress-bench and removed at the end.
set -euo pipefail

build=${1:-build/release}
blocks=${2:-1000000}
work=$build/decompress-bench
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

"$build/bench/make_listing" "$blocks" > "$work/big.txt"
gzip -c "$work/big.txt" > "$work/big.txt.gz"
xz -T0 -c "$work/big.txt" > "$work/big.txt.xz"
zstd -q -T0 -c "$work/big.txt" > "$work/big.txt.zst"
bzip2 -c "$work/big.txt" > "$work/big.txt.bz2"

source "$(dirname "$0")/timing.sh"

echo "listing: $blocks blocks, $(stat -c %s "$work/big.txt") bytes"
printf '%-6s %12s %10s %10s %7s\n' kind "bytes" library tool ratio
for kind in gz:gzip xz:xz zst:zstd bz2:bzip2; do
  extension=${kind%%:*}
  tool=${kind##*:}
  file=$work/big.txt.$extension
  library_times=() tool_times=()
  for _ in 1 2 3 4 5; do
    library_times+=("$(seconds "$build/bench/decompress_file" "$file")")
    tool_times+=("$(seconds "$tool" -dc "$file")")
  done
  library=$(printf '%s\n' "${library_times[@]}" | median)
  own=$(printf '%s\n' "${tool_times[@]}" | median)
  printf '%-6s %12s %9.3fs %9.3fs %7.2f\n' "$tool" "$(stat -c %s "$file")" \
    "$library" "$own" "$(echo "$library / $own" | bc -l)"
done
