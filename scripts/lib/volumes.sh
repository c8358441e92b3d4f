# Makes file systems with the real mkfs tools and places them into partitions
# of a disk image. Used by the demo disk and the test images.
# Set VOLUME_SCRATCH to a folder for the file systems before calling fill.

# fresh_folder DIR: empties DIR, making it when missing, and prints its whole
# path.
fresh_folder() { rm -rf "$1" && mkdir -p "$1" && (cd "$1" && pwd); }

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

# fill DISK NR KIND LABEL [SECTORS [CONTENT]]: makes the file system in
# partition NR and places it there; SECTORS (may be empty) makes it smaller
# than the partition; CONTENT, a command, is run with the volume file first.
fill() {
  local disk=$1 nr=$2 kind=$3 label=$4 content=${6:-} start sectors
  start=$(start_of "$disk" "$nr")
  sectors=${5:-$(sectors_of "$disk" "$nr")}
  "mkfs_$kind" "${VOLUME_SCRATCH:?}/p$nr" "$sectors" "$start" "$label"
  if [ -n "$content" ]; then $content "$VOLUME_SCRATCH/p$nr"; fi
  place "$VOLUME_SCRATCH/p$nr" "$disk" "$start"
  rm -f "$VOLUME_SCRATCH/p$nr"
}

# Files go onto NTFS volumes through ntfs-3g, which needs root and /dev/fuse.
# ntfs_mount_unavailable: prints why no volume can be mounted here, and fails
# when one can.
ntfs_mount_unavailable() {
  if [ "$(id -u)" -ne 0 ]; then echo "mounting NTFS with ntfs-3g needs root"; return 0; fi
  if [ ! -c /dev/fuse ]; then echo "/dev/fuse is missing"; return 0; fi
  local tool
  for tool in ntfs-3g findmnt setfattr getfattr; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing"; return 0; }
  done
  return 1
}

# with_ntfs_mounted VOLUME MOUNT_POINT COMMAND...: mounts the NTFS volume file
# on the empty folder MOUNT_POINT, runs COMMAND and returns its status; syncs
# and unmounts in every outcome. New files in folders marked for compression
# are compressed; reads leave access times alone, so the times read back are
# the ones written; NTFS_MOUNT_OPTIONS adds options of its own. ntfs-3g stays
# in the foreground: a FUSE unmount returns before the driver has closed the
# volume, so it is waited for.
with_ntfs_mounted() (
  local volume=$1 mount_point=$2 driver
  shift 2
  # Its words go beside the mount point, shown only when it did not mount.
  ntfs-3g -o "compression,noatime,no_detach${NTFS_MOUNT_OPTIONS:+,$NTFS_MOUNT_OPTIONS}" "$volume" "$mount_point" \
    >"$mount_point.log" 2>&1 &
  driver=$!
  # Expanded now: the trap runs once the locals are gone.
  trap "ntfs_unmount $(printf %q "$mount_point") $driver" EXIT
  for _ in $(seq 200); do
    mounted_on "$mount_point" && break
    kill -0 "$driver" 2>/dev/null || break
    sleep 0.05
  done
  if ! mounted_on "$mount_point"; then
    echo "ntfs-3g did not mount $volume:" >&2
    cat "$mount_point.log" >&2
    return 1
  fi
  "$@"
)

# From the mount table: a FUSE mount whose driver died cannot be looked at.
mounted_on() { findmnt -rn --mountpoint "$1" >/dev/null; }

ntfs_unmount() {  # ntfs_unmount MOUNT_POINT DRIVER_PID
  if ! mounted_on "$1"; then
    kill "$2" 2>/dev/null || true  # it never mounted
    wait "$2" 2>/dev/null || true
  fi
  # Also when the driver mounted while being stopped.
  if mounted_on "$1"; then
    sync -f "$1" || true
    umount "$1" || umount --lazy "$1"
  fi
  wait "$2" 2>/dev/null || true
}

# ntfs_compress_folder DIR: marks a folder on a mounted volume for compression,
# so files made in it afterwards are compressed.
ntfs_compress_folder() {
  local flags
  flags=$(getfattr --absolute-names -h -e hex -n system.ntfs_attrib_be "$1" | sed -n 's/^system.ntfs_attrib_be=//p')
  setfattr -h -n system.ntfs_attrib_be -v "$(printf '0x%08x' $(( ${flags:?no NTFS attributes on $1} | 0x800 )))" "$1"
}
