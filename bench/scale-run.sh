#!/usr/bin/env bash
# Scale run: an unbroken run of 10,000,001 message blocks must give exactly
# 10,000,001 decoded lines; prints the time and peak memory of the run.
#
#   bench/scale-run.sh [BUILD_DIR] [BLOCKS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
blocks=${2:-10000001}
if [ ! -x "$build/msgdecode" ] || [ ! -x "$build/bench/make_listing" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target msgdecode make_listing >/dev/null
  build=build/release
fi
work=$(mktemp -d /tmp/msgdecode-scale-XXXXXX)
trap 'rm -rf "$work"' EXIT

"$build/bench/make_listing" "$blocks" --unbroken > "$work/listing.txt"
/usr/bin/time -f '%e s elapsed, %M KiB peak resident memory' \
  "$build/msgdecode" "$work/listing.txt" "$work/table.txt" 2> "$work/time.txt"
lines=$(grep -c '' "$work/table.txt")
bytes=$(stat -c %s "$work/table.txt")
echo "blocks: $blocks, listing: $(stat -c %s "$work/listing.txt") bytes"
echo "decoded lines: $lines ($bytes bytes, $((lines * 188)) expected)"
echo "run: $(cat "$work/time.txt")"
if [ "$lines" -ne "$blocks" ] || [ "$bytes" -ne $((lines * 188)) ]; then
  echo "FAILED: expected $blocks decoded lines of 188 bytes" >&2
  exit 1
fi
