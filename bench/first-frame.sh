#!/bin/sh
# Start to first frame: tarvo-panel --screenshot (the sample panel, started,
# its first frame taken from the window and written as PNG) against a plain
# Qt window of the same size doing the same (tarvo-plain-window), each
# started RUNS times in turn on one processor. Prints each one's medians and
# their ratios, of two spans from the start of the process:
#   - to the first frame taken: when the program opens its screenshot file,
#     which both do right after taking the frame (noted by the probe
#     build/bin/tarvo-frame-probe.so, preloaded into both);
#   - to the end: the PNG written (most of a plain window's run: encoding
#     1280 x 1024 pixels) and the program ended.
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

# Microseconds of one run of the command writing the screenshot FILE: to the
# frame taken and to the end, on one line (0 for the frame without the probe).
probe="$build/bin/tarvo-frame-probe.so"
run() {
  file=$1
  shift
  rm -f "$out/taken"
  start=$(date +%s%N)
  if [ -f "$probe" ]; then
    LD_PRELOAD="$probe" FRAME_PROBE_FILE="$file" FRAME_PROBE_OUT="$out/taken" $pin "$@" >/dev/null 2>&1 ||
      { echo "first-frame.sh: failed: $*" >&2; exit 1; }
  else
    $pin "$@" >/dev/null 2>&1 || { echo "first-frame.sh: failed: $*" >&2; exit 1; }
  fi
  end=$(date +%s%N)
  taken=$(cat "$out/taken" 2>/dev/null || echo "")
  case $taken in '' | *[!0-9]*) frame=0 ;; *) frame=$(((taken - start) / 1000)) ;; esac
  echo "$frame $(((end - start) / 1000))"
}

panel="$build/bin/tarvo-panel --resolution $resolution --screenshot $out/panel.png"
plain="$build/bin/tarvo-plain-window --size $size --screenshot $out/plain.png"
# One start of each not counted: the files in the page cache.
run "$out/panel.png" $panel >/dev/null
run "$out/plain.png" $plain >/dev/null
i=0
while [ "$i" -lt "$runs" ]; do
  run "$out/panel.png" $panel >>"$out/panel"
  run "$out/plain.png" $plain >>"$out/plain"
  i=$((i + 1))
done
# Median of column COLUMN of FILE.
median() { cut -d' ' -f"$2" "$1" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
a=$(median "$out/panel" 1)
b=$(median "$out/plain" 1)
c=$(median "$out/panel" 2)
d=$(median "$out/plain" 2)
awk -v probe="$probe" -v a="$a" -v b="$b" -v c="$c" -v d="$d" -v n="$runs" -v s="$size" 'BEGIN {
  printf "start to first frame, %s, median of %d runs\n", s, n
  if (a > 0 && b > 0) {
    printf "  to the frame: tarvo-panel --screenshot %8.1f ms\n", a / 1000
    printf "  to the frame: plain Qt window          %8.1f ms\n", b / 1000
    printf "  to the frame: ratio                    %8.2f\n", a / b
  } else {
    printf "  to the frame: not measured (no %s)\n", probe
  }
  printf "  to the end:   tarvo-panel --screenshot %8.1f ms\n", c / 1000
  printf "  to the end:   plain Qt window          %8.1f ms\n", d / 1000
  printf "  to the end:   ratio                    %8.2f\n", c / d
}'
