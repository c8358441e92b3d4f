#!/usr/bin/env bash
# The windowed program beside velmora-cli, in one run, best of RUNS:
# start-up until the main window shows with the demo disk opened, against
# `velmora-cli disks` on the same image; a deep scan and a precise
# lost-partition search of the 2 GiB scan image from the window, against the
# same from the command line.
#   bench/window-bench.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/setup.sh
source bench/lib/scan-image.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TOOL_PACKAGES[@]}" libbenchmark-dev python3-pil lame ffmpeg time
build build/release -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_BENCH=ON >/dev/null
ninja -C build/release window_bench >/dev/null
runs=${1:-5}
cli=build/release/src/velmora-cli
window=build/release/bench/window_bench
demo=$(ensure_demo_disk)
image=$(ensure_scan_image .cache/bench 300)
cat "$image" >/dev/null  # every run reads from the page cache

# best_of CMD...: the shortest wall time of the runs, in seconds.
best_of() {
  local best="" start t
  for _ in $(seq "$runs"); do
    start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || { echo "bench: $* failed" >&2; exit 1; }
    t=$(awk "BEGIN{printf \"%.4f\", $EPOCHREALTIME - $start}")
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}
# scan_of MODE: the shortest time the window's scan took, as window_bench says.
scan_of() {
  local best="" t
  for _ in $(seq "$runs"); do
    t=$("$window" "$1" "$image" 2>/dev/null | cut -d" " -f1) || { echo "bench: window_bench $1 failed" >&2; exit 1; }
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}
ratio() { awk "BEGIN{printf \"%.2f\", $1 / $2}"; }

export QT_QPA_PLATFORM=offscreen
cli_start=$(best_of "$cli" disks --image "$demo")
window_start=$(best_of "$window" start "$demo")
window_own=$(best_of "$window" start)
cli_deep=$(best_of "$cli" --quiet deep-scan --image "$image")
window_deep=$(scan_of deep-scan)
cli_precise=$(best_of "$cli" --quiet lost-partitions --precise --image "$image")
window_precise=$(scan_of precise)

echo "best of $runs, page-cached; the command line's times include its whole process"
echo "start-up with the demo disk: window ${window_start} s (its own start, without the image: ${window_own} s)," \
     "velmora-cli disks ${cli_start} s: the image costs the window" \
     "$(ratio "$(awk "BEGIN{print $window_start - $window_own}")" "$cli_start")x what the whole command takes (goal at most 1.5)"
echo "deep scan of 2 GiB: window ${window_deep} s, velmora-cli ${cli_deep} s:" \
     "window throughput $(ratio "$cli_deep" "$window_deep")x the command line's (goal at least 0.95)"
echo "precise lost-partition search of 2 GiB: window ${window_precise} s, velmora-cli ${cli_precise} s:" \
     "window throughput $(ratio "$cli_precise" "$window_precise")x the command line's (goal at least 0.95)"
