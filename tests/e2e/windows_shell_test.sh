#!/bin/sh
# Cases of the Windows build that need the machine around wine: the exit
# status a shell sees, a read-only table of another user, and a full disk.
# Run by ctest in the Windows builds:
#
#   windows_shell_test.sh CASE WINE_RUN LOADER PREFIX EXE SOURCE_DIR
#
# CASE is exit-status, read-only-table or full-disk; WINE_RUN LOADER PREFIX
# is the build's emulator (cmake/wine-run.sh with its loader and prefix).
# Exits 0 when the case passes, 77 when it cannot run here (ctest counts it
# as skipped), 1 with what differed otherwise.
set -eu
case_name=$1
wine_run=$2
loader=$3
prefix=$4
exe=$5
source_dir=$6

work=$(mktemp -d /tmp/msgdecode-shell-XXXXXX)
mounted=
cleanup() {
  if [ -n "$mounted" ]; then umount "$mounted" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "$case_name: $*" >&2
  exit 1
}

skip() {
  echo "$case_name: skipped: $*"
  exit 77
}

# Compares a file with the bytes given by printf's format and arguments.
expect_bytes() {
  file=$1
  shift
  # shellcheck disable=SC2059
  printf "$@" >"$work/expected"
  cmp -s "$file" "$work/expected" || {
    echo "--- expected:" >&2
    od -c "$work/expected" | head -n 12 >&2
    echo "--- got:" >&2
    od -c "$file" | head -n 12 >&2
    fail "$(basename "$file") differs"
  }
}

# Runs msgdecode.exe in $work with the given arguments; $status is its exit
# status as this shell sees it.
run_exe() {
  status=0
  (cd "$work" && env -u TABSIZE "$wine_run" "$loader" "$prefix" "$exe" "$@" \
    >"$work/stdout" 2>"$work/stderr") || status=$?
}

# Writes the file $2 times, each copy ended by a line feed when it lacks
# one (the program supplies it for the last line of a listing anyway).
repeat_file() {
  i=0
  while [ "$i" -lt "$2" ]; do
    cat "$1"
    [ "$(tail -c 1 "$1" | od -An -c | tr -d ' ')" = '\n' ] || printf '\n'
    i=$((i + 1))
  done
}

case $case_name in
  exit-status)
    # The program ends with -1 after a diagnostic; a shell sees its low
    # byte.
    run_exe
    [ "$status" -eq 255 ] || fail "exit status $status, not 255"
    expect_bytes "$work/stderr" \
      '? msgdecode Runtime Error:\r\n? Bad file specification\r\n? OPEN(UNIT=1,...\n'
    cp "$source_dir/examples/listing.txt" "$work/listing.txt"
    run_exe listing.txt decoded.txt
    [ "$status" -eq 0 ] || fail "exit status $status after the example, not 0"
    ;;

  read-only-table)
    # Wine refuses to write a read-only file only to a user other than
    # root (root may write any file), and runs a user's programs only in a
    # wine prefix that user owns: so the case runs as nobody, with a
    # prefix of its own.
    [ "$(id -u)" -eq 0 ] || skip "needs root to run as another user"
    command -v setpriv >/dev/null || skip "needs setpriv"
    user_prefix=$work/wineprefix
    chmod 755 "$work"
    cp "$source_dir/examples/listing.txt" "$work/listing.txt"
    : >"$work/empty.txt"
    printf 'old table\r\n' >"$work/table.txt"
    chmod 444 "$work/table.txt"
    chown -R 65534:65534 "$work"
    as_nobody() {
      status=0
      (cd "$work" && setpriv --reuid=65534 --regid=65534 --clear-groups -- \
        env -u TABSIZE HOME="$work" "$wine_run" "$loader" "$user_prefix" \
        "$exe" "$@" >"$work/stdout" 2>"$work/stderr") || status=$?
    }
    as_nobody listing.txt table.txt
    [ "$status" -eq 255 ] || fail "exit status $status, not 255"
    expect_bytes "$work/stderr" \
      '? msgdecode Runtime Error:\r\n? File not open for write\r\n? WRITE(UNIT=2,...\n'
    expect_bytes "$work/table.txt" 'old table\r\n'
    # With no line to write, the run ends normally and the table stays.
    as_nobody empty.txt table.txt
    [ "$status" -eq 0 ] || fail "exit status $status with no line, not 0"
    [ -s "$work/stderr" ] && fail "a diagnostic with no line to write"
    expect_bytes "$work/table.txt" 'old table\r\n'
    # The wine server of that prefix goes with it.
    setpriv --reuid=65534 --regid=65534 --clear-groups -- \
      env WINEPREFIX="$user_prefix" "$(dirname "$loader")/wineserver" -k \
      2>/dev/null || true
    ;;

  full-disk)
    # A 64 KiB disk reached through its Z: path, with one page taken: the
    # table gets 61440 bytes, seven blocks and half of the eighth, whose
    # write the system takes in part before it reports the full disk.
    [ "$(id -u)" -eq 0 ] || skip "needs root to mount a small disk"
    mkdir "$work/disk"
    mount -t tmpfs -o size=64k tmpfs "$work/disk" 2>/dev/null ||
      skip "cannot mount a tmpfs here"
    mounted=$work/disk
    head -c 1000 /dev/zero >"$work/disk/filler"
    repeat_file "$source_dir/examples/listing.txt" 40 >"$work/listing.txt"
    repeat_file "$source_dir/examples/decoded.txt" 40 >"$work/full-table"
    run_exe listing.txt "Z:$work/disk/decoded.txt"
    [ "$status" -eq 255 ] || fail "exit status $status, not 255"
    expect_bytes "$work/stderr" \
      '? System Error:\r\n? There is not enough space on the disk.\r\n? WRITE(UNIT=2,...\n'
    size=$(wc -c <"$work/disk/decoded.txt")
    [ "$size" -eq 61440 ] || fail "the table holds $size bytes, not 61440"
    head -c 61440 "$work/full-table" >"$work/fit"
    cmp -s "$work/disk/decoded.txt" "$work/fit" ||
      fail "the table is not the first 61440 bytes of the decoded table"
    ;;

  *)
    fail "no such case"
    ;;
esac
[ -s "$work/stdout" ] && fail "the program wrote to the standard output"
exit 0
