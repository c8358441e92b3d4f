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
