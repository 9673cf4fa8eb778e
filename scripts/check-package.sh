#!/usr/bin/env bash
# Builds the Debian packages of msgdecode and checks them as a user gets
# them: msgdecode holds both programs and their manual pages, msgdecode
# installed from it decodes the example listing into exactly the example
# table, and msgdecode-explain accounts for the same listing; libmsgdecode-dev
# holds the header, the library, the CMake package and msgdecode.pc, and a
# program built against it (with pkg-config and with find_package) decodes
# the example listing into the example table.
#
#   scripts/check-package.sh                  uses build/release, configuring
#                                             it with the release preset when
#                                             it does not exist yet
#   MSGDECODE_BUILD_DIR=build/x scripts/check-package.sh
#                                             uses another configured build
#
# Prints one summary line on success; on failure, what failed, and exits 1.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${MSGDECODE_BUILD_DIR:-build/release}
case $build in
  /*) ;;
  *) build=$root/$build ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "check-package: $*" >&2
  exit 1
}

# Runs a command with its output kept back; shows it when the command fails.
quietly() {
  if ! "$@" >"$work/log" 2>&1; then
    cat "$work/log" >&2
    fail "command failed: $*"
  fi
}

command -v dpkg-deb >/dev/null || fail "dpkg-deb is needed to read the package"

# The package, from an up-to-date build.
if [ ! -f "$build/CPackConfig.cmake" ]; then
  [ "$build" = "$root/build/release" ] ||
    fail "$build is not a configured build folder"
  quietly cmake --preset release
fi
# cpack builds every target of the build before it installs; doing that here
# first lets the build run in parallel.
quietly cmake --build "$build" --parallel "$(nproc)"
rm -f "$build"/package/msgdecode_*.deb "$build"/package/libmsgdecode-dev_*.deb \
  "$build"/package/python3-msgdecode_*.deb
(cd "$build" && quietly cpack --config CPackConfig.cmake)
debs=("$build"/package/msgdecode_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "cpack made no single msgdecode_*.deb in $build/package"
fi
deb=${debs[0]}
dev_debs=("$build"/package/libmsgdecode-dev_*.deb)
if [ ${#dev_debs[@]} -ne 1 ] || [ ! -f "${dev_debs[0]}" ]; then
  fail "cpack made no single libmsgdecode-dev_*.deb in $build/package"
fi
dev_deb=${dev_debs[0]}

# What the package holds and says about itself.
dpkg-deb -c "$deb" | awk '{ print $NF }' >"$work/contents"
grep -qx './usr/bin/msgdecode' "$work/contents" ||
  fail "$(basename "$deb") holds no usr/bin/msgdecode"
man_page=$(grep -E '^\./usr/share/man/man1/msgdecode\.1(\.gz)?$' \
  "$work/contents" || true)
[ -n "$man_page" ] ||
  fail "$(basename "$deb") holds no usr/share/man/man1/msgdecode.1"
grep -qx './usr/share/doc/msgdecode/LICENSE' "$work/contents" ||
  fail "$(basename "$deb") holds no usr/share/doc/msgdecode/LICENSE"
grep -qx './usr/bin/msgdecode-explain' "$work/contents" ||
  fail "$(basename "$deb") holds no usr/bin/msgdecode-explain"
explain_page=$(grep -E '^\./usr/share/man/man1/msgdecode-explain\.1(\.gz)?$' \
  "$work/contents" || true)
[ -n "$explain_page" ] ||
  fail "$(basename "$deb") holds no usr/share/man/man1/msgdecode-explain.1"
[ "$(dpkg-deb -f "$deb" Package)" = msgdecode ] ||
  fail "the package is not named msgdecode"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' ||
  fail "the package does not depend on libc6"

# Installed into a private root.
dpkg-deb -x "$deb" "$work/root"
program=$work/root/usr/bin/msgdecode
[ -x "$program" ] || fail "usr/bin/msgdecode is not executable"

# The manual pages render without a warning, where groff is at hand.
if command -v groff >/dev/null; then
  for listed in "$man_page" "$explain_page"; do
    page=$work/root/${listed#./}
    case $page in
      *.gz) gzip -dc "$page" >"$work/page.1" ;;
      *) cp "$page" "$work/page.1" ;;
    esac
    groff -man -Tutf8 -ww -z "$work/page.1" 2>"$work/groff.err" ||
      fail "groff could not render ${listed#./}"
    if [ -s "$work/groff.err" ]; then
      cat "$work/groff.err" >&2
      fail "${listed#./} renders with warnings"
    fi
  done
fi

# The installed program decodes the example listing, byte for byte.
expected=$root/examples/decoded.txt
[ -f "$expected" ] ||
  fail "examples/decoded.txt is missing: it is the table the package's program must produce from examples/listing.txt"
cp examples/listing.txt "$work/listing.txt"
status=0
(cd "$work" && env -u TABSIZE "$program" listing.txt decoded.txt \
  >"$work/stdout" 2>"$work/stderr") || status=$?
if [ "$status" -ne 0 ] || [ -s "$work/stdout" ] || [ -s "$work/stderr" ]; then
  cat "$work/stdout" "$work/stderr" >&2
  fail "the installed msgdecode ended with status $status decoding examples/listing.txt (it must end with 0 and print nothing)"
fi
if ! cmp -s "$work/decoded.txt" "$expected"; then
  cmp "$work/decoded.txt" "$expected" >&2 || true
  diff -u --label examples/decoded.txt --label "decoded by the package" \
    <(tr -d '\r' <"$expected") <(tr -d '\r' <"$work/decoded.txt") |
    head -n 20 >&2 || true
  fail "the installed msgdecode's table differs from examples/decoded.txt"
fi

# The installed msgdecode-explain accounts for the example listing: the
# twelve messages of the table decoded, the three header lines passed over.
status=0
(cd "$work" && env -u TABSIZE "$work/root/usr/bin/msgdecode-explain" \
  listing.txt >"$work/report" 2>"$work/stderr") || status=$?
if [ "$status" -ne 0 ] || [ -s "$work/stderr" ] ||
  ! grep -qx 'summary: 77 lines read, 12 messages decoded, 3 header lines not decoded' \
    "$work/report"; then
  cat "$work/report" "$work/stderr" >&2
  fail "the installed msgdecode-explain ended with status $status on examples/listing.txt or gave another summary"
fi

# msgdecode-batch: in the package with its manual page, and the installed
# program decodes the example listing into the example table.
grep -qx './usr/bin/msgdecode-batch' "$work/contents" ||
  fail "$(basename "$deb") holds no usr/bin/msgdecode-batch"
grep -qE '^\./usr/share/man/man1/msgdecode-batch\.1(\.gz)?$' "$work/contents" ||
  fail "$(basename "$deb") holds no usr/share/man/man1/msgdecode-batch.1"
status=0
(cd "$work" && env -u TABSIZE "$work/root/usr/bin/msgdecode-batch" \
  -o batch.table listing.txt >"$work/stdout" 2>"$work/stderr") || status=$?
if [ "$status" -ne 0 ] || [ -s "$work/stdout" ] || [ -s "$work/stderr" ] ||
  ! cmp -s "$work/batch.table" "$expected"; then
  cat "$work/stdout" "$work/stderr" >&2
  fail "the installed msgdecode-batch ended with status $status on examples/listing.txt or wrote another table"
fi

# The library's package: what it holds, and a program built against it in a
# private root of its own.
dpkg-deb -c "$dev_deb" | awk '{ print $NF }' >"$work/dev_contents"
for file in ./usr/include/msgdecode/msgdecode.h ./usr/lib/libmsgdecode.a \
  ./usr/lib/cmake/msgdecode/msgdecodeConfig.cmake \
  ./usr/lib/cmake/msgdecode/msgdecodeConfigVersion.cmake \
  ./usr/lib/cmake/msgdecode/msgdecodeTargets.cmake \
  ./usr/lib/pkgconfig/msgdecode.pc ./usr/share/doc/libmsgdecode-dev/LICENSE; do
  grep -qx "$file" "$work/dev_contents" ||
    fail "$(basename "$dev_deb") holds no ${file#./}"
done
if grep -q '^\./usr/bin/' "$work/dev_contents"; then
  fail "$(basename "$dev_deb") holds a program"
fi
[ "$(dpkg-deb -f "$dev_deb" Package)" = libmsgdecode-dev ] ||
  fail "the library's package is not named libmsgdecode-dev"
for dependency in zlib1g-dev liblzma-dev libzstd-dev libbz2-dev; do
  dpkg-deb -f "$dev_deb" Depends | grep -qw "$dependency" ||
    fail "$(basename "$dev_deb") does not depend on $dependency"
done
dpkg-deb -x "$dev_deb" "$work/dev_root"
consumer=$root/tests/library/consumer
export PKG_CONFIG_PATH=$work/dev_root/usr/lib/pkgconfig
flags=$(pkg-config --static --cflags --libs msgdecode) ||
  fail "pkg-config finds no msgdecode in the library's package"
# shellcheck disable=SC2086  # the flags are separate words
quietly c++ -std=c++17 "$consumer/consumer.cc" $flags -o "$work/consumer"
quietly "$work/consumer" examples/listing.txt examples/decoded.txt "$work"
quietly cmake -S "$consumer" -B "$work/consumer_build" \
  -DCMAKE_PREFIX_PATH="$work/dev_root/usr" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
quietly cmake --build "$work/consumer_build"
quietly "$work/consumer_build/consumer" examples/listing.txt \
  examples/decoded.txt "$work"

# python3-msgdecode, when the build made the Python module: the package
# holds it under usr/lib/python3/dist-packages, without the tests' fault
# calls, and Debian's interpreter imports it from there and decodes the
# example into exactly the example table.
python_note=""
if compgen -G "$build/python/msgdecode/_core*.so" >/dev/null; then
  python_debs=("$build"/package/python3-msgdecode_*.deb)
  if [ ${#python_debs[@]} -ne 1 ] || [ ! -f "${python_debs[0]}" ]; then
    fail "cpack made no single python3-msgdecode_*.deb in $build/package"
  fi
  python_deb=${python_debs[0]}
  [ "$(dpkg-deb -f "$python_deb" Package)" = python3-msgdecode ] ||
    fail "the Python module's package is not named python3-msgdecode"
  dpkg-deb -f "$python_deb" Depends | grep -q 'python3-pandas' ||
    fail "$(basename "$python_deb") does not depend on python3-pandas"
  dpkg-deb -c "$python_deb" | awk '{ print $NF }' >"$work/python_contents"
  for file in ./usr/lib/python3/dist-packages/msgdecode/__init__.py \
    ./usr/lib/python3/dist-packages/msgdecode/dask.py \
    ./usr/share/doc/python3-msgdecode/LICENSE; do
    grep -qx "$file" "$work/python_contents" ||
      fail "$(basename "$python_deb") holds no ${file#./}"
  done
  grep -qE '^\./usr/lib/python3/dist-packages/msgdecode/_core\..*so$' \
    "$work/python_contents" ||
    fail "$(basename "$python_deb") holds no msgdecode/_core extension"
  dpkg-deb -x "$python_deb" "$work/python_root"
  site=$work/python_root/usr/lib/python3/dist-packages
  (cd "$work" && env -u TABSIZE PYTHONPATH="$site" PYTHONDONTWRITEBYTECODE=1 \
    /usr/bin/python3 -c '
import sys, msgdecode, msgdecode._core
assert msgdecode.__file__.startswith(sys.argv[1]), msgdecode.__file__
assert not hasattr(msgdecode._core, "_fail_call"), "the test-only fault calls"
frame = msgdecode.read_listing("listing.txt")
assert len(frame) == 12, len(frame)
msgdecode.write_table(frame, "python-table.txt")
msgdecode.decode("listing.txt", "python-decoded.txt")
' "$site" >"$work/log" 2>&1) || {
    cat "$work/log" >&2
    fail "the installed Python module could not decode examples/listing.txt"
  }
  for table in python-table.txt python-decoded.txt; do
    cmp -s "$work/$table" "$expected" ||
      fail "the installed Python module's $table differs from examples/decoded.txt"
  done
  python_note="; $(basename "$python_deb") holds the module, which Debian's python3 imports from it to decode the example byte for byte"
fi

echo "package ok: $(basename "$deb") holds usr/bin/msgdecode, usr/bin/msgdecode-explain and their manual pages; installed, msgdecode decodes examples/listing.txt into examples/decoded.txt byte for byte and msgdecode-explain accounts for it; $(basename "$dev_deb") holds the header, libmsgdecode.a, the CMake package and msgdecode.pc, and programs built against it with pkg-config and find_package decode the example$python_note"
