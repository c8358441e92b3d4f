#!/usr/bin/env bash
# Imaging a 2 GiB page-cached image into a file: `velmora-cli image --to-file`
# beside `dd bs=1M` and GNU ddrescue on the same source and target folder, in
# one run. Every copy ends with its data on the disk (dd conv=fdatasync,
# ddrescue followed by sync of its output), as velmora-cli's does.
#   bench/imaging-bench.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/setup.sh
ensure_packages "${BUILD_PACKAGES[@]}" gddrescue time coreutils
build build/release -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
runs=${1:-3}
dir=.cache/bench
image=$dir/random-2g.img
cli=build/release/src/velmora-cli
mkdir -p "$dir"
if [ ! -f "$image" ]; then
  echo "bench: making $image (2 GiB of random bytes) ..." >&2
  head -c 2G /dev/urandom >"$image.part"
  mv "$image.part" "$image"
fi
work=$(mktemp -d "$dir/imaging-XXXXXX")
trap 'rm -rf "$work"' EXIT
out=$work/copy.img
bytes=$(stat -c %s "$image")
cat "$image" >/dev/null  # every copy reads from the page cache

# best_of CMD...: the shortest wall time of the runs, in seconds; the copy is
# removed before each run.
best_of() {
  local best="" t
  for _ in $(seq "$runs"); do
    rm -f "$out" "$work/map"
    /usr/bin/time -f %e -o "$work/time" "$@" >/dev/null 2>&1
    t=$(cat "$work/time")
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}

dd_time=$(best_of dd if="$image" of="$out" bs=1M conv=fdatasync)
velmora_time=$(best_of "$cli" --quiet image --image "$image" --to-file "$out")
cmp -s "$image" "$out" || { echo "bench: velmora-cli's copy differs from the source" >&2; exit 1; }
ddrescue_time=$(best_of sh -c 'ddrescue -q "$1" "$2" "$3" && sync "$2"' ddrescue "$image" "$out" "$work/map")
rate() { awk "BEGIN{printf \"%.0f MiB/s\", $bytes / $1 / 1048576}"; }
echo "image: $image ($(( bytes >> 20 )) MiB), copies into $work ($(df --output=fstype "$work" | tail -1)), best of $runs"
echo "dd bs=1M:           ${dd_time} s, $(rate "$dd_time")"
echo "velmora-cli image:  ${velmora_time} s, $(rate "$velmora_time")"
echo "ddrescue:           ${ddrescue_time} s, $(rate "$ddrescue_time")"
awk "BEGIN{printf \"ratio velmora/dd throughput: %.2f (target at least 0.95)\n\", $dd_time / $velmora_time}"
awk "BEGIN{printf \"ratio velmora/ddrescue throughput: %.2f (target at least 1)\n\", $ddrescue_time / $velmora_time}"
