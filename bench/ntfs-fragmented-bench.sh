#!/usr/bin/env bash
# An NTFS volume of 5,000 heavily fragmented files, as an old full volume
# holds them, in one run: velmora-cli ls --recursive beside The Sleuth Kit's
# fls -r -p, and velmora-cli recover of every file beside tsk_recover -e.
# Its free space was cut into single clusters first (filled with one-cluster
# files, every other one deleted), then 4,800 files of 64 KiB (16 runs each)
# and 200 of 1 MiB were written into it, the big ones in turn, so that their
# runs overflow their records and continue in extension records named by an
# attribute list. The image is made once with mkntfs and ntfs-3g (root and
# /dev/fuse) and kept in .cache/bench.
#   bench/ntfs-fragmented-bench.sh [RUNS]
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
image=$dir/ntfs-fragmented-5k.img
cli=build/release/src/velmora-cli
mkdir -p "$dir"
work=""
trap '[ -z "$work" ] || rm -rf --one-file-system "$work"' EXIT

# write_fragmented ROOT
write_fragmented() {
  python3 - "$1" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(5000)
cluster = 4096
comb = os.path.join(root, "comb")
os.mkdir(comb)
filled = []
block = rng.randbytes(cluster)
try:
    while True:
        folder = os.path.join(comb, f"{len(filled) // 5000:03}")
        if len(filled) % 5000 == 0:
            os.mkdir(folder)
        path = os.path.join(folder, f"{len(filled):06}")
        with open(path, "wb") as out:
            out.write(block)
        filled.append(path)
except OSError:
    pass
for path in filled[::2]:
    os.remove(path)
print(f"bench: {len(filled) // 2} single free clusters", file=sys.stderr)
data = rng.randbytes(4 << 20)
small = os.path.join(root, "small")
os.mkdir(small)
for i in range(4800):
    with open(os.path.join(small, f"{i:04}.bin"), "wb") as out:
        start = (i * 4099) % (len(data) - (64 << 10))
        out.write(data[start:start + (64 << 10)])
big = os.path.join(root, "big")
os.mkdir(big)
# The big files grow in turn, 64 KiB at a time.
names = [os.path.join(big, f"{i:03}.bin") for i in range(200)]
for step in range(16):
    for i, name in enumerate(names):
        with open(name, "ab") as out:
            start = (i * 8191 + step * 65536) % (len(data) - 65536)
            out.write(data[start:start + 65536])
            out.flush()
            os.fsync(out.fileno())
print("bench: wrote 4,800 files of 64 KiB and 200 of 1 MiB", file=sys.stderr)
PY
}

ensure_ntfs_image "$image" 1600M Fragmented write_fragmented
cat "$image" >/dev/null  # everything reads from the page cache

echo "image: $image ($(( $(stat -c %s "$image") >> 20 )) MiB), best of $RUNS runs"
echo "big files listed by fls: $(fls -r -p "$image" | grep -c '^r/r .*big/')"
fls_time=$(best_of fls -r -p "$image")
ls_time=$(best_of "$cli" --quiet ls --image "$image" --part Partition0 --recursive)
echo "entries: fls $(fls -r -p "$image" | wc -l), velmora-cli $("$cli" --quiet ls --image "$image" --part Partition0 --recursive | tail -n +2 | wc -l)"
echo "fls -r -p:               ${fls_time} s"
echo "velmora-cli ls -r:       ${ls_time} s"
echo "ratio velmora/fls:       $(ratio "$ls_time" "$fls_time") (target at most 1)"

work=$(cd "$(mktemp -d "${BENCH_OUT:-$dir}/ntfs-fragmented-XXXXXX")" && pwd)
# Deleted fill files whose cluster a later file took are saved and named
# incomplete, which makes the exit status 1: the run counts when none failed.
recover=(bash -c '"$1" --json --quiet recover --image "$2" --part Partition0 --out "$3/out" >"$3/summary.json" ||
  python3 -c "import json, sys; sys.exit(json.load(open(sys.argv[1]))[\"failed\"] != 0)" "$3/summary.json"' \
  recover "$cli" "$image" "$work")
recover_time=$(best_into "$work/out" "${recover[@]}") || {
  echo "velmora-cli recover failed: $(tail -1 "$work/out.error")"
  exit 1
}
tsk_time=$(best_into "$work/tsk" tsk_recover -e "$image" "$work/tsk")
python3 - "$work/summary.json" <<'PY'
import json, sys
s = json.load(open(sys.argv[1]))
live = [p for p in s["incompleteFiles"] if "/comb/" not in p["path"]]
print(f"velmora-cli saved {s['files']} files whole, {s['incomplete']} incomplete (deleted fill files whose cluster"
      f" a later file took), {s['failed']} failed; incomplete outside the fill: {len(live)}")
PY
echo "tsk_recover saved $(find "$work/tsk" -type f | wc -l) files"
# The fragmented files come back the same from both.
differ=0
for f in "$work"/out/*/big/*.bin "$work"/out/*/small/*.bin; do
  rel=${f#"$work"/out/*/}
  cmp -s "$f" "$work/tsk/$rel" || { differ=$((differ + 1)); [ "$differ" -le 3 ] && echo "differs from tsk_recover: $rel"; }
done
echo "fragmented files that differ from tsk_recover's: $differ of 5000"
echo "velmora-cli recover:     ${recover_time} s"
echo "tsk_recover -e:          ${tsk_time} s"
echo "ratio velmora/tsk:       $(ratio "$recover_time" "$tsk_time") (target at most 1)"
