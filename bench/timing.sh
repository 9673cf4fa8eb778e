# The bench scripts' timing, sourced by them:
#   seconds CMD [ARG]...   the wall time of one run of CMD, in seconds
#                          (its standard output dropped)
#   median                 the median of the numbers on standard input, one
#                          a line (the lower middle one of an even count)
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
