#!/usr/bin/env bash
# Whole-program benchmark of msgdecode.
#
#   bench/run-benchmark.sh [BUILD_DIR]
#
# Builds the release binary (unless BUILD_DIR already holds one), generates
# seeded listings, and prints one table: the median wall time of 5 runs of
# msgdecode and of `cat LISTING > /dev/null` on a 1,000,000-block listing
# (alternating), their ratio, time per message, input MB/s, the user and
# system CPU time of one run, peak resident memory for 10,000 and 1,000,000
# blocks, instructions per message from
# callgrind on 20,000 blocks, the system calls of one run, the write floor
# (dd writing the table's size from /dev/zero in the program's 64 KiB
# writes, timed with the others, against cat), and the time and peak memory
# of a run with a huge tab width; then msgdecode-explain on the same listing
# (median of 5, alternating with the runs above, and its instructions per
# message), which is to run at no less than half msgdecode's speed; then
# every message of the same listing pulled through the library's Reader
# (bench/library_pull, median of 5 alternating with the others, one
# thread), which is to take no longer than msgdecode, the same pull with
# the library's default threads (Options::threads 0) against msgdecode's
# default, and the heap allocations of a pull of 10,000 and of 20,000
# blocks (memcheck) on one thread, which are to be the same (none per
# message), and threaded (a few per chunk); then the threads: wall and CPU
# time with 1, 2, 4 and 8 threads on 1,000,000 and 10,000,000 blocks, on
# every processor and under `taskset -c 0,1` (a 2-core machine), peak
# memory at 8 threads from 10,000 to 10,000,000 blocks, and a pipe-fed run.
# msgdecode runs with its default threads (MSGDECODE_THREADS unset) except
# where a count is named; the instruction and system call counts are those
# of one thread. --no-ten-million leaves the 3.3 GB listing out.
set -euo pipefail
cd "$(dirname "$0")/.."
ten_million=yes
if [ "${1:-}" = "--no-ten-million" ]; then
  ten_million=no
  shift
fi
build=${1:-build/release}
if [ ! -x "$build/msgdecode" ] || [ ! -x "$build/msgdecode-explain" ] ||
  [ ! -x "$build/bench/make_listing" ] || [ ! -x "$build/bench/library_pull" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release \
    --target msgdecode msgdecode-explain make_listing library_pull >/dev/null
  build=build/release
fi
msgdecode=$(realpath "$build/msgdecode")
explain=$(realpath "$build/msgdecode-explain")
make_listing=$(realpath "$build/bench/make_listing")
library_pull=$(realpath "$build/bench/library_pull")

work=$(mktemp -d /tmp/msgdecode-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
"$make_listing" 1000000 > "$work/big.txt"
"$make_listing" 10000 > "$work/small.txt"
"$make_listing" 20000 > "$work/callgrind.txt"
bytes=$(stat -c %s "$work/big.txt")
messages=$("$msgdecode" "$work/big.txt" "$work/big.out" && grep -c '' "$work/big.out")

now() { date +%s.%N; }
source "$(dirname "$0")/timing.sh"

table_bytes=$(stat -c %s "$work/big.out")
write_size=65536
write_count=$(( (table_bytes + write_size - 1) / write_size ))

: > "$work/t_msgdecode"
: > "$work/t_cat"
: > "$work/t_dd"
: > "$work/t_explain"
: > "$work/t_library"
: > "$work/t_one_thread"
for _ in 1 2 3 4 5; do
  # A fresh table, as dd's below: cutting the table of the run before costs
  # the file system more than writing it.
  rm -f "$work/big.out"
  start=$(now); "$msgdecode" "$work/big.txt" "$work/big.out"; end=$(now)
  echo "$end - $start" | bc -l >> "$work/t_msgdecode"
  start=$(now); cat "$work/big.txt" > /dev/null; end=$(now)
  echo "$end - $start" | bc -l >> "$work/t_cat"
  rm -f "$work/floor.out"
  start=$(now)
  dd if=/dev/zero of="$work/floor.out" bs=$write_size count=$write_count status=none
  end=$(now)
  echo "$end - $start" | bc -l >> "$work/t_dd"
  start=$(now); "$explain" "$work/big.txt" > "$work/report.txt"; end=$(now)
  echo "$end - $start" | bc -l >> "$work/t_explain"
  start=$(now); "$library_pull" "$work/big.txt" > "$work/pull.txt"; end=$(now)
  echo "$end - $start" | bc -l >> "$work/t_library"
  start=$(now); "$library_pull" "$work/big.txt" --threads 0 > "$work/pull_threads.txt"; end=$(now)
  echo "$end - $start" | bc -l >> "$work/t_library_threads"
  # The library's pull runs on one thread: it is held against msgdecode on
  # one thread too.
  rm -f "$work/big.out"
  start=$(now); MSGDECODE_THREADS=1 "$msgdecode" "$work/big.txt" "$work/big.out"; end=$(now)
  echo "$end - $start" | bc -l >> "$work/t_one_thread"
done
rm -f "$work/floor.out"
t_md=$(median < "$work/t_msgdecode")
t_cat=$(median < "$work/t_cat")
t_dd=$(median < "$work/t_dd")
t_explain=$(median < "$work/t_explain")
t_library=$(median < "$work/t_library")
t_library_threads=$(median < "$work/t_library_threads")
t_one_thread=$(median < "$work/t_one_thread")

peak_rss() {  # kilobytes
  /usr/bin/time -f %M "$msgdecode" "$1" "$work/rss.out" 2>&1 >/dev/null | tail -n 1
}
rss_small=$(peak_rss "$work/small.txt")
rss_big=$(peak_rss "$work/big.txt")
# User and system CPU seconds of one run: the system part is the reads,
# seeks and writes of the blocks.
cpu_split=$(/usr/bin/time -f "%U %S" "$msgdecode" "$work/big.txt" "$work/cpu.out" 2>&1 >/dev/null | tail -n 1)

callgrind_messages=$("$msgdecode" "$work/callgrind.txt" "$work/cg.out" && grep -c '' "$work/cg.out")
instructions=$(MSGDECODE_THREADS=1 valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
    "$msgdecode" "$work/callgrind.txt" "$work/cg.out" 2>&1 |
  sed -n 's/.*Collected : *\([0-9]*\).*/\1/p')

explain_instructions=$(valgrind --tool=callgrind \
    --callgrind-out-file="$work/callgrind-explain.out" \
    "$explain" "$work/callgrind.txt" 2>&1 >/dev/null |
  sed -n 's/.*Collected : *\([0-9]*\).*/\1/p')

MSGDECODE_THREADS=1 strace -c -o "$work/strace.txt" "$msgdecode" "$work/big.txt" "$work/big.out"
calls() { awk -v name="$1" '$NF == name {print $4}' "$work/strace.txt"; }

printf '%-44s %s\n' "processors (nproc)" "$(nproc)"
printf '%-44s %s\n' "listing" "1,000,000 blocks, $messages messages, $bytes bytes"
printf '%-44s %.3f s\n' "msgdecode, default threads, median of 5" "$t_md"
printf '%-44s %.3f s\n' "cat LISTING > /dev/null, median of 5" "$t_cat"
printf '%-44s %.1f\n' "ratio msgdecode / cat" "$(echo "$t_md / $t_cat" | bc -l)"
printf '%-44s %.3f s, %.1f x cat\n' "write floor: dd of the table, $write_count x 64 KiB" \
  "$t_dd" "$(echo "$t_dd / $t_cat" | bc -l)"
printf '%-44s %.2f\n' "ratio msgdecode / write floor" "$(echo "$t_md / $t_dd" | bc -l)"
printf '%-44s %.0f ns\n' "time per message" "$(echo "$t_md * 1000000000 / $messages" | bc -l)"
printf '%-44s %.1f MB/s\n' "input read by msgdecode" "$(echo "$bytes / $t_md / 1000000" | bc -l)"
printf '%-44s %s s user, %s s system\n' "CPU time of one run" $cpu_split
printf '%-44s %s KiB\n' "peak resident memory, 10,000 blocks" "$rss_small"
printf '%-44s %s KiB\n' "peak resident memory, 1,000,000 blocks" "$rss_big"
printf '%-44s %.0f\n' "instructions per message (callgrind, 20,000)" "$(echo "$instructions / $callgrind_messages" | bc -l)"
printf '%-44s read %s, write %s, lseek %s\n' "system calls of one 1,000,000-block run" \
  "$(calls read)" "$(calls write)" "$(calls lseek)"
printf '%-44s %s\n' "  256 KiB of listing / 64 KiB of table" \
  "$(( (bytes + 262143) / 262144 )) / $(( (table_bytes + 65535) / 65536 ))"

# A huge tab width: twenty lines of a tab and a letter and twenty of two
# tabs, in the widest TABSIZE there is (2^30) and beyond it.
for _ in $(seq 20); do printf '\tx\n\tx\ty\n'; done > "$work/tabs.txt"
for width in 1073741823 2147483648; do
  printf '%-44s %s\n' "TABSIZE=$width, 40 lines with tabs" \
    "$(TABSIZE=$width /usr/bin/time -f "%e s, %M KiB peak" \
        "$msgdecode" "$work/tabs.txt" "$work/tabs.out" 2>&1 >/dev/null | tail -n 1)"
done
printf '%-44s %.3f s\n' "msgdecode-explain LISTING, median of 5" "$t_explain"
printf '%-44s %.2f (at most 2)\n' "ratio msgdecode-explain / msgdecode" \
  "$(echo "$t_explain / $t_md" | bc -l)"
printf '%-44s %.0f\n' "  instructions per message (callgrind)" \
  "$(echo "$explain_instructions / $callgrind_messages" | bc -l)"

# The library: the same messages pulled one by one, and the heap allocations
# of a pull (the same for 10,000 and 20,000 blocks: none per message).
heap_allocations() {
  valgrind --tool=memcheck "$library_pull" "$@" 2>&1 >/dev/null |
    sed -n 's/.*total heap usage: \([0-9,]*\) allocs.*/\1/p'
}
printf '%-44s %s\n' "library_pull LISTING" "$(cat "$work/pull.txt")"
printf '%-44s %.3f s\n' "library_pull LISTING, median of 5" "$t_library"
printf '%-44s %.3f s\n' "msgdecode, one thread, median of 5" "$t_one_thread"
printf '%-44s %.2f (at most 1)\n' "ratio library_pull / msgdecode, one thread" \
  "$(echo "$t_library / $t_one_thread" | bc -l)"
pull_instructions=$(valgrind --tool=callgrind \
    --callgrind-out-file="$work/callgrind-pull.out" \
    "$library_pull" "$work/callgrind.txt" 2>&1 >/dev/null |
  sed -n 's/.*Collected : *\([0-9]*\).*/\1/p')
printf '%-44s %.0f\n' "  instructions per message (callgrind)" \
  "$(echo "$pull_instructions / $callgrind_messages" | bc -l)"
printf '%-44s %s / %s\n' "heap allocations of a pull, 10,000 / 20,000" \
  "$(heap_allocations "$work/small.txt")" \
  "$(heap_allocations "$work/callgrind.txt")"
cmp -s "$work/pull.txt" "$work/pull_threads.txt" ||
  { echo "threaded pull differs from one thread" >&2; exit 1; }
printf '%-44s %.3f s\n' "library_pull --threads 0, median of 5" \
  "$t_library_threads"
printf '%-44s %.2f\n' "ratio to msgdecode, default threads" \
  "$(echo "$t_library_threads / $t_md" | bc -l)"
printf '%-44s %s / %s\n' "  heap allocations threaded, 10,000 / 20,000" \
  "$(heap_allocations "$work/small.txt" --threads 4)" \
  "$(heap_allocations "$work/callgrind.txt" --threads 4)"
printf '%-44s %s / %s\n' "  with --not-decoded" \
  "$(heap_allocations "$work/small.txt" --not-decoded)" \
  "$(heap_allocations "$work/callgrind.txt" --not-decoded)"

# Threads. Wall time (median of 3) and the CPU time (user + system) of the
# last run, for each count, on every processor and on two.
threads_table() {  # listing, label
  local listing=$1 label=$2 pin t
  for pin in all 0,1; do
    for t in 1 2 4 8; do
      : > "$work/t_threads"
      for _ in 1 2 3; do
        rm -f "$work/threads.out"
        if [ "$pin" = all ]; then
          MSGDECODE_THREADS=$t /usr/bin/time -f "%e %U %S" -o "$work/one_time" \
            "$msgdecode" "$listing" "$work/threads.out"
        else
          MSGDECODE_THREADS=$t /usr/bin/time -f "%e %U %S" -o "$work/one_time" \
            taskset -c "$pin" "$msgdecode" "$listing" "$work/threads.out"
        fi
        cat "$work/one_time" >> "$work/t_threads"
      done
      wall=$(awk '{print $1}' "$work/t_threads" | median)
      cpu=$(tail -n 1 "$work/t_threads" | awk '{print $2 + $3}')
      printf '%-44s %6.2f s wall, %6.2f s CPU\n' \
        "$label, $t threads$([ "$pin" = all ] || echo ", taskset -c $pin")" "$wall" "$cpu"
    done
  done
}
threads_table "$work/big.txt" "1,000,000 blocks"
rm -f "$work/threads.out"
if [ "$ten_million" = yes ]; then
  "$make_listing" 10000000 > "$work/huge.txt"
  threads_table "$work/huge.txt" "10,000,000 blocks"
fi

peak_rss_8() {  # kilobytes at 8 threads
  MSGDECODE_THREADS=8 /usr/bin/time -f %M "$msgdecode" "$1" "$work/rss.out" 2>&1 >/dev/null | tail -n 1
}
printf '%-44s %s KiB\n' "peak memory, 8 threads, 10,000 blocks" "$(peak_rss_8 "$work/small.txt")"
printf '%-44s %s KiB\n' "peak memory, 8 threads, 1,000,000 blocks" "$(peak_rss_8 "$work/big.txt")"
if [ "$ten_million" = yes ]; then
  printf '%-44s %s KiB\n' "peak memory, 8 threads, 10,000,000 blocks" "$(peak_rss_8 "$work/huge.txt")"
  rm -f "$work/huge.txt"
fi
rm -f "$work/rss.out"
printf '%-44s %s\n' "pipe-fed run (one thread), 1,000,000 blocks" \
  "$(cat "$work/big.txt" | /usr/bin/time -f "%e s, %M KiB peak" \
      "$msgdecode" /dev/stdin "$work/pipe.out" 2>&1 >/dev/null | tail -n 1)"
