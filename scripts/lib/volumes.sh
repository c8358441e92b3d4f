# Makes file systems with the real mkfs tools and places them into partitions
# of a disk image. Used by the demo disk and the test images.
# Set VOLUME_SCRATCH to a folder for the file systems before calling fill.

start_of() { partx -g -n "$2" -o START "$1" | tr -d ' '; }      # DISK NR
sectors_of() { partx -g -n "$2" -o SECTORS "$1" | tr -d ' '; }  # DISK NR

place() {  # place FS_IMAGE DISK START_SECTOR
  dd if="$1" of="$2" bs=1M oflag=seek_bytes seek=$(( $3 * 512 )) conv=notrunc,sparse status=none
}

# Each mkfs_* FILE SECTORS HIDDEN LABEL makes a file system of SECTORS sectors
# in FILE; HIDDEN is the volume's start on its disk, which FAT and NTFS record.
mkfs_fat16() { truncate -s $(( $2 * 512 )) "$1"; mkfs.fat --invariant -F 16 -h "$3" -n "$4" "$1"; }
mkfs_fat32() { truncate -s $(( $2 * 512 )) "$1"; mkfs.fat --invariant -F 32 -s 1 -h "$3" -n "$4" "$1"; }
mkfs_ntfs() { truncate -s $(( $2 * 512 )) "$1"; mkntfs -q -Q -F -s 512 -p "$3" -H 255 -S 63 -L "$4" "$1"; }
mkfs_exfat() { truncate -s $(( $2 * 512 )) "$1"; mkfs.exfat -L "$4" "$1"; }
# ext volumes count as real only once mounted; debugfs sets the last mount time.
mkfs_ext() {  # mkfs_ext VERSION FILE SECTORS LABEL
  truncate -s $(( $3 * 512 )) "$2"
  "mkfs.$1" -q -F -L "$4" "$2"
  debugfs -w -R "ssv mtime 20240101120000" "$2"
}
mkfs_ext2() { mkfs_ext ext2 "$1" "$2" "$4"; }
mkfs_ext3() { mkfs_ext ext3 "$1" "$2" "$4"; }
mkfs_ext4() { mkfs_ext ext4 "$1" "$2" "$4"; }

# fill DISK NR KIND LABEL [SECTORS]: makes the file system in partition NR and
# places it there; SECTORS makes it smaller than the partition.
fill() {
  local disk=$1 nr=$2 kind=$3 label=$4 start sectors
  start=$(start_of "$disk" "$nr")
  sectors=${5:-$(sectors_of "$disk" "$nr")}
  "mkfs_$kind" "${VOLUME_SCRATCH:?}/p$nr" "$sectors" "$start" "$label"
  place "$VOLUME_SCRATCH/p$nr" "$disk" "$start"
  rm -f "$VOLUME_SCRATCH/p$nr"
}
