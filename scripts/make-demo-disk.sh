#!/usr/bin/env bash
# Builds the demo disk with the real mkfs tools: an MBR holding a FAT32 and an
# NTFS partition, and an extended partition with a logical FAT16 and a logical
# ext4 partition. The FAT and NTFS partitions hold live files and folders and
# some that were deleted, for browsing and recovering. The NTFS files are
# written through ntfs-3g, which needs root and /dev/fuse; without them that
# partition stays empty.
#   make-demo-disk.sh OUTPUT.img
set -euo pipefail

out=${1:?usage: make-demo-disk.sh OUTPUT.img}
source "$(dirname "${BASH_SOURCE[0]}")/lib/volumes.sh"
export PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"

for tool in sfdisk partx dd mkfs.fat mkntfs mkfs.ext4 debugfs mmd mcopy mdel mdeltree zip; do
  command -v "$tool" >/dev/null || { echo "make-demo-disk: $tool is missing" >&2; exit 1; }
done

ntfs_content=populate_ntfs
if reason=$(ntfs_mount_unavailable); then
  echo "make-demo-disk: the NTFS partition stays empty: $reason" >&2
  ntfs_content=""
fi

VOLUME_SCRATCH=$(mktemp -d)
export MTOOLS_SKIP_CHECK=1
# Volumes are unmounted before this runs; --one-file-system all the same.
trap 'rm -rf --one-file-system "$VOLUME_SCRATCH"' EXIT
disk="$VOLUME_SCRATCH/disk.img"

build() {
  truncate -s 96M "$disk"
  sfdisk --quiet "$disk" <<'TABLE'
label: dos
label-id: 0x564c4d52
unit: sectors

start=2048, size=40MiB, type=c
size=16MiB, type=7
type=5
size=16MiB, type=6
size=8MiB, type=83
TABLE
  # partx numbers the extended partition 3 and the logicals 5 and 6.
  fill "$disk" 1 fat32 DEMO32
  fill "$disk" 2 ntfs DEMONTFS "" "$ntfs_content"
  fill "$disk" 5 fat16 DEMO16
  fill "$disk" 6 ext4 demoext4
  populate_typed "$disk" 1
  populate_fat "$disk" 1
  populate_fat "$disk" 5
}

# text FILE LINES: a text file of numbered lines.
text() { seq -f "Velmora demo line %g: the quick brown fox jumps over the lazy dog." "$2" >"$1"; }

# populate_fat DISK NR: folders and files, then some of them deleted. The
# deleted ones are written last, so their clusters stay contiguous and free.
populate_fat() {
  local volume="$1@@$(( $(start_of "$1" "$2") * 512 ))" files="$VOLUME_SCRATCH/files"
  mkdir -p "$files"
  text "$files/readme.txt" 20
  text "$files/report.txt" 400
  text "$files/notes.txt" 3000
  text "$files/lost.txt" 1200
  text "$files/old.txt" 90
  # A JFIF header over random bytes: what a photo looks like to a search by type.
  { printf '\377\330\377\340\000\020JFIF\000'; head -c 199989 /dev/urandom; } >"$files/photo.jpg"
  mmd -i "$volume" ::Documents ::Documents/Reports ::Pictures ::Old
  mcopy -i "$volume" "$files/readme.txt" ::readme.txt
  mcopy -i "$volume" "$files/report.txt" "::Documents/Reports/Annual report 2026.txt"
  mcopy -i "$volume" "$files/notes.txt" ::Documents/notes.txt
  mcopy -i "$volume" "$files/photo.jpg" "::Pictures/Holiday photo.jpg"
  mcopy -i "$volume" "$files/lost.txt" "::Documents/Lost chapter.txt"
  mcopy -i "$volume" "$files/old.txt" ::Old/old-draft.txt
  mdel -i "$volume" "::Documents/Lost chapter.txt"
  mdeltree -i "$volume" ::Old
}

# populate_typed DISK NR: files that a deep scan knows by their content, a
# PDF and a ZIP archive, written first, so they lie in consecutive clusters
# and nothing deleted later lies where they are.
populate_typed() {
  local volume="$1@@$(( $(start_of "$1" "$2") * 512 ))" files="$VOLUME_SCRATCH/typed"
  mkdir -p "$files/letters"
  pdf "$files/manual.pdf"
  text "$files/letters/to-anna.txt" 300
  text "$files/letters/to-ben.txt" 500
  (cd "$files" && zip -q -r letters.zip letters)
  mmd -i "$volume" ::Manuals
  mcopy -i "$volume" "$files/manual.pdf" ::Manuals/manual.pdf
  mcopy -i "$volume" "$files/letters.zip" ::Manuals/letters.zip
}

# pdf FILE: a one-page PDF with a page of text.
pdf() {
  local content offsets=() body="" object
  content=$(for y in $(seq 20 20 780); do echo "BT /F1 10 Tf 20 $y Td (Velmora demo manual, line $(( y / 20 ))) Tj ET"; done)
  local objects=(
    "<< /Type /Catalog /Pages 2 0 R >>"
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>"
    "<< /Length ${#content} >>
stream
$content
endstream"
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
  )
  body="%PDF-1.4"$'\n'
  local i=1
  for object in "${objects[@]}"; do
    offsets+=("${#body}")
    body+="$i 0 obj"$'\n'"$object"$'\n'"endobj"$'\n'
    i=$(( i + 1 ))
  done
  local xref=${#body}
  body+="xref"$'\n'"0 6"$'\n'"0000000000 65535 f "$'\n'
  for i in "${offsets[@]}"; do body+=$(printf '%010d 00000 n ' "$i")$'\n'; done
  body+="trailer << /Size 6 /Root 1 0 R >>"$'\n'"startxref"$'\n'"$xref"$'\n'"%%EOF"$'\n'
  printf '%s' "$body" >"$1"
}

# populate_ntfs VOLUME: the NTFS volume's files, written on it mounted.
populate_ntfs() {
  mkdir "$VOLUME_SCRATCH/ntfs-mount"
  with_ntfs_mounted "$1" "$VOLUME_SCRATCH/ntfs-mount" write_ntfs "$VOLUME_SCRATCH/ntfs-mount"
}

# write_ntfs ROOT: small files stay in their MFT records; the files made in
# Archive are compressed. The deleted ones are removed last, so nothing
# reuses their records or clusters.
write_ntfs() {
  local root=$1
  mkdir -p "$root/Documents/Reports" "$root/Pictures" "$root/Archive"
  text "$root/readme.txt" 4
  text "$root/Documents/Reports/Quarterly report.txt" 400
  text "$root/Documents/Résumé.txt" 60
  head -c 150000 /dev/urandom >"$root/Pictures/Holiday photo.jpg"
  ntfs_compress_folder "$root/Archive"
  text "$root/Archive/server log.txt" 3000
  text "$root/Archive/old log.txt" 2000
  text "$root/todo.txt" 3
  text "$root/Documents/Lost chapter.txt" 1500
  rm "$root/todo.txt" "$root/Documents/Lost chapter.txt" "$root/Archive/old log.txt"
}

# The tools are chatty; their words are shown only when something failed.
# Not in an if: errexit would be ignored inside the subshell there.
set +e
(set -e; build) >"$VOLUME_SCRATCH/log" 2>&1
status=$?
set -e
if [ "$status" -ne 0 ]; then
  cat "$VOLUME_SCRATCH/log" >&2
  echo "make-demo-disk: building the demo disk failed" >&2
  exit 1
fi
mkdir -p "$(dirname "$out")"
mv "$disk" "$out"
