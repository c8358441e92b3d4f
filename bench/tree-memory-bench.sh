#!/usr/bin/env bash
# What the tree of a volume costs per record, in one run: the peak memory of
# velmora-cli ls --recursive less that of an empty volume, divided by the rows
# it lists, and its wall time per row; then tree_memory's in-process figures
# (the heap the built tree keeps and the build's time). Volumes: the wide
# synthetic ones flat_mft_image writes (50,000 and 1,000,000 records in
# folders of 1,000, into a scratch folder; the big one takes 1 GiB there),
# and the 50,000-file NTFS and 100,000-file FAT32 volumes of ntfs-bench.sh
# and fat-expand.sh when those made them in .cache/bench.
#   bench/tree-memory-bench.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/setup.sh
ensure_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev time
build build/release -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_BENCH=ON >/dev/null
runs=${1:-3}
cli=build/release/src/velmora-cli
work=$(mktemp -d)
trap 'rm -rf --one-file-system "$work"' EXIT
build/release/bench/flat_mft_image 0 1000 "$work/empty.img"
build/release/bench/flat_mft_image 50000 1000 "$work/flat-50k.img"
build/release/bench/flat_mft_image 1000000 1000 "$work/flat-1m.img"
images=("$work/flat-50k.img" "$work/flat-1m.img")
for cached in .cache/bench/ntfs-50k.img .cache/bench/fat32-100k.img; do
  if [ -f "$cached" ]; then images+=("$cached"); else echo "bench: no $cached (made by ntfs-bench.sh or fat-expand.sh)" >&2; fi
done

# peak_and_time IMAGE: "KIB SECONDS" of ls --recursive, the least of RUNS runs each.
peak_and_time() {
  local best_kib="" best_s="" kib s
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%M %e" -o "$work/usage" "$cli" --quiet ls --image "$1" --part Partition0 --recursive >/dev/null
    read -r kib s <"$work/usage"
    if [ -z "$best_kib" ] || [ "$kib" -lt "$best_kib" ]; then best_kib=$kib; fi
    if [ -z "$best_s" ] || awk "BEGIN{exit !($s < $best_s)}"; then best_s=$s; fi
  done
  echo "$best_kib $best_s"
}

read -r empty_kib _ < <(peak_and_time "$work/empty.img")
echo "empty volume: peak $(( empty_kib >> 10 )) MiB; least of $runs runs"
for image in "${images[@]}"; do
  cat "$image" >/dev/null  # everything reads from the page cache
  rows=$(( $("$cli" --quiet ls --image "$image" --part Partition0 --recursive | wc -l) - 1 ))
  read -r kib s < <(peak_and_time "$image")
  awk -v name="$(basename "$image")" -v rows="$rows" -v kib="$kib" -v empty="$empty_kib" -v s="$s" 'BEGIN {
    printf "%-16s %8d rows  ls --recursive: %4.0f B/record over the empty volume, %.2f s, %.2f us/record\n",
      name, rows, (kib - empty) * 1024 / rows, s, s * 1e6 / rows }'
  echo "                 in-process: $(build/release/bench/tree_memory "$image" Partition0)"
done
