#!/bin/sh
# The performance goals in one pinned run: the benchmarks the goals name,
# repeated, on one processor; each goal's medians, their ratio and its limit,
# and whether it holds. Start to first frame is measured by first-frame.sh in
# the same run. Exits 1 when a goal does not hold.
#
#   bench/goals.sh [BUILD_DIR] [REPETITIONS]   (build, 10)
#   GOALS_CPU picks the processor (default 5).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
reps=${2:-10}
cpu=${GOALS_CPU:-5}
pin=""
if command -v taskset >/dev/null 2>&1 && taskset -c "$cpu" true 2>/dev/null; then pin="taskset -c $cpu"; fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

filter='PresetLoad_Machine$|PresetLoad_BusyReader|PresetSave_Transaction/|Floor_PresetSave|PanelRepaint|Floor_FrameCopy'
filter="$filter|PanelCycle$|PanelCycle_Idle|LinkCycle/items|LinkRawRoundTrips/items|TrendProcessorTime"
QT_QPA_PLATFORM=offscreen $pin "$build/bin/tarvo-bench" --benchmark_filter="$filter" \
  --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/bench.json" --benchmark_out_format=json >/dev/null
FIRST_FRAME_CPU=$cpu sh "$here/first-frame.sh" "$build" 21 1280 >"$out/frame.txt"

python=/usr/bin/python3
[ -x "$python" ] || python=python3
exec "$python" - "$out/bench.json" "$out/frame.txt" <<'EOF'
import json
import re
import sys

runs = json.load(open(sys.argv[1]))["benchmarks"]
units = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}
median = {}
for b in runs:
    if b.get("aggregate_name") == "median":
        # A benchmark's name without its warm-up.
        name = re.sub(r"/min_warmup_time:[\d.]+", "", b["run_name"])
        median[name] = b["real_time"] * units[b["time_unit"]]
frame = open(sys.argv[2]).read()
for span in ("frame", "end"):
    for who, key in (("tarvo-panel --screenshot", "tarvo-panel"), ("plain Qt window", "plain window")):
        m = re.search(r"to the " + span + r":\s+" + re.escape(who) + r"\s+([\d.]+)", frame)
        if m:
            median[f"start to the {span} ({key})"] = float(m.group(1)) * 1e3

def show(us):
    return f"{us / 1e3:9.3f} ms" if us >= 1e3 else f"{us:9.2f} us"

ratios = [
    ("BM_PresetLoad_BusyReader", "BM_PresetLoad_Machine", 2.0),
    ("BM_PresetSave_Transaction/1000000", "BM_PresetSave_Transaction/1000", 1.2),
]
for rows in ("1000", "100000", "1000000"):
    ratios.append((f"BM_PresetSave_Transaction/{rows}", f"BM_Floor_PresetSaveChecked/{rows}", 1.15))
    ratios.append((f"BM_PresetSave_Transaction/{rows}", f"BM_Floor_PresetSave/{rows}", 1.3))
ratios += [
    ("BM_PanelRepaint", "BM_Floor_FrameCopy", 4.5),
    ("BM_LinkCycle/items:250/gap:1", "BM_LinkCycle/items:250/gap:0", 2.0),
    ("BM_LinkCycle/items:2000/gap:0", "BM_LinkRawRoundTrips/items:2000/gap:0", 1.2),
    ("BM_LinkCycle/items:2000/gap:1", "BM_LinkRawRoundTrips/items:2000/gap:1", 1.2),
    ("BM_TrendProcessorTime_ScreenOpen/iterations:4/manual_time",
     "BM_TrendProcessorTime_MainPage/iterations:4/manual_time", 1.5),
    ("start to the frame (tarvo-panel)", "start to the frame (plain window)", 1.15),
]
bounds = [("BM_PanelCycle", 60.0)]
informative = ["BM_PanelCycle_Idle"]
# The PNG written and the program ended: the same encoder in both.
informativeRatios = [("start to the end (tarvo-panel)", "start to the end (plain window)")]

failed = 0
print(f"{'goal':<62} {'measured':>12} {'against':>12} {'ratio':>6} {'limit':>6}")
for name, base, limit in ratios:
    if name not in median or base not in median:
        print(f"{name}: not measured")
        failed += 1
        continue
    r = median[name] / median[base]
    ok = r <= limit
    failed += not ok
    print(f"{name:<62} {show(median[name])} {show(median[base])} {r:6.2f} {limit:6.2f} {'holds' if ok else 'MISSED'}")
    print(f"  against {base}")
for name, limit in bounds:
    v = median.get(name)
    ok = v is not None and v <= limit
    failed += not ok
    print(f"{name:<62} {show(v or 0)} {'':>12} {'':>6} {limit:4.0f}us {'holds' if ok else 'MISSED'}")
for name in informative:
    print(f"{name:<62} {show(median.get(name, 0))}")
for name, base in informativeRatios:
    if name in median and base in median:
        print(f"{name:<62} {show(median[name])} {show(median[base])} {median[name] / median[base]:6.2f}")
sys.exit(1 if failed else 0)
EOF
