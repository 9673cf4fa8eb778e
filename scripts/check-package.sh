#!/usr/bin/env bash
# Builds the Debian packages of msgdecode and checks them as a user gets
# them: lintian finds no error and no warning in any of the three; msgdecode
# holds every program of the programs component, each with its manual page,
# and every page of docs/*.1 gzip'd as Debian compresses it; msgdecode
# installed from it decodes the example listing into exactly the example
# table, and msgdecode-explain accounts for the same listing;
# libmsgdecode-dev holds the header, and in the multiarch folder the
# library, the CMake package and msgdecode.pc, and a program built against
# it (with pkg-config and with find_package) decodes the example listing
# into the example table; python3-msgdecode (when the build made the module)
# holds the module and its metadata, which Debian's python3 reads. Each
# package has its own summary line, and in /usr/share/doc/<package> the
# machine-readable copyright file and changelog.Debian.gz, whose latest
# entry is the package's version.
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

for tool in dpkg-deb dpkg-architecture dpkg-parsechangelog lintian; do
  command -v "$tool" >/dev/null ||
    fail "$tool is needed to read and check the packages (scripts/install-dependencies.sh installs it)"
done
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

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
all_debs=("$deb" "$dev_deb")
python_deb=""
if compgen -G "$build/python/msgdecode/_core*.so" >/dev/null; then
  python_debs=("$build"/package/python3-msgdecode_*.deb)
  if [ ${#python_debs[@]} -ne 1 ] || [ ! -f "${python_debs[0]}" ]; then
    fail "cpack made no single python3-msgdecode_*.deb in $build/package"
  fi
  python_deb=${python_debs[0]}
  all_debs+=("$python_deb")
fi

# lintian: no error and no warning (the overrides the packages carry are
# shown as such). Informational tags are shown, not failed on.
if ! lintian --fail-on error,warning --display-info "${all_debs[@]}" \
  >"$work/lintian" 2>&1; then
  grep -v '^running with root privileges' "$work/lintian" >&2 || true
  fail "lintian finds errors or warnings in the packages"
fi

# True when the file is gzip data compressed as gzip -9n does: no file
# name and no date in the header, the best compression flagged.
gzip_9n() {
  local header
  header=$(od -An -tx1 -N10 "$1" | tr -d ' \n')
  # 1f 8b magic, 08 deflate, 00 flags (no name), 00000000 no date, 02 best.
  [[ $header == 1f8b08000000000002* ]] && gzip -t "$1" 2>/dev/null
}

# Every package: its name, its own summary line, its version, and its
# documents folder: the machine-readable copyright file, the changelog,
# whose latest entry is the package's version, and documents compressed
# unless small.
version=""
summaries=()
for package_deb in "${all_debs[@]}"; do
  name=$(dpkg-deb -f "$package_deb" Package)
  summary=$(dpkg-deb -f "$package_deb" Description | head -n 1)
  for other in "${summaries[@]}"; do
    [ "$summary" != "$other" ] ||
      fail "$name has the summary line of another package: $summary"
  done
  summaries+=("$summary")
  package_version=$(dpkg-deb -f "$package_deb" Version)
  [ -z "$version" ] || [ "$package_version" = "$version" ] ||
    fail "$name is version $package_version, not $version"
  version=$package_version
  dpkg-deb -x "$package_deb" "$work/docs_root"
  doc=$work/docs_root/usr/share/doc/$name
  [ -f "$doc/copyright" ] || fail "$name holds no usr/share/doc/$name/copyright"
  for field in \
    'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    'Upstream-Name: msgdecode' 'Files: *' 'License: Expat'; do
    grep -qxF "$field" "$doc/copyright" ||
      fail "usr/share/doc/$name/copyright has no line \"$field\""
  done
  grep -qxF "Copyright: $(sed -n 's/^Copyright (c) //p' LICENSE)" \
    "$doc/copyright" ||
    fail "usr/share/doc/$name/copyright does not name LICENSE's copyright holder"
  # The terms word for word as LICENSE has them, in the stand-alone
  # License paragraph.
  awk 'on; previous == "" && $0 == "License: Expat" { on = 1 } { previous = $0 }' \
    "$doc/copyright" | sed -e 's/^ //' -e 's/^\.$//' >"$work/terms"
  sed -n '/^Permission is hereby granted/,$p' LICENSE | diff -q - "$work/terms" \
    >/dev/null || fail "usr/share/doc/$name/copyright's terms are not LICENSE's"
  changelog=$doc/changelog.Debian.gz
  [ -f "$changelog" ] || fail "$name holds no usr/share/doc/$name/changelog.Debian.gz"
  gzip_9n "$changelog" ||
    fail "usr/share/doc/$name/changelog.Debian.gz is not compressed with gzip -9n"
  gzip -dc "$changelog" >"$work/changelog"
  [ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$package_version" ] ||
    fail "usr/share/doc/$name/changelog.Debian.gz's latest entry is not $package_version"
  [ "$(dpkg-parsechangelog -l "$work/changelog" -S Source)" = msgdecode ] ||
    fail "usr/share/doc/$name/changelog.Debian.gz is not msgdecode's"
  # Documents over 4 kB gzip'd, as gzip -9n does; the copyright file as it is.
  for file in "$doc"/*; do
    case $file in
      */copyright) ;;
      *.gz) gzip_9n "$file" ||
        fail "usr/share/doc/$name/${file##*/} is not compressed with gzip -9n" ;;
      *) [ "$(stat -c %s "$file")" -le 4096 ] ||
        fail "usr/share/doc/$name/${file##*/} is over 4 kB and not gzip'd" ;;
    esac
  done
  rm -rf "$work/docs_root"
done
upstream_version=${version%-*}

# What the programs' package holds and says about itself: every program with
# its manual page, every page of docs/ gzip'd as gzip -9n makes it from the
# page, none left uncompressed.
dpkg-deb -c "$deb" | awk '{ print $NF }' >"$work/contents"
[ "$(dpkg-deb -f "$deb" Package)" = msgdecode ] ||
  fail "the package is not named msgdecode"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' ||
  fail "the package does not depend on libc6"
for program in msgdecode msgdecode-explain; do
  grep -qx "./usr/bin/$program" "$work/contents" ||
    fail "$(basename "$deb") holds no usr/bin/$program"
done
if grep -E '^\./usr/share/man/.*[^/]$' "$work/contents" | grep -qv '\.gz$'; then
  fail "$(basename "$deb") holds a manual page that is not gzip'd"
fi
dpkg-deb -x "$deb" "$work/root"
programs=()
while IFS= read -r listed; do
  programs+=("$(basename "$listed")")
  [ -x "$work/root/${listed#./}" ] || fail "${listed#./} is not executable"
  grep -qx "./usr/share/man/man1/$(basename "$listed").1.gz" "$work/contents" ||
    fail "$(basename "$deb") holds no usr/share/man/man1/$(basename "$listed").1.gz for ${listed#./}"
done < <(grep -E '^\./usr/bin/[^/]+$' "$work/contents")
pages=0
for source in docs/*.1; do
  name=$(basename "$source")
  page=$work/root/usr/share/man/man1/$name.gz
  [ -f "$page" ] || fail "$(basename "$deb") holds no usr/share/man/man1/$name.gz ($source)"
  gzip_9n "$page" || fail "usr/share/man/man1/$name.gz is not compressed with gzip -9n"
  gzip -9n -c "$source" | cmp -s - "$page" ||
    fail "usr/share/man/man1/$name.gz is not $source as gzip -9n compresses it"
  # The page renders without a warning, where groff is at hand.
  if command -v groff >/dev/null; then
    gzip -dc "$page" >"$work/page.1"
    groff -man -Tutf8 -ww -z "$work/page.1" 2>"$work/groff.err" ||
      fail "groff could not render usr/share/man/man1/$name.gz"
    if [ -s "$work/groff.err" ]; then
      cat "$work/groff.err" >&2
      fail "usr/share/man/man1/$name.gz renders with warnings"
    fi
  fi
  pages=$((pages + 1))
done

# The installed program decodes the example listing, byte for byte.
expected=$root/examples/decoded.txt
[ -f "$expected" ] ||
  fail "examples/decoded.txt is missing: it is the table the package's program must produce from examples/listing.txt"
cp examples/listing.txt "$work/listing.txt"
program=$work/root/usr/bin/msgdecode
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
lib=./usr/lib/$triplet
for file in ./usr/include/msgdecode/msgdecode.h "$lib/libmsgdecode.a" \
  "$lib/cmake/msgdecode/msgdecodeConfig.cmake" \
  "$lib/cmake/msgdecode/msgdecodeConfigVersion.cmake" \
  "$lib/cmake/msgdecode/msgdecodeTargets.cmake" \
  "$lib/pkgconfig/msgdecode.pc"; do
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
export PKG_CONFIG_PATH=$work/dev_root/usr/lib/$triplet/pkgconfig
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
grep -qx "msgdecode_DIR:PATH=$work/dev_root/usr/lib/$triplet/cmake/msgdecode" \
  "$work/consumer_build/CMakeCache.txt" ||
  fail "find_package found another msgdecode than the library's package"

# python3-msgdecode, when the build made the Python module: the package
# holds it under usr/lib/python3/dist-packages with its metadata, without
# the tests' fault calls, and Debian's interpreter imports it from there,
# reads the project's version from the module and from importlib.metadata,
# finds every file the metadata's RECORD lists with its hash, and decodes the
# example into exactly the example table.
python_note=""
if [ -n "$python_deb" ]; then
  [ "$(dpkg-deb -f "$python_deb" Package)" = python3-msgdecode ] ||
    fail "the Python module's package is not named python3-msgdecode"
  dpkg-deb -f "$python_deb" Depends | grep -q 'python3-pandas' ||
    fail "$(basename "$python_deb") does not depend on python3-pandas"
  dpkg-deb -c "$python_deb" | awk '{ print $NF }' >"$work/python_contents"
  for file in ./usr/lib/python3/dist-packages/msgdecode/__init__.py \
    ./usr/lib/python3/dist-packages/msgdecode/dask.py \
    "./usr/lib/python3/dist-packages/msgdecode-$upstream_version.dist-info/METADATA" \
    "./usr/lib/python3/dist-packages/msgdecode-$upstream_version.dist-info/RECORD"; do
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
import base64, hashlib, importlib.metadata, sys
import msgdecode, msgdecode._core
site, version = sys.argv[1:]
assert msgdecode.__file__.startswith(site), msgdecode.__file__
assert not hasattr(msgdecode._core, "_fail_call"), "the test-only fault calls"
assert msgdecode.__version__ == version, msgdecode.__version__
distribution = importlib.metadata.distribution("msgdecode")
assert str(distribution.locate_file("")).startswith(site), distribution
assert distribution.version == version, distribution.version
assert distribution.metadata["Summary"], "no Summary in METADATA"
for file in distribution.files:
    if file.hash is None:
        continue
    data = file.read_binary()
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest())
    assert (digest.rstrip(b"=").decode(), len(data)) == (
        file.hash.value, file.size), f"RECORD does not match {file}"
frame = msgdecode.read_listing("listing.txt")
assert len(frame) == 12, len(frame)
msgdecode.write_table(frame, "python-table.txt")
msgdecode.decode("listing.txt", "python-decoded.txt")
' "$site" "$upstream_version" >"$work/log" 2>&1) || {
    cat "$work/log" >&2
    fail "the installed Python module failed its checks or could not decode examples/listing.txt"
  }
  for table in python-table.txt python-decoded.txt; do
    cmp -s "$work/$table" "$expected" ||
      fail "the installed Python module's $table differs from examples/decoded.txt"
  done
  python_note="; $(basename "$python_deb") holds the module and its metadata, which Debian's python3 reads (version $upstream_version) and imports to decode the example byte for byte"
fi

echo "package ok: lintian finds no error or warning in ${#all_debs[@]} packages, each with its summary, copyright file and changelog.Debian.gz for $version; $(basename "$deb") holds ${programs[*]} and $pages gzip'd manual pages; installed, msgdecode decodes examples/listing.txt into examples/decoded.txt byte for byte and msgdecode-explain accounts for it; $(basename "$dev_deb") holds the header and, in usr/lib/$triplet, libmsgdecode.a, the CMake package and msgdecode.pc, and programs built against it with pkg-config and find_package decode the example$python_note"
