#!/usr/bin/env bash
# Builds the demo disk with the real mkfs tools: an MBR holding a FAT32 and an
# NTFS partition, and an extended partition with a logical FAT16 and a logical
# ext4 partition.
#   make-demo-disk.sh OUTPUT.img
set -euo pipefail

out=${1:?usage: make-demo-disk.sh OUTPUT.img}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in sfdisk partx mkfs.fat mkntfs mkfs.ext4 debugfs; do
  command -v "$tool" >/dev/null || { echo "make-demo-disk: $tool is missing" >&2; exit 1; }
done

disk="$work/disk.img"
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
start_of() { partx -g -n "$1" -o START "$disk" | tr -d ' '; }
sectors_of() { partx -g -n "$1" -o SECTORS "$disk" | tr -d ' '; }

place() {  # place FILESYSTEM_IMAGE START_SECTOR
  dd if="$1" of="$disk" bs=1M oflag=seek_bytes seek=$(( $2 * 512 )) conv=notrunc,sparse status=none
}

fat() {  # fat PARTITION_NUMBER FAT_BITS LABEL [extra mkfs.fat options]
  local nr=$1 bits=$2 label=$3; shift 3
  local start sectors img="$work/p$nr.img"
  start=$(start_of "$nr"); sectors=$(sectors_of "$nr")
  truncate -s $(( sectors * 512 )) "$img"
  mkfs.fat --invariant -F "$bits" -n "$label" -h "$start" "$@" "$img" >/dev/null
  place "$img" "$start"
}

fat 1 32 DEMO32 -s 1

nr=2; start=$(start_of $nr); sectors=$(sectors_of $nr)
truncate -s $(( sectors * 512 )) "$work/p2.img"
mkntfs -q -F -Q -s 512 -L DEMONTFS -p "$start" -H 255 -S 63 "$work/p2.img" >"$work/log" 2>&1 ||
  { cat "$work/log" >&2; exit 1; }
place "$work/p2.img" "$start"

fat 5 16 DEMO16

nr=6; start=$(start_of $nr); sectors=$(sectors_of $nr)
truncate -s $(( sectors * 512 )) "$work/p6.img"
mkfs.ext4 -q -F -L demoext4 "$work/p6.img"
# A volume that was mounted once, as on a real disk.
debugfs -w -R "ssv mtime 20240101120000" "$work/p6.img" >/dev/null 2>&1
place "$work/p6.img" "$start"

mkdir -p "$(dirname "$out")"
mv "$disk" "$out"
