#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
#
#   scripts/install-dependencies.sh               everything
#   scripts/install-dependencies.sh --no-windows  without the Windows cross
#                                                 toolchain and wine
set -euo pipefail

windows=1
for argument in "$@"; do
  case $argument in
    --no-windows) windows=0 ;;
    *) echo "usage: $0 [--no-windows]" >&2; exit 2 ;;
  esac
done

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# Installs the packages of the list that are missing; the rest of the
# arguments go to apt-get install.
install_missing() {
  local missing=()
  for package in "$@"; do
    installed "$package" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (install them with apt-get as root)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# clang and libclang-rt-14-dev build the fuzz targets (preset fuzz);
# clang-tidy keeps the functions of src/ short (check-function-size.sh); valgrind
# runs scripts/valgrind-check.sh; pkgconf builds the library's consumer test
# with pkg-config; dpkg-dev (dpkg-architecture, dpkg-shlibdeps,
# dpkg-parsechangelog) and lintian make and check the Debian packages
# (scripts/check-package.sh). The Python packages build and test the module msgdecode
# (python/) for Debian's /usr/bin/python3. The library reads compressed
# listings through zlib, liblzma, libzstd and libbz2; the tools of the same
# formats make the tests' compressed files. python3-tqdm draws
# msgdecode.dask's progress bar (the module draws its own line without it).
install_missing g++ cmake make libgtest-dev libgmock-dev libbenchmark-dev \
  util-linux clang libclang-rt-14-dev clang-tidy valgrind pkgconf \
  dpkg-dev lintian \
  zlib1g-dev liblzma-dev libzstd-dev libbz2-dev gzip xz-utils zstd bzip2 \
  python3-dev pybind11-dev python3-numpy python3-pandas python3-matplotlib \
  python3-distributed python3-pytest python3-tqdm

[ "$windows" -eq 1 ] || exit 0

# The Windows builds (presets windows-x86 and windows-x64): the MinGW-w64
# cross compilers, GoogleTest's source to build it with them, groff for the
# manual page in the zip, zlib built for both Windows targets (the library
# reads gzip listings there too), and wine to run the tests: its 32-bit
# loader comes from the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "the i386 architecture is needed for wine32 (dpkg --add-architecture i386 as root)" >&2
    exit 1
  fi
  dpkg --add-architecture i386
  # The next install must see the i386 packages.
  apt-get update -q
fi
install_missing g++-mingw-w64-i686 g++-mingw-w64-x86-64 googletest groff-base \
  libz-mingw-w64-dev wine wine32:i386 wine64
