#!/usr/bin/env bash
# The scanners on a 2 GiB page-cached image of random data holding a few
# hundred files made by the real tools (tests/fixtures/make-carving-files.sh),
# side by side in one run: `velmora-cli deep-scan` and `lost-partitions
# --precise` beside `cat IMAGE >/dev/null`, foremost and photorec; then the
# same scans (saving the deep scan's result) beside cat on a 64 GiB sparse
# image, to show their cost per GiB stays the same.
#   bench/scan-bench.sh [RUNS] [--no-peers]
# --no-peers leaves out foremost and photorec, which take long.
# foremost and photorec also write every file they find (into a scratch
# folder on the same file system); the deep scan only lists them.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/setup.sh
source bench/lib/scan-image.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TOOL_PACKAGES[@]}" python3-pil lame ffmpeg foremost testdisk time coreutils
build build/release -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
runs=3
peers=1
for arg in "$@"; do
  case $arg in
    --no-peers) peers=0 ;;
    *) runs=$arg ;;
  esac
done
planted=300
dir=.cache/bench
cli=build/release/src/velmora-cli
image=$(ensure_scan_image "$dir" "$planted")
work=$(mktemp -d "$dir/scan-XXXXXX")
trap 'rm -rf "$work"' EXIT
bytes=$(stat -c %s "$image")
cat "$image" >/dev/null  # every run reads from the page cache

# best_of CMD...: the shortest wall time of the runs in seconds, and the
# peak memory of that run in KiB; the scratch output is emptied before each.
best_of() {
  local best="" memory="" t m
  for _ in $(seq "$runs"); do
    rm -rf "$work/out"
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$work/stdout" 2>/dev/null || true
    read -r t m <"$work/time"
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; memory=$m; fi
  done
  echo "$best $memory"
}
rate() { awk "BEGIN{printf \"%.0f MiB/s\", ${2:-$bytes} / $1 / 1048576}"; }
per_gib() { awk "BEGIN{printf \"%.3f s/GiB\", $1 / (${2:-$bytes} / 1073741824)}"; }

read -r cat_time _ < <(best_of sh -c 'cat "$1" >/dev/null' cat "$image")
read -r deep_time deep_memory < <(best_of "$cli" --quiet --json deep-scan --image "$image")
found=$(/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1]))["disks"][0]; print(len(d["foundFiles"]), d["foundDirectorySectors"], len(d["foundMftAreas"]), len(d["partitions"]))' "$work/stdout")
read -r precise_time precise_memory < <(best_of "$cli" --quiet --json lost-partitions --precise --image "$image")
read -r save_time save_memory < <(best_of "$cli" --quiet deep-scan --image "$image" --save-scan "$work/result")
if [ "$peers" = 1 ]; then
  read -r foremost_time _ < <(best_of foremost -Q -i "$image" -o "$work/out")
  foremost_found=$(find "$work/out" -type f ! -name audit.txt 2>/dev/null | wc -l || true)
  # photorec writes its log into the folder it runs in.
  read -r photorec_time _ < <(best_of sh -c 'mkdir -p "$1" && cd "$1" && photorec /log /d "$1/recup" /cmd "$2" \
    partition_none,fileopt,everything,enable,search' photorec "$(realpath "$work")/out" "$(realpath "$image")")
  photorec_found=$(find "$work/out" -type f -path '*recup*' 2>/dev/null | wc -l || true)
fi

# The sparse image: its holes come from the page cache's zero page, its
# planted parts were read just above.
sparse=$(ensure_sparse_scan_image "$dir" "$image" 64)
sparse_bytes=$(stat -c %s "$sparse")
read -r sparse_cat_time _ < <(best_of sh -c 'cat "$1" >/dev/null' cat "$sparse")
read -r sparse_deep_time sparse_deep_memory < <(best_of "$cli" --quiet deep-scan --image "$sparse" --save-scan "$work/result")
read -r sparse_precise_time sparse_precise_memory < <(best_of "$cli" --quiet --json lost-partitions --precise --image "$sparse")

read -r files directories areas partitions <<<"$found"
echo "image: $image ($(( bytes >> 20 )) MiB, $planted files planted), best of $runs, page-cached"
echo "cat >/dev/null:                ${cat_time} s, $(rate "$cat_time")"
echo "velmora-cli deep-scan:         ${deep_time} s, $(rate "$deep_time"), peak ${deep_memory} KiB;" \
     "found $files files, $directories directory sectors, $areas MFT areas, $partitions partitions"
echo "velmora-cli lost-partitions --precise: ${precise_time} s, $(rate "$precise_time"), peak ${precise_memory} KiB"
echo "velmora-cli deep-scan --save-scan: ${save_time} s, $(rate "$save_time"), peak ${save_memory} KiB"
if [ "$peers" = 1 ]; then
  echo "foremost (writes its finds):   ${foremost_time} s, $(rate "$foremost_time"); $foremost_found files"
  echo "photorec (writes its finds):   ${photorec_time} s, $(rate "$photorec_time"); $photorec_found files"
fi
awk "BEGIN{printf \"ratio deep scan --json/cat throughput: %.2f (target at least 0.9)\n\", $cat_time / $deep_time}"
awk "BEGIN{printf \"ratio deep scan --save-scan/cat throughput: %.2f (target at least 0.9)\n\", $cat_time / $save_time}"
[ "$peers" = 1 ] && awk "BEGIN{printf \"ratio deep scan/foremost time: %.3f (target below 1)\n\", $deep_time / $foremost_time}"
awk "BEGIN{printf \"ratio precise lost-partition scan/cat throughput: %.2f (target at least 0.9)\n\", $cat_time / $precise_time}"
echo "sparse image: $sparse ($(( sparse_bytes >> 30 )) GiB, 1.5 GiB of it planted data)"
echo "cat >/dev/null:                ${sparse_cat_time} s, $(per_gib "$sparse_cat_time" "$sparse_bytes")"
echo "deep-scan --save-scan:         ${sparse_deep_time} s, $(per_gib "$sparse_deep_time" "$sparse_bytes") (2 GiB: $(per_gib "$save_time")), peak ${sparse_deep_memory} KiB"
echo "lost-partitions --precise:     ${sparse_precise_time} s, $(per_gib "$sparse_precise_time" "$sparse_bytes") (2 GiB: $(per_gib "$precise_time")), peak ${sparse_precise_memory} KiB"
awk "BEGIN{printf \"ratio deep scan/cat throughput, 64 GiB: %.2f; precise: %.2f\n\", $sparse_cat_time / $sparse_deep_time, $sparse_cat_time / $sparse_precise_time}"
# What the found collections hold: a map node with its name per found file,
# a set node per directory sector (both about 64 bytes of overhead).
awk "BEGIN{printf \"found collections: about %.1f MiB; peak beside them: %.1f MiB (target below 64)\n\", ($files * 96 + $directories * 48) / 1048576, $deep_memory / 1024 - ($files * 96 + $directories * 48) / 1048576}"
