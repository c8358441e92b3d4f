#!/usr/bin/env bash
# Carving beside the open carvers on the volumes of
# tests/fixtures/make-carving-volumes.sh (the carving files written onto
# ext4 and exFAT so that their blocks interleave, then deleted): velmora-cli
# deep-scan --save-scan and recover --load-scan, photorec and foremost, each
# on every volume, with how many of the written files each gives back byte
# for byte and the time it took (all three write what they find).
#   bench/carving-peers-bench.sh [RUNS]
# A saved file counts exact when its bytes equal a written file's; each
# written file counts once. "whole" counts the written files in one piece
# that start outside every other file's span: what a carver that reads each
# find from its first block on can give back. Times are the best of RUNS
# (3 unless given), wall clock, the volumes in the page cache. The files and
# volumes are made once in .cache/bench/carving-peers and again when their
# scripts change; the kernel-written volume only where loop mounts work.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/setup.sh
source bench/lib/timing.sh
# The peers, and the tools that make the carving files.
ensure_packages "${BUILD_PACKAGES[@]}" "${TOOL_PACKAGES[@]}" python3-pil lame ffmpeg libimage-exiftool-perl p7zip-full \
  flac libheif-examples testdisk foremost time
build build/release -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
export PATH="$PATH:/usr/sbin:/sbin"
RUNS=${1:-3}
dir=.cache/bench/carving-peers
cli=$PWD/build/release/src/velmora-cli
volumes=$dir/carving-volumes
mkdir -p "$dir"

stamp=$(cat tests/fixtures/make-carving-files.sh tests/fixtures/make-carving-volumes.sh | sha256sum | cut -d' ' -f1)
if [ ! -f "$volumes/manifest.tsv" ] || [ "$(cat "$dir/stamp" 2>/dev/null)" != "$stamp" ]; then
  echo "bench: making the carving files and volumes in $dir ..." >&2
  bash tests/fixtures/make-carving-files.sh "$dir/carving" >&2
  bash tests/fixtures/make-carving-volumes.sh "$volumes" >&2
  [ -s "$volumes/manifest.tsv" ] || { echo "bench: no carving volumes: $(cat "$volumes/SKIPPED" 2>/dev/null)" >&2; exit 1; }
  echo "$stamp" >"$dir/stamp"
fi
work=$(mktemp -d "$dir/run-XXXXXX")
work=$(realpath "$work")
trap 'rm -rf "$work"' EXIT

# exact VOLUME FOLDER: how many of the volume's written files lie byte for
# byte somewhere below FOLDER.
exact() {
  python3 - "$volumes/manifest.tsv" "$1" "$2" <<'PY'
import hashlib, os, sys
manifest, volume, folder = sys.argv[1:]
written = {row[3] for row in (line.rstrip('\n').split('\t') for line in open(manifest)) if row[0] == volume}
found = set()
for root, _, names in os.walk(folder):
    for name in names:
        with open(os.path.join(root, name), 'rb') as f:
            found.add(hashlib.sha256(f.read()).hexdigest())
print(len(written & found))
PY
}
# written VOLUME, whole VOLUME: how many files were written; how many of them
# in one piece outside every other's span.
written() { awk -F'\t' -v v="$1" '$1 == v' "$volumes/manifest.tsv" | wc -l; }
whole() { awk -F'\t' -v v="$1" '$1 == v && $5 == 1 && $6 == "-" && $8 != "sparse"' "$volumes/manifest.tsv" | wc -l; }

# Run by /usr/bin/time, so as programs: IMAGE OUT each.
velmora=('sh' '-c' 'mkdir -p "$2" && "$0" --quiet deep-scan --image "$1" --save-scan "$2/scan" &&
  "$0" --quiet recover --image "$1" --load-scan "$2/scan" --out "$2/files"' "$cli")
# photorec writes its log into the folder it runs in.
photorec=('sh' '-c' 'mkdir -p "$1" && cd "$1" && photorec /log /d "$1/recup" /cmd "$0" \
  partition_none,fileopt,everything,enable,search')

printf '%-12s %8s %6s %8s %9s %9s %10s %11s %11s\n' volume written whole velmora photorec foremost "velmora s" "photorec s" \
  "foremost s"
for volume in $(cut -f1 "$volumes/manifest.tsv" | uniq); do
  image=$(realpath "$volumes/$volume.img")
  cat "$image" >/dev/null
  velmora_time=$(best_into "$work/velmora" "${velmora[@]}" "$image" "$work/velmora")
  photorec_time=$(best_into "$work/photorec" "${photorec[@]}" "$image" "$work/photorec")
  foremost_time=$(best_into "$work/foremost" foremost -Q -i "$image" -o "$work/foremost")
  printf '%-12s %8s %6s %8s %9s %9s %10s %11s %11s\n' "$volume" "$(written "$volume")" \
    "$(whole "$volume")" "$(exact "$volume" "$work/velmora")" "$(exact "$volume" "$work/photorec")" \
    "$(exact "$volume" "$work/foremost")" "$velmora_time" "$photorec_time" "$foremost_time"
done
