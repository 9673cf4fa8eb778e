#!/usr/bin/env bash
# Checks the zip of a Windows build as a user gets it: it holds the program
# and its documents in one folder, and the program taken from it decodes
# the example listing into exactly the example table under wine.
#
#   scripts/check-windows-package.sh build/windows-x86   (or windows-x64)
#
# The build folder must have made its zip (cmake --workflow --preset
# windows-x86 does). Prints one summary line on success; on failure, what
# failed, and exits 1.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
[ $# -eq 1 ] || { echo "usage: $0 BUILD_FOLDER" >&2; exit 2; }
build=$1
case $build in
  /*) ;;
  *) build=$root/$build ;;
esac

fail() {
  echo "check-windows-package: $*" >&2
  exit 1
}

[ -f "$build/CMakeCache.txt" ] || fail "$build is not a configured build folder"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

zips=("$build"/package/msgdecode-"$version"-win*.zip)
if [ ${#zips[@]} -ne 1 ] || [ ! -f "${zips[0]}" ]; then
  fail "no single msgdecode-$version-win32.zip or -win64.zip in $build/package"
fi
zip=${zips[0]}
name=$(basename "$zip" .zip)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What the zip holds: one folder with the program and the documents.
(cd "$work" && cmake -E tar tf "$zip") | sort >"$work/contents"
for file in msgdecode.exe README.txt msgdecode.txt format.txt LICENSE.txt; do
  grep -qx "$name/$file" "$work/contents" || fail "$name.zip holds no $name/$file"
done
# The three programs, each with its manual page as text, and no other.
for program in msgdecode-explain msgdecode-batch; do
  for file in $program.exe $program.txt; do
    grep -qx "$name/$file" "$work/contents" ||
      fail "$name.zip holds no $name/$file"
  done
done
shipped=$(grep -c '\.exe$' "$work/contents")
[ "$shipped" -eq 3 ] ||
  fail "$name.zip holds $shipped programs, not msgdecode, msgdecode-explain and msgdecode-batch"
grep -v "^$name/" "$work/contents" && fail "$name.zip holds files outside $name/"
(cd "$work" && cmake -E tar xf "$zip")
cmp -s "$work/$name/LICENSE.txt" LICENSE || fail "LICENSE.txt is not LICENSE"
for page in "$work/$name"/msgdecode*.txt; do
  grep -q '^NAME' "$page" ||
    fail "$(basename "$page") is not a manual page as text"
  if grep -q $'[\b\e]' "$page"; then
    fail "$(basename "$page") holds overstrikes or escape sequences"
  fi
done

# The program from the zip decodes the example listing, byte for byte, run
# as the tests run it: by the wine loader for its width, in the build
# folder's wine prefix.
case $name in
  *-win32) loader=/usr/lib/wine/wine ;;
  *) loader=/usr/lib/wine/wine64 ;;
esac
run=("$root/cmake/wine-run.sh" "$loader" "$build/wineprefix")
cp examples/listing.txt "$work/listing.txt"
status=0
(cd "$work" && env -u TABSIZE "${run[@]}" "$work/$name/msgdecode.exe" \
  listing.txt decoded.txt >"$work/stdout" 2>"$work/stderr") || status=$?
if [ "$status" -ne 0 ] || [ -s "$work/stdout" ] || [ -s "$work/stderr" ]; then
  cat "$work/stdout" "$work/stderr" >&2
  fail "msgdecode.exe from $name.zip ended with status $status decoding examples/listing.txt (it must end with 0 and print nothing)"
fi
if ! cmp -s "$work/decoded.txt" examples/decoded.txt; then
  cmp "$work/decoded.txt" examples/decoded.txt >&2 || true
  fail "the table of msgdecode.exe from $name.zip differs from examples/decoded.txt"
fi

echo "package ok: $name.zip holds $(grep -c '\.exe$' "$work/contents") programs and their documents; under wine msgdecode.exe decodes examples/listing.txt into examples/decoded.txt byte for byte"
