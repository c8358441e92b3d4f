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
  local best="" t
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e" -o /tmp/window-bench.time "$@" >/dev/null 2>&1 || { echo "bench: $* failed" >&2; exit 1; }
    t=$(cat /tmp/window-bench.time)
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}
ratio() { awk "BEGIN{printf \"%.2f\", $1 / $2}"; }

export QT_QPA_PLATFORM=offscreen
cli_start=$(best_of "$cli" disks --image "$demo")
window_start=$(best_of "$window" start "$demo")
cli_deep=$(best_of "$cli" --quiet deep-scan --image "$image")
window_deep=$(best_of "$window" deep-scan "$image")
cli_precise=$(best_of "$cli" --quiet lost-partitions --precise --image "$image")
window_precise=$(best_of "$window" precise "$image")

echo "best of $runs, page-cached"
echo "start-up: window ${window_start} s, velmora-cli disks ${cli_start} s: $(ratio "$window_start" "$cli_start")x"
echo "deep scan of 2 GiB: window ${window_deep} s, velmora-cli ${cli_deep} s:" \
     "window throughput $(ratio "$cli_deep" "$window_deep")x the command line's (goal at least 0.95)"
echo "precise lost-partition search of 2 GiB: window ${window_precise} s, velmora-cli ${cli_precise} s:" \
     "window throughput $(ratio "$cli_precise" "$window_precise")x the command line's (goal at least 0.95)"
