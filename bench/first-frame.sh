#!/bin/sh
# Start to first frame: tarvo-panel --screenshot (the sample panel, started,
# its first frame taken from the window and written as PNG) against a plain
# Qt window of the same size doing the same (tarvo-plain-window), each
# started RUNS times in turn on one processor. Prints each one's median wall
# time and the ratio of the medians.
#
#   bench/first-frame.sh [BUILD_DIR] [RUNS] [RESOLUTION]   (build, 21, 1280)
set -eu
build=${1:-build}
runs=${2:-21}
resolution=${3:-1280}
case $resolution in
  800) size=800x600 ;;
  1024) size=1024x768 ;;
  1280) size=1280x1024 ;;
  *) echo "first-frame.sh: resolution 800, 1024 or 1280" >&2; exit 2 ;;
esac
cpu=${FIRST_FRAME_CPU:-5}
pin=""
if command -v taskset >/dev/null 2>&1 && taskset -c "$cpu" true 2>/dev/null; then pin="taskset -c $cpu"; fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Wall milliseconds of one run of the command.
run() {
  start=$(date +%s%N)
  $pin "$@" >/dev/null 2>&1 || { echo "first-frame.sh: failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

panel="$build/bin/tarvo-panel --resolution $resolution --screenshot $out/panel.png"
plain="$build/bin/tarvo-plain-window --size $size --screenshot $out/plain.png"
# One start of each not counted: the files in the page cache.
run $panel >/dev/null
run $plain >/dev/null
i=0
while [ "$i" -lt "$runs" ]; do
  run $panel >>"$out/panel"
  run $plain >>"$out/plain"
  i=$((i + 1))
done
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
a=$(median "$out/panel")
b=$(median "$out/plain")
awk -v a="$a" -v b="$b" -v n="$runs" -v s="$size" 'BEGIN {
  printf "start to first frame, %s, median of %d runs\n", s, n
  printf "  tarvo-panel --screenshot    %8.1f ms\n", a / 1000
  printf "  plain Qt window             %8.1f ms\n", b / 1000
  printf "  ratio                       %8.2f\n", a / b
}'
