#!/usr/bin/env bash
# No function in src/ longer than 60 lines: clang-tidy's
# readability-function-size over every source file of src/ and the headers
# of src/ they include, with the compile commands of a configured build
# (build/release by default).
#   scripts/check-function-size.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
if [[ ! -f $build/compile_commands.json ]]; then
  echo "check-function-size: no $build/compile_commands.json (configure first)" >&2
  exit 2
fi
# The other system's platform face is not in this build's compile commands.
mapfile -t sources < <(ls src/*.cc src/*/*.cc | grep -v -e platform_win32.cc)
report=$(printf '%s\n' "${sources[@]}" |
  xargs -P 8 -n 4 clang-tidy --quiet -p "$build" \
    --checks='-*,readability-function-size' \
    --header-filter="$PWD/src/.*" \
    --config='{CheckOptions: [{key: readability-function-size.LineThreshold, value: 60}]}' \
    2>/dev/null | grep -E "warning:|note:" | sort -u || true)
if [[ -n $report ]]; then
  echo "$report"
  exit 1
fi
echo "check-function-size: no function in src/ over 60 lines"
