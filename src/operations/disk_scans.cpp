#include "operations/disk_scans.h"

#include "operations/scan_files.h"
#include "scan/lost_partitions.h"

namespace velmora::operations {

Outcome FindLostPartitions(const DiskList& disks, DiskEntry& disk, bool precise, const std::string& scanFile,
                           ProgressContext& progress) {
    if (disk.entryKind == kGroupEntryKind)
        return Fail(Problem::kGroupRefused, DiskKey(disk) + " is a disk group: search its member drives");
    return ScanIntoFile(disks, disk, scanFile, [&] {
        auto mode = precise ? LostPartitionMode::kPrecise : LostPartitionMode::kQuick;
        // A stopped precise sweep gives 0 too, but keeps what it found.
        if (SearchLostPartitions(disk, mode, progress) == 0 && !progress.StopRequested())
            return Fail(Problem::kCannotRead, "cannot read " + disk.path);
        return Outcome{};
    });
}

Outcome RunDeepScan(const DiskList& disks, DiskEntry& disk, const PartitionEntry* partition,
                    const std::string& scanFile, ProgressContext& progress) {
    return ScanIntoFile(disks, disk, scanFile, [&] {
        if (!partition && disk.entryKind == kGroupEntryKind)
            return Fail(Problem::kGroupRefused, DiskKey(disk) + " is a disk group: scan one of its volumes");
        int scanned = partition ? DeepScan(disk, progress, partition->startSector, partition->sectorCount, partition)
                                : DeepScan(disk, progress, 0, disk.sizeBytes / 512, nullptr);
        if (scanned == 0) return Fail(Problem::kCannotRead, "cannot read " + (partition ? partition->name : disk.path));
        return Outcome{};
    });
}

}  // namespace velmora::operations
