/*
 * Builds a second DiskEntry for the same device, lets ReadPartitionTables fill it in the chosen
 * sector size, and then moves it over the old one. What describes the drive is copied beforehand;
 * mount points and scan results are carried over afterwards.
 */
#include "disk/table_reread.h"

#include <cerrno>

#include "disk/partition_tables.h"

namespace velmora {

bool ReadPartitionTablesAs(DiskList& disks, DiskEntry& disk, uint32_t sectorSize, platform::OpenError* error,
                           const DeviceOpener& open) {
    if (disk.entryKind == kGroupEntryKind) {
        if (error) *error = {EINVAL, DiskKey(disk) + ": a disk group has no partition table of its own"};
        return false;
    }
    auto device = open(disk.path, error);
    if (!device) return false;
    // Fields not copied here start at their defaults. The old entry stays whole until the device
    // is open, so both early returns leave it as it was.
    DiskEntry fresh;
    fresh.path = disk.path;
    fresh.diskNumberText = disk.diskNumberText;
    fresh.productId = disk.productId;
    fresh.vendorId = disk.vendorId;
    fresh.productRevision = disk.productRevision;
    fresh.sizeBytes = disk.sizeBytes;
    fresh.cylinders = disk.cylinders;
    fresh.tracksPerCylinder = disk.tracksPerCylinder;
    fresh.sectorsPerTrack = disk.sectorsPerTrack;
    fresh.fixedMedia = disk.fixedMedia;
    fresh.deviceSectorSize = disk.deviceSectorSize;
    fresh.sectorSize = sectorSize;
    fresh.sectorSizeChosen = true;
    ReadPartitionTables(disks, fresh, *device);
    for (auto& partition : fresh.partitions) {
        for (const auto& old : disk.partitions) {
            // Start sectors are compared because the new partitions are separate objects. A drive
            // letter found by the new reading stays unless the old partition had one.
            if (old.startSector == partition.startSector && !old.driveLetter.empty()) partition.driveLetter = old.driveLetter;
        }
    }
    // What scans found lies at disk positions, whatever the table's sectors.
    fresh.FoundDirectorySectors = std::move(disk.FoundDirectorySectors);
    fresh.FoundMftAreas = std::move(disk.FoundMftAreas);
    fresh.foundFilesCount = disk.foundFilesCount;
    fresh.foundFilesName = std::move(disk.foundFilesName);
    fresh.FoundFileSectors = std::move(disk.FoundFileSectors);
    fresh.foundFilesGeneration = disk.foundFilesGeneration;
    fresh.findsCapped = disk.findsCapped;
    // The assignment below destroys the old partitions, so the changed number tells holders of
    // them that they are stale.
    fresh.partitionsGeneration = disk.partitionsGeneration + 1;
    disk = std::move(fresh);
    return true;
}

}  // namespace velmora
