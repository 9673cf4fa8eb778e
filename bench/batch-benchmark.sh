#!/usr/bin/env bash
# msgdecode-batch against msgdecode on the same work, paired by turns:
#   many: 16 listings of 250,000 blocks, `msgdecode-batch -j 8 -d OUT`
#         against eight msgdecode processes by `xargs -P 8` with
#         MSGDECODE_THREADS=1;
#   one:  one listing of 1,000,000 blocks, `msgdecode-batch -o TABLE`
#         against `msgdecode LISTING TABLE` (both on the threaded engine).
# Each turn runs both, in alternating order, each writing its tables new
# (the tables of the turn before removed before the clock starts: replacing
# a table gives the old file's pages back, some 30 ms for a 186 MB table,
# which msgdecode writing over it in place does not); the ratio printed is
# the median over the turns of batch time / msgdecode time, and the tables
# are checked to be the same bytes.
#
#   bench/batch-benchmark.sh [BUILD_FOLDER] [TURNS]   (build/release, 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
turns=${2:-5}
work=$(mktemp -d /tmp/msgdecode-batch-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

for i in $(seq 1 16); do
  "$build/bench/make_listing" 250000 "$i" >"$work/l$i.txt"
done
"$build/bench/make_listing" 1000000 99 >"$work/big.txt"

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }

many_batch() { "$build/msgdecode-batch" -j 8 -d "$work/out" "$work"/l*.txt; }
many_xargs() {
  (cd "$work" && ls l*.txt | MSGDECODE_THREADS=1 xargs -P 8 -I{} \
    "$OLDPWD/$build/msgdecode" {} ref/{}.table)
}
clear_tables() {
  rm -rf "$work/out" "$work/ref" "$work/big.batch" "$work/big.ref"
  mkdir "$work/ref"
}
one_batch() { "$build/msgdecode-batch" -o "$work/big.batch" "$work/big.txt"; }
one_msgdecode() { "$build/msgdecode" "$work/big.txt" "$work/big.ref"; }

# Median of batch/reference ratios over the turns for one pair.
pair() {
  local name=$1 batch=$2 reference=$3 ratios=()
  for turn in $(seq 1 "$turns"); do
    clear_tables
    if [ $((turn % 2)) -eq 1 ]; then
      t0=$(now); $batch; t1=$(now); $reference; t2=$(now)
      b=$(elapsed "$t0" "$t1"); r=$(elapsed "$t1" "$t2")
    else
      t0=$(now); $reference; t1=$(now); $batch; t2=$(now)
      r=$(elapsed "$t0" "$t1"); b=$(elapsed "$t1" "$t2")
    fi
    ratios+=("$(echo "scale=4; $b / $r" | bc)")
    echo "$name turn $turn: msgdecode-batch ${b}s, reference ${r}s"
  done
  printf '%s\n' "${ratios[@]}" | sort -n |
    awk -v name="$name" '{a[NR]=$1} END {print name ": median ratio " a[int((NR+1)/2)]}'
}

pair many many_batch many_xargs
for i in $(seq 1 16); do
  cmp -s "$work/out/l$i.txt.table" "$work/ref/l$i.txt.table" ||
    { echo "l$i.txt: the tables differ" >&2; exit 1; }
done
pair one one_batch one_msgdecode
cmp -s "$work/big.batch" "$work/big.ref" ||
  { echo "big.txt: the tables differ" >&2; exit 1; }
echo "tables identical"
