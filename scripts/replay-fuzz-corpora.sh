#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (preset fuzz: clang++, AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs each target once over every input
# of its seed corpus in fuzz/corpus/<target>/, reproducers of past findings
# included. Fails when any input makes a target fail.
#
#   scripts/replay-fuzz-corpora.sh            # configure, build, replay
#
# To fuzz one target for ten minutes on two cores, from a scratch folder:
#   cp -r fuzz/corpus/decode /tmp/work && build/fuzz/fuzz/decode_fuzzer \
#     -dict=fuzz/listing.dict -max_len=20000 -timeout=10 -close_fd_mask=2 \
#     -max_total_time=600 -jobs=2 -workers=2 /tmp/work
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"

failed=0
for corpus in fuzz/corpus/*/; do
  target=$(basename "$corpus")
  binary=build/fuzz/fuzz/${target}_fuzzer
  inputs=$(find "$corpus" -type f | wc -l)
  # -close_fd_mask=2 keeps the diagnostics of the runs off the terminal;
  # findings and sanitizer reports still get through.
  if "$binary" -runs=0 -timeout=30 -close_fd_mask=2 \
      -artifact_prefix=build/fuzz/replay-"$target"- "$corpus" \
      >"build/fuzz/replay-$target.log" 2>&1; then
    echo "fuzz corpus $target: $inputs inputs replayed"
  else
    echo "fuzz corpus $target: FAILED (build/fuzz/replay-$target.log)" >&2
    tail -n 30 "build/fuzz/replay-$target.log" >&2
    failed=1
  fi
done
exit "$failed"
