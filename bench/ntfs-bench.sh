#!/usr/bin/env bash
# An NTFS volume of 2 GiB holding 50,000 files in nested folders (about
# 1.35 GiB of data: most files small, some of several MiB; 500 of them
# deleted), in one run:
#   expand    velmora-cli ls --recursive, as text and as JSON, beside The
#             Sleuth Kit's fls -r -p, and the peak memory of velmora-cli doing it
#   recovery  velmora-cli recover of every live and deleted file beside
#             The Sleuth Kit's tsk_recover -e, cp -r of the saved tree on the
#             same file system, and cat reading the page-cached image
# The image is made once with mkntfs and ntfs-3g (root and /dev/fuse) and
# kept in .cache/bench; the recovered files go beside it, or into BENCH_OUT.
#   bench/ntfs-bench.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/setup.sh
source scripts/lib/volumes.sh
source bench/lib/timing.sh
source bench/lib/ntfs-image.sh
ensure_packages "${BUILD_PACKAGES[@]}" ntfs-3g attr sleuthkit python3 time
build build/release -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
export PATH="$PATH:/usr/sbin:/sbin"
RUNS=${1:-5}
dir=.cache/bench
image=$dir/ntfs-50k.img
cli=build/release/src/velmora-cli
mkdir -p "$dir"
work=""
trap '[ -z "$work" ] || rm -rf --one-file-system "$work"' EXIT

# write_tree ROOT: 20 folders, each with 10 sub-folders of 5 more; the files
# are dealt out over all 1,220 of them. Sizes are fixed, contents random.
write_tree() {
  python3 - "$1" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(50000)
folders = []
for a in range(20):
    folders.append(f"dir {a:02}")
    for b in range(10):
        folders.append(f"dir {a:02}/sub {b:02}")
        folders.extend(f"dir {a:02}/sub {b:02}/leaf {c}" for c in range(5))
for folder in folders:
    os.makedirs(os.path.join(root, folder))
KiB, MiB = 1 << 10, 1 << 20
sizes = ([rng.randint(0, 4 * KiB) for _ in range(40000)]
         + [rng.randint(4 * KiB, 64 * KiB) for _ in range(9000)]
         + [rng.randint(64 * KiB, MiB) for _ in range(880)]
         + [rng.randint(2 * MiB, 8 * MiB) for _ in range(120)])
rng.shuffle(sizes)
data = rng.randbytes(16 * MiB)
paths = []
for i, size in enumerate(sizes):
    path = os.path.join(root, folders[i % len(folders)], f"file {i:05}.bin")
    start = (i * 4099) % (len(data) - size)
    with open(path, "wb") as out:
        out.write(data[start:start + size])
    paths.append(path)
for path in paths[::100]:
    os.remove(path)
print(f"bench: wrote {len(sizes)} files, {sum(sizes) / 2**30:.2f} GiB, deleted {len(paths[::100])}",
      file=sys.stderr)
PY
}

ensure_ntfs_image "$image" 2G Bench50k write_tree
cat "$image" >/dev/null  # everything reads from the page cache
image_bytes=$(stat -c %s "$image")

velmora_ls=("$cli" --quiet ls --image "$image" --part Partition0 --recursive)
velmora_json=("$cli" --json --quiet ls --image "$image" --part Partition0 --recursive)
velmora=1
if ! error=$("${velmora_json[@]}" 2>&1 >/dev/null); then
  velmora=0
  echo "velmora-cli cannot list this volume, so its parts are left out: ${error##*$'\n'}"
fi

echo "image: $image ($(( image_bytes >> 20 )) MiB), best of $RUNS runs"
echo "entries listed by fls:         $(fls -r -p "$image" | wc -l)"
fls_time=$(best_of fls -r -p "$image")
echo "fls -r -p:               ${fls_time} s"
if [ "$velmora" = 1 ]; then
  echo "entries listed by velmora-cli: $("${velmora_json[@]}" 2>/dev/null | grep -c '"path"')"
  velmora_time=$(best_of "${velmora_ls[@]}")
  json_time=$(best_of "${velmora_json[@]}")
  echo "velmora-cli ls -r:       ${velmora_time} s"
  echo "velmora-cli --json ls -r: ${json_time} s"
  echo "ratio velmora/fls:       text $(ratio "$velmora_time" "$fls_time"), JSON $(ratio "$json_time" "$fls_time") (target below 0.5)"
  /usr/bin/time -f %M -o "$dir/ntfs-rss" "${velmora_json[@]}" >/dev/null 2>&1
  echo "velmora-cli ls -r peak memory: $(( $(cat "$dir/ntfs-rss") >> 10 )) MiB (target below 200)"
  rm -f "$dir/ntfs-rss"
fi

cat_time=$(best_of cat "$image")
cat_rate=$(ratio "$image_bytes" "$cat_time")
echo "cat (page-cached):       ${cat_time} s, $(ratio "$cat_rate" $(( 1 << 20 ))) MiB/s"
if [ "$velmora" = 1 ]; then
  work=$(cd "$(mktemp -d "${BENCH_OUT:-$dir}/ntfs-recover-XXXXXX")" && pwd)
  echo "recovering into $work ($(df --output=fstype "$work" | tail -1) on $(df --output=source "$work" | tail -1))"
  # Both save the live and the deleted files of the whole volume.
  if recover_time=$(best_into "$work/out" "$cli" --quiet recover --image "$image" --part Partition0 \
      --out "$work/out"); then
    saved=$(du -sb "$work/out" | cut -f1)
    saved_files=$(find "$work/out" -type f | wc -l)
    tsk_time=$(best_into "$work/tsk" tsk_recover -e "$image" "$work/tsk")
    tsk_files=$(find "$work/tsk" -type f | wc -l)
    # The same files made again by cp from the page cache: what creating
    # them costs on this file system, whatever reads their data.
    cp_time=$(best_into "$work/copy" cp -r "$work/out" "$work/copy")
    recover_rate=$(ratio "$saved" "$recover_time")
    cp_rate=$(ratio "$saved" "$cp_time")
    echo "velmora-cli recover:     ${recover_time} s, $saved_files live and deleted files," \
      "$(( saved >> 20 )) MiB, $(ratio "$recover_rate" $(( 1 << 20 ))) MiB/s"
    echo "tsk_recover -e:          ${tsk_time} s, $tsk_files live and deleted files"
    echo "cp -r of the saved tree: ${cp_time} s, $(ratio "$cp_rate" $(( 1 << 20 ))) MiB/s"
    echo "ratio velmora/cat:       $(ratio "$recover_rate" "$cat_rate") (throughput; for scale only: making files costs more than reading them)"
    echo "ratio velmora/tsk:       $(ratio "$recover_time" "$tsk_time") (time, target at most 0.9)"
    echo "ratio velmora/cp -r:     $(ratio "$recover_rate" "$cp_rate") (throughput, target at least 0.9)"
  else
    echo "velmora-cli recover failed: $(tail -1 "$work/out.error")"
  fi
  rm -rf "$work/out" "$work/tsk" "$work/copy"
fi
