#!/usr/bin/env bash
# Makes the seed corpus of every fuzz target: images made by the real tools
# where they can make the structure, the seed writer's inputs for the rest,
# and scan result files velmora-cli saved.
#   make-seeds.sh OUTDIR
# Writes, after emptying OUTDIR, OUTDIR/<target>/<seed> for each target of
# fuzz/CMakeLists.txt. Disk targets get images packed by pack-image.py.
# Environment: VELMORA_SEED_WRITER, the velmora_fuzz_seed_writer program, and
# VELMORA_CLI, velmora-cli; without one its seeds are skipped. A missing tool
# skips the seeds it makes, never the run.
set -euo pipefail

out=${1:?usage: make-seeds.sh OUTDIR}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../scripts/lib/volumes.sh"
export PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"
python=python3

rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmora-seeds-XXXXXX")
trap 'rm -rf --one-file-system "$scratch"' EXIT

say() { echo "make-seeds: $*"; }
# have WHAT TOOL...: fails, saying what is skipped, when a tool is missing.
have() {
  local what=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || { say "$what skipped: $tool is missing"; return 1; }
  done
}
# quietly COMMAND...: its words show only when it fails.
quietly() { "$@" >"$scratch/log" 2>&1 || { cat "$scratch/log" >&2; return 1; }; }
# pack TARGET NAME IMAGE [pack-image.py options]
pack() {
  local target=$1 name=$2 image=$3
  shift 3
  mkdir -p "$out/$target"
  "$python" "$here/pack-image.py" "$image" "$out/$target/$name" "$@"
}
new_image() { rm -f "$2"; truncate -s $(( $1 * 512 )) "$2"; }  # SECTORS FILE
zero_sector() { dd if=/dev/zero of="$1" bs=512 seek="$2" count=1 conv=notrunc status=none; }  # DISK SECTOR
zero_slots() { dd if=/dev/zero of="$1" bs=1 seek=446 count=64 conv=notrunc status=none; }  # DISK
# fat_at DISK START SECTORS BITS LABEL: a FAT volume formatted in place.
fat_at() {
  quietly mkfs.fat --invariant -F "$4" -s 1 -h "$2" --offset "$2" -n "$5" "$1" $(( $3 / 2 ))
}
# ntfs_at DISK START SECTORS LABEL: an NTFS volume made apart, then placed.
ntfs_at() {
  quietly mkfs_ntfs "$scratch/ntfs-part" "$3" "$2" "$4"
  place "$scratch/ntfs-part" "$1" "$2"
  rm -f "$scratch/ntfs-part"
}

# --- the seed writer's inputs ----------------------------------------------------

writer_seeds() {
  [ -n "${VELMORA_SEED_WRITER:-}" ] || { say "seed writer inputs skipped: VELMORA_SEED_WRITER is unset"; return; }
  "$VELMORA_SEED_WRITER" "$scratch/writer"
  local file target name
  for file in "$scratch"/writer/*/*; do
    target=$(basename "$(dirname "$file")")
    name=$(basename "$file")
    case $name in
      *.img) pack "$target" "${name%.img}" "$file" ;;
      *) mkdir -p "$out/$target" && cp "$file" "$out/$target/$name" ;;
    esac
  done
  rm -rf "$scratch/writer"
}

# --- partition tables ------------------------------------------------------------

partition_seeds() {
  local disk=$scratch/disk.img
  if have "MBR seeds" sfdisk mkfs.fat mkntfs; then
    new_image 32768 "$disk"
    quietly sfdisk "$disk" <<'TABLE'
label: dos
unit: sectors

start=63, size=8129, type=6
start=8192, size=24576, type=f
start=8255, size=8129, type=6
start=16447, size=8129, type=7
start=24639, size=8129, type=83
TABLE
    fat_at "$disk" 63 8129 16 PRIMARY
    fat_at "$disk" 8255 8129 16 LOGICAL1
    ntfs_at "$disk" 16447 8128 Logical2
    pack partition_tables sfdisk-logicals "$disk" --drop-filled
    cp "$disk" "$scratch/mbr-logicals.img"
  fi
  if have "GPT seeds" sgdisk mkfs.fat; then
    new_image 32768 "$disk"
    quietly sgdisk -n 1:2048:+4M -t 1:ef00 -c 1:efi -n 2:0:+4M -t 2:0700 -c 2:data \
      -n 3:0:+1M -t 3:8300 -c 3:linux -n 4:0:0 -t 4:af00 -c 4:mac "$disk"
    fat_at "$disk" 2048 8192 16 EFI
    fat_at "$disk" 10240 8192 16 DATA
    pack partition_tables sgdisk-gpt "$disk"
  fi
  # A table in 4096-byte sectors, as a 4Kn drive has it: partitioned on a
  # loop device of that sector size.
  if [ "$(id -u)" -eq 0 ] && have "4Kn GPT seeds" losetup sgdisk; then
    new_image 65536 "$disk"
    local loop made=0
    loop=$(losetup --sector-size 4096 --find --show "$disk")
    quietly sgdisk -n 1:256:+16M -t 1:0700 -n 2:0:0 -t 2:8300 "$loop" && made=1
    losetup --detach "$loop"
    [ "$made" -eq 0 ] || pack partition_tables sgdisk-gpt-4k "$disk"
  fi
}

# --- FAT volumes -----------------------------------------------------------------

# fat_files VOLUME: a folder tree, long names and a deleted file.
fat_files() {
  local volume=$1 name
  printf 'short\n' >"$scratch/a.txt"
  seq 1 400 >"$scratch/numbers.txt"
  head -c 9000 /dev/urandom >"$scratch/random.bin"
  quietly mmd -i "$volume" ::/docs ::/docs/drafts "::/A folder with a long name"
  quietly mcopy -i "$volume" "$scratch/a.txt" ::/README.TXT
  quietly mcopy -i "$volume" "$scratch/numbers.txt" "::/docs/numbers with a long name.txt"
  quietly mcopy -i "$volume" "$scratch/random.bin" ::/docs/drafts/random.bin
  for name in one two three; do quietly mcopy -i "$volume" "$scratch/a.txt" "::/A folder with a long name/$name.txt"; done
  quietly mcopy -i "$volume" "$scratch/numbers.txt" ::/docs/gone.txt
  quietly mdel -i "$volume" ::/docs/gone.txt
}

fat_seeds() {
  have "FAT seeds" mkfs.fat mmd mcopy mdel || return 0
  local volume=$scratch/fat.img
  new_image 16384 "$volume"
  quietly mkfs.fat --invariant -F 16 -s 1 -n SEED16 "$volume"
  fat_files "$volume"
  pack fat_volume mkfs-fat16 "$volume"
  cp "$volume" "$scratch/fat16.img"

  new_image 69984 "$volume"
  quietly mkfs.fat --invariant -F 32 -s 1 -n SEED32 "$volume"
  fat_files "$volume"
  pack fat_volume mkfs-fat32 "$volume"

  # Formatted again over the old files: what format recovery reads.
  cp "$scratch/fat16.img" "$volume"
  quietly mkfs.fat --invariant -F 16 -s 1 -n NEWER "$volume"
  pack format_scan fat16-formatted "$volume"
  cp "$scratch/fat16.img" "$volume"
  quietly mkfs.fat --invariant -F 16 -s 2 -n OTHERSIZE "$volume"
  pack format_scan fat16-formatted-other-clusters "$volume"
  # FAT32 needs 65525 clusters, more than the target's disk holds: the
  # folders lie near the start, so the first 8 MiB keep them.
  new_image 69984 "$volume"
  quietly mkfs.fat --invariant -F 32 -s 1 -n OLD32 "$volume"
  fat_files "$volume"
  quietly mkfs.fat --invariant -F 32 -s 1 -n NEW32 "$volume"
  pack format_scan fat32-formatted "$volume" --count 16384

  # Laid out in 4096-byte sectors; FAT32 then needs 272 MiB, of which the
  # first 8 MiB hold the folders.
  new_image 49152 "$volume"
  quietly mkfs.fat --invariant -F 16 -S 4096 -s 1 -n SEED16K "$volume"
  fat_files "$volume"
  pack fat_volume mkfs-fat16-4096 "$volume"
  quietly mkfs.fat --invariant -F 16 -S 4096 -s 1 -n NEWER4K "$volume"
  pack format_scan fat16-4096-formatted "$volume"
  new_image 557056 "$volume"
  quietly mkfs.fat --invariant -F 32 -S 4096 -s 1 -n SEED32K "$volume"
  fat_files "$volume"
  pack fat_volume mkfs-fat32-4096 "$volume" --count 16384
}

# --- NTFS volumes ----------------------------------------------------------------

# A folder tree with a compressed folder, then a deletion, on a mounted volume.
ntfs_tree() {
  local mnt=$1
  mkdir -p "$mnt/docs/drafts" "$mnt/Compressed"
  seq 1 100 >"$mnt/readme.txt"
  seq 1 3000 >"$mnt/docs/numbers.txt"
  head -c 6000 /dev/urandom >"$mnt/docs/drafts/random.bin"
  printf 'gone\n' >"$mnt/docs/gone.txt"
  ntfs_compress_folder "$mnt/Compressed"
  seq -f 'compressed line %g' 2000 >"$mnt/Compressed/text.txt"
  setfattr -n user.author -v "seed" "$mnt/readme.txt"
  rm "$mnt/docs/gone.txt"
}

# ntfs_volume FILE SECTORS LABEL [SECTOR_BYTES]: a volume with a few files
# on it, of 512-byte sectors or those given (4096: 4096-byte MFT records).
ntfs_volume() {
  if [ "${4:-512}" = 512 ]; then
    quietly mkfs_ntfs "$1" "$2" 0 "$3"
  else
    truncate -s $(( $2 * 512 )) "$1"
    quietly mkntfs -q -Q -F -s "$4" -p 0 -H 255 -S 63 -L "$3" "$1"
  fi
  if ! ntfs_mount_unavailable >/dev/null; then
    mkdir -p "$scratch/mnt"
    quietly with_ntfs_mounted "$1" "$scratch/mnt" ntfs_tree "$scratch/mnt" && return 0
  fi
  command -v ntfscp >/dev/null 2>&1 || return 0
  seq 1 100 >"$scratch/readme.txt"
  seq 1 3000 >"$scratch/numbers.txt"
  quietly ntfscp -f "$1" "$scratch/readme.txt" readme.txt
  quietly ntfscp -f "$1" "$scratch/numbers.txt" numbers.txt
}

ntfs_seeds() {
  have "NTFS seeds" mkntfs || return 0
  local volume=$scratch/ntfs.img
  ntfs_volume "$volume" 16384 SeedNtfs
  pack ntfs_volume mkntfs-files "$volume" --drop-filled
  ntfs_records "$volume" mkntfs-record
  cp "$volume" "$scratch/ntfs16.img"
  ntfs_volume "$volume" 16384 SeedNtfs4k 4096
  pack ntfs_volume mkntfs-4k-files "$volume" --drop-filled
  ntfs_records "$volume" mkntfs-4k-record
}

# ntfs_records VOLUME NAME: a few of the volume's MFT records, as stored, at
# the size its boot sector gives them.
ntfs_records() {
  "$python" - "$1" "$out/mft_record" "$2" <<'PY'
import os, struct, sys
volume, folder, name = sys.argv[1:4]
with open(volume, "rb") as f:
    boot = f.read(512)
    sector, cluster_sectors, mft = struct.unpack_from("<HB", boot, 11) + struct.unpack_from("<Q", boot, 48)
    stored = struct.unpack_from("<b", boot, 64)[0]
    size = 1 << -stored if stored < 0 else stored * cluster_sectors * sector
    os.makedirs(folder, exist_ok=True)
    for number in (0, 3, 5, 6, 64, 65, 66, 67, 68, 69):
        f.seek(mft * cluster_sectors * sector + number * size)
        record = f.read(size)
        if record[:4] == b"FILE":
            open(f"{folder}/{name}-{number}", "wb").write(record)
PY
}

# --- deep scan and lost partitions -----------------------------------------------

scan_seeds() {
  have "scan seeds" sfdisk mkfs.fat mkntfs || return 0
  local disk=$scratch/scan.img
  # 4 MiB: a FAT16 and an NTFS volume whose table entries are gone.
  new_image 8192 "$disk"
  quietly sfdisk "$disk" <<'TABLE'
label: dos
unit: sectors

start=63, size=4289, type=6
start=4352, size=3840, type=7
TABLE
  fat_at "$disk" 63 4289 16 SCAN16
  ntfs_at "$disk" 4352 3839 ScanNtfs
  mcopy -i "$disk@@$(( 63 * 512 ))" "$scratch/numbers.txt" ::/NUMBERS.TXT 2>/dev/null || true
  zero_slots "$disk"
  pack deep_scan lost-fat-ntfs "$disk" --drop-filled
  cp "$disk" "$scratch/deep.img"
  pack lost_partitions small-precise "$disk" --drop-filled
  # The FAT16 volume without its boot sector, to be rebuilt.
  zero_sector "$disk" 63
  pack deep_scan fat-boot-sector-lost "$disk" --drop-filled

  if [ -f "$scratch/fat16.img" ]; then
    pack deep_scan fat16-volume "$scratch/fat16.img" --count 8192
  fi

  # Cylinder-aligned volumes, primary and logical, on a 96 MiB disk with the
  # MBR slots and EBRs zeroed; only the quick search runs on it.
  local cylinder=16065
  new_image $(( 12 * cylinder )) "$disk"
  quietly sfdisk "$disk" <<TABLE
label: dos
unit: sectors

start=63, size=8192, type=6
start=$cylinder, size=$(( 11 * cylinder )), type=5
start=$(( cylinder + 63 )), size=8192, type=7
start=$(( 3 * cylinder + 63 )), size=69984, type=c
TABLE
  fat_at "$disk" 63 8192 16 LOST16
  ntfs_at "$disk" $(( cylinder + 63 )) 8191 LostNtfs
  fat_at "$disk" $(( 3 * cylinder + 63 )) 69984 32 LOST32
  zero_sector "$disk" "$cylinder"
  zero_sector "$disk" $(( 3 * cylinder ))
  zero_slots "$disk"
  pack lost_partitions cylinders "$disk" --drop-filled
  if [ -f "$scratch/mbr-logicals.img" ]; then
    cp "$scratch/mbr-logicals.img" "$disk"
    zero_slots "$disk"
    pack lost_partitions logicals-lost "$disk" --drop-filled
  fi
}

# --- carving ---------------------------------------------------------------------

carving_seeds() {
  local files=$scratch/carve
  mkdir -p "$files"
  if /usr/bin/python3 -c 'import PIL' 2>/dev/null; then
    /usr/bin/python3 - "$files" <<'PY'
import io, struct, sys, zipfile
from PIL import Image
files = sys.argv[1]
img = Image.new("RGB", (48, 32))
img.putdata([(x * 5, y * 8, (x + y) % 256) for y in range(32) for x in range(48)])
img.save(f"{files}/photo.jpg", quality=80)
img.save(f"{files}/scan.pdf")
# Exif first, with a thumbnail whose end marker lies inside the segment.
thumb = io.BytesIO()
img.resize((16, 12)).save(thumb, "JPEG", quality=60)
thumb = thumb.getvalue()
ifd0 = struct.pack("<H", 1) + struct.pack("<HHII", 0x0112, 3, 1, 1) + struct.pack("<I", 26)
ifd1 = struct.pack("<H", 2) + struct.pack("<HHII", 0x0201, 4, 1, 8 + 18 + 30) \
    + struct.pack("<HHII", 0x0202, 4, 1, len(thumb)) + struct.pack("<I", 0)
tiff = b"II*\0" + struct.pack("<I", 8) + ifd0 + ifd1 + thumb
main = open(f"{files}/photo.jpg", "rb").read()
app0_end = 4 + struct.unpack(">H", main[4:6])[0]
app1 = b"\xff\xe1" + struct.pack(">H", 2 + 6 + len(tiff)) + b"Exif\0\0" + tiff
open(f"{files}/photo-exif.jpg", "wb").write(main[:2] + app1 + main[app0_end:])
for name, folder, part in (("report.docx", "word", "document.xml"), ("sheet.xlsx", "xl", "workbook.xml"),
                           ("slides.pptx", "ppt", "presentation.xml")):
    with zipfile.ZipFile(f"{files}/{name}", "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", "<Types/>")
        z.writestr("_rels/.rels", f'<Relationships><Relationship Target="{folder}/{part}"/></Relationships>')
        z.writestr(f"{folder}/{part}", "<document>" + "seed " * 200 + "</document>")
PY
  else
    say "image, PDF and Office seeds skipped: python3-pil is missing"
  fi
  if have "ZIP seed" zip; then
    seq 1 500 >"$scratch/numbers.txt"
    (cd "$scratch" && quietly zip -q -X "$files/archive.zip" numbers.txt)
  fi
  if have "MP3 seeds" ffmpeg lame; then
    quietly ffmpeg -nostdin -f lavfi -i sine=frequency=440:duration=0.5 "$scratch/tone.wav"
    quietly lame --quiet -b 32 --id3v2-only --tt "Seed tone" "$scratch/tone.wav" "$files/tone-id3v2.mp3"
    quietly lame --quiet -b 32 --id3v1-only --tt "Seed tone" "$scratch/tone.wav" "$files/tone-id3v1.mp3"
  fi
  if have "video seeds" ffmpeg; then
    local format
    video() {  # video OUTPUT FFMPEG-OPTION...
      local output=$1
      shift
      quietly ffmpeg -nostdin -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=frequency=440 -t 0.5 "$@" "$output"
    }
    video "$files/clip.avi" -c:v mpeg4 -c:a mp2
    video "$files/clip.mp4" -c:v mpeg4 -c:a aac
    video "$files/clip.mpeg" -f mpeg -c:v mpeg1video -c:a mp2
    video "$files/clip.vob" -f vob -c:v mpeg2video -c:a ac3
  fi
  local file
  for file in "$files"/*; do
    [ -f "$file" ] && pack carving "$(basename "$file")" "$file"
  done
}

# --- scan result files -----------------------------------------------------------

scan_result_seeds() {
  [ -n "${VELMORA_CLI:-}" ] || { say "scan result seeds skipped: VELMORA_CLI is unset"; return; }
  mkdir -p "$out/scan_result"
  local image
  for image in deep mbr-logicals ntfs16; do
    [ -f "$scratch/$image.img" ] || continue
    quietly "$VELMORA_CLI" --quiet deep-scan --image "$scratch/$image.img" --save-scan "$out/scan_result/deep-scan-$image"
  done
  for image in deep mbr-logicals; do
    [ -f "$scratch/$image.img" ] || continue
    quietly "$VELMORA_CLI" --quiet lost-partitions --image "$scratch/$image.img" \
      --save-scan "$out/scan_result/lost-partitions-$image"
  done
}

writer_seeds
partition_seeds
fat_seeds
ntfs_seeds
scan_seeds
carving_seeds
scan_result_seeds
# The partition tables fuzzer also reaches the other disk parsers.
for target in dynamic_disk lvm_label apple_map; do
  [ -d "$out/$target" ] || continue
  mkdir -p "$out/partition_tables"
  for file in "$out/$target"/*; do cp "$file" "$out/partition_tables/$target-$(basename "$file")"; done
done
say "$(find "$out" -type f | wc -l) seeds, $(du -sk "$out" | cut -f1) KiB"
