#!/usr/bin/env bash
# Expanding a FAT32 volume of 100,000 files in nested folders: `velmora-cli ls
# --recursive`, as text and as JSON, beside The Sleuth Kit's `fls -r -p` on
# the same cached image, in one run. The image is made once with mkfs.fat and
# mtools and kept.
#   bench/fat-expand.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/setup.sh
ensure_packages "${BUILD_PACKAGES[@]}" dosfstools mtools sleuthkit python3 time
build build/release -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
export PATH="$PATH:/usr/sbin:/sbin" MTOOLS_SKIP_CHECK=1
runs=${1:-5}
dir=.cache/bench
image=$dir/fat32-100k.img
mkdir -p "$dir"

if [ ! -f "$image" ]; then
  echo "bench: making $image (100 folders, each with 500 files and a sub-folder of 500) ..." >&2
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  python3 - "$work/tree" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(1, 101):
    for f in range(1, 1001):
        folder = os.path.join(root, f"dir{d}", "sub" if f % 2 else "")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"file number {f}.txt"), "w") as out:
            out.write("x" * (f % 700))
PY
  truncate -s 1G "$work/img"
  mkfs.fat -F 32 "$work/img" >/dev/null
  mcopy -s -i "$work/img" "$work/tree" ::tree
  mv "$work/img" "$image"
fi

cat "$image" >/dev/null  # both read from the page cache

# best_of CMD...: the shortest wall time of the runs, in seconds.
best_of() {
  local best="" t out
  out=$(mktemp)
  for _ in $(seq "$runs"); do
    /usr/bin/time -f %e -o "$out" "$@" >/dev/null 2>&1
    t=$(cat "$out")
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  rm -f "$out"
  echo "$best"
}

velmora_ls=(build/release/src/velmora-cli --quiet ls --image "$image" --part Partition0 --recursive)
velmora_json=(build/release/src/velmora-cli --quiet --json ls --image "$image" --part Partition0 --recursive)
fls_time=$(best_of fls -r -p "$image")
velmora_time=$(best_of "${velmora_ls[@]}")
json_time=$(best_of "${velmora_json[@]}")
entries=$("${velmora_json[@]}" 2>/dev/null | grep -c '"path"')
files=$(fls -r -p "$image" | wc -l)
echo "entries listed by fls:         $files"
echo "entries listed by velmora-cli: $entries"
echo "fls -r -p:                  ${fls_time} s"
echo "velmora-cli ls -r:          ${velmora_time} s"
echo "velmora-cli --json ls -r:   ${json_time} s"
awk "BEGIN{printf \"ratio velmora/fls: text %.2f, JSON %.2f (target below 0.5)\\n\", $velmora_time / $fls_time, $json_time / $fls_time}"
