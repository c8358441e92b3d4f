/*
 * Opens a partition with the file system engine that fits its kind and builds the tree to browse.
 * OpenPartitionTree checks the kind, opens a reader for the volume and then takes the NTFS or the
 * FAT path, the FAT one after a format scan when asked. RunFormatScan is the same call with that
 * scan switched on, wrapped in ScanIntoFile.
 */
#include "operations/partition_tree.h"

#include "disk/volume_reader.h"
#include "fs/fat/fat_volume.h"
#include "fs/fat/format_scan.h"
#include "fs/ntfs/ntfs_tree_build.h"
#include "operations/scan_files.h"

namespace velmora::operations {

TreeOutcome OpenPartitionTree(DiskEntry& disk, PartitionEntry& partition, bool formatScan, ProgressContext& progress) {
    bool fat32 = IsFat32Kind(partition.kind), ntfs = IsNtfsKind(partition.kind);
    // Checked before the volume is opened, so an unsupported kind is reported as such even when
    // the device cannot be read.
    if (!IsRootRegionFatKind(partition.kind) && !fat32 && !ntfs) {
        std::string type = FileTypeText(partition);
        return Fail<TreeOutcome>(Problem::kCannotBrowse,
                                 "partition " + partition.name + " cannot be browsed (file type " +
                                     (type.empty() ? std::to_string(partition.kind) : type) + ")");
    }
    platform::OpenError error;
    auto reader = OpenVolume(disk, &partition, &error);
    if (!reader) return Fail<TreeOutcome>(Problem::kCannotOpenVolume, "cannot open " + error.message);
    TreeOutcome outcome;
    if (ntfs) {
        MftLocation location = MftLocation::kFound;
        if (!OpenNtfsVolume(disk, partition, *reader, progress, &location)) {
            // Asked before location, since a search cut short would otherwise be reported as a
            // missing MFT or volume.
            if (progress.StopRequested()) return Fail<TreeOutcome>(Problem::kStopped, "stopped");
            if (location == MftLocation::kNoMft) {
                return Fail<TreeOutcome>(Problem::kNoMft, "partition " + partition.name +
                                                              ": the MFT was not found, neither where the boot "
                                                              "sector places it nor through its mirror");
            }
            return Fail<TreeOutcome>(Problem::kNoVolume,
                                     "partition " + partition.name + ": no NTFS boot sector or MFT could be found");
        }
        outcome.engine = "NTFS";
        return outcome;
    }
    if (formatScan) {
        // The directory sectors it records make the tree build from them.
        ScanFormattedFat(disk, &partition, *reader, progress, partition.startSector, partition.sectorCount);
        // Ends the scan's progress before OpenFatVolume gets the same context. A stop is not
        // tested here, so the tree is still tried from what a stopped scan recorded.
        progress.Close();
    }
    if (!OpenFatVolume(partition, disk, *reader, fat32, progress)) {
        return Fail<TreeOutcome>(Problem::kNoVolume, "partition " + partition.name + ": no FAT volume could be made out");
    }
    outcome.engine = FileTypeText(partition);
    return outcome;
}

TreeOutcome RunFormatScan(const DiskList& disks, DiskEntry& disk, PartitionEntry& partition,
                          const std::string& scanFile, ProgressContext& progress) {
    // The true matters on the FAT path only; for an NTFS partition the call returns before it
    // looks at formatScan.
    return ScanIntoFile(disks, disk, scanFile, [&] { return OpenPartitionTree(disk, partition, true, progress); });
}

}  // namespace velmora::operations
