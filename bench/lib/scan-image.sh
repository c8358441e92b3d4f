# The scanners' benchmark image, shared by the benchmark scripts.

# ensure_scan_image DIR PLANTED: prints the path of a 2 GiB image of random
# bytes holding PLANTED files made by the real tools, made once in DIR.
ensure_scan_image() {
  local dir=$1 planted=$2
  local image=$dir/scan-2g.img
  mkdir -p "$dir"
  local stamp
  stamp=$( (cat tests/fixtures/make-carving-files.sh; echo "$planted") | sha256sum | cut -d' ' -f1)
  if [ ! -f "$image" ] || [ "$(cat "$image.stamp" 2>/dev/null)" != "$stamp" ]; then
    echo "bench: making $image (2 GiB of random bytes with $planted planted files) ..." >&2
    bash tests/fixtures/make-carving-files.sh "$dir/carving" >&2
    [ -f "$dir/carving/planted.tsv" ] || { echo "bench: the carving files could not be made" >&2; exit 1; }
    head -c 2G /dev/urandom >"$image.part"
    # File i starts at a random sector of the i-th of $planted equal slots.
    /usr/bin/python3 - "$image.part" "$dir/carving/files" "$planted" <<'PY'
import os, random, sys
image, folder, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
names = sorted(os.listdir(folder))
size = os.path.getsize(image)
slot = size // count // 512 * 512
rng = random.Random(11)
with open(image, "r+b") as out:
    for i in range(count):
        data = open(os.path.join(folder, names[i % len(names)]), "rb").read()
        padded = data + bytes(-len(data) % 512 + 512)
        room = (slot - len(padded)) // 512
        out.seek(i * slot + rng.randrange(max(room, 1)) * 512)
        out.write(padded)
PY
    mv "$image.part" "$image"
    echo "$stamp" >"$image.stamp"
  fi
  echo "$image"
}

# ensure_sparse_scan_image DIR SOURCE GIB: prints the path of a sparse image
# of GIB GiB (made once in DIR) holding SOURCE's first 512 MiB at its start,
# middle and end with holes between, so the scanners meet planted files all
# along it while it takes little room.
ensure_sparse_scan_image() {
  local dir=$1 source=$2 gib=$3
  local image=$dir/scan-sparse-${gib}g.img
  local stamp
  stamp=$( (cat "$source.stamp"; echo "$gib") | sha256sum | cut -d' ' -f1)
  if [ ! -f "$image" ] || [ "$(cat "$image.stamp" 2>/dev/null)" != "$stamp" ]; then
    echo "bench: making $image (${gib} GiB, sparse) ..." >&2
    rm -f "$image.part"
    truncate -s "${gib}G" "$image.part"
    for at in 0 $(( gib << 9 )) $(( (gib << 10) - 512 )); do  # in MiB
      dd if="$source" of="$image.part" bs=1M count=512 seek="$at" conv=notrunc status=none
    done
    mv "$image.part" "$image"
    echo "$stamp" >"$image.stamp"
  fi
  echo "$image"
}
