#!/usr/bin/env bash
# Builds Velmora if needed, then:
#   ./run.sh            with a display: opens the window on the demo disk;
#                       without one: the command-line demo over the demo disk
#   ./run.sh ARGS...    runs velmora-cli ARGS...
set -euo pipefail
cd "$(dirname "$0")"
source scripts/lib/setup.sh

ensure_packages "${BUILD_PACKAGES[@]}" "${TOOL_PACKAGES[@]}"
build build/release -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >&2
cli=build/release/src/velmora-cli

if [ $# -gt 0 ]; then
  exec "$cli" "$@"
fi

demo=$(ensure_demo_disk)

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "\$ velmora $demo"
  exec build/release/src/velmora "$demo"
fi

echo "\$ velmora-cli disks --image $demo"
"$cli" disks --image "$demo"

# browse PART OUT: the partition's tree, then its deleted files saved into
# OUT. OUT is replaced, so a second run starts afresh.
browse() {
  echo
  echo "\$ velmora-cli ls --image $demo --part $1 --recursive"
  "$cli" ls --image "$demo" --part "$1" --recursive
  rm -rf "$2"
  echo
  echo "\$ velmora-cli recover --image $demo --part $1 --no-normal --out $2"
  "$cli" recover --image "$demo" --part "$1" --no-normal --out "$2"
  find "$2" -type f | sort
}
browse Partition0 recovered/demo     # FAT32
browse Partition1 recovered/demo-ntfs  # NTFS

# The demo disk again, with its FAT32 partition's table entry removed: the
# lost-partition search finds the volume by its boot sector, and the deep scan
# also knows the files of the disk by their content.
lost=.cache/demo/demo-lost.img
cp --sparse=always "$demo" "$lost"
dd if=/dev/zero of="$lost" bs=1 seek=446 count=16 conv=notrunc status=none
scan=.cache/demo/demo-lost.qmx_scn
echo
echo "\$ velmora-cli lost-partitions --image $lost --save-scan $scan"
"$cli" lost-partitions --image "$lost" --save-scan "$scan"
# The three partitions still in the tables are Partition0 to 2.
echo
echo "\$ velmora-cli ls --image $lost --load-scan $scan --part Partition3"
"$cli" ls --image "$lost" --load-scan "$scan" --part Partition3

echo
echo "\$ velmora-cli deep-scan --image $lost --save-scan $scan"
"$cli" deep-scan --image "$lost" --save-scan "$scan"
rm -rf recovered/demo-carved
echo
echo "\$ velmora-cli recover --image $lost --load-scan $scan --out recovered/demo-carved"
"$cli" recover --image "$lost" --load-scan "$scan" --out recovered/demo-carved
find recovered/demo-carved -type f | sort
