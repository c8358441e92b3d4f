/*
 * Runs the lost-partition search and the deep scan, and reports what each added to the disk. Both
 * hand their work to ScanIntoFile as a lambda, together with the name of the scan file. Inside it
 * a FindsCounter is made before the scan and asked after it, so the finds are the difference
 * between two states of one disk.
 */
#include "operations/disk_scans.h"

#include <iterator>

#include "operations/scan_files.h"
#include "scan/lost_partitions.h"

namespace velmora::operations {
namespace {

// Counts what a scan adds to a disk from the moment it is made: scans only
// append partitions and found files.
class FindsCounter {
public:
    // Has to be made right before the scan: whatever ScanIntoFile does before it calls the lambda
    // then counts as known, not as found, and is left out of the time.
    explicit FindsCounter(const DiskEntry& disk)
        : disk_(disk), partitions_(disk.partitions.size()), files_(disk.FoundFileSectors.size()),
          started_(std::chrono::steady_clock::now()) {
        for (const auto& partition : disk.partitions) knownVolumes_ += partition.origin != partition_origin::kTable;
    }

    ScanOutcome Finds() const {
        ScanOutcome outcome;
        ScanFinds& finds = outcome.finds;
        finds.knownVolumes = knownVolumes_;
        finds.knownFiles = files_;
        // Skips the entries counted at the start: with 4 partitions before and 6 now, only the
        // fifth and sixth are looked at. A scan that removed entries or inserted them further up
        // would break this.
        for (auto it = std::next(disk_.partitions.begin(), static_cast<std::ptrdiff_t>(partitions_));
             it != disk_.partitions.end(); ++it) {
            if (it->origin == partition_origin::kBootSector) ++finds.bootSectorVolumes;
            if (it->origin == partition_origin::kRebuilt) ++finds.rebuiltVolumes;
        }
        // Both sizes are unsigned, so this too relies on the list never getting shorter during a
        // scan.
        finds.files = disk_.FoundFileSectors.size() - files_;
        finds.took = std::chrono::steady_clock::now() - started_;
        return outcome;
    }

private:
    const DiskEntry& disk_;
    size_t partitions_;
    size_t files_;
    size_t knownVolumes_ = 0;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace

ScanOutcome FindLostPartitions(const DiskList& disks, DiskEntry& disk, bool precise, const std::string& scanFile,
                               ProgressContext& progress) {
    // Refused before ScanIntoFile is called, so the scan file plays no part in it.
    if (disk.entryKind == kGroupEntryKind)
        return Fail<ScanOutcome>(Problem::kGroupRefused, DiskKey(disk) + " is a disk group: search its member drives");
    return ScanIntoFile(disks, disk, scanFile, [&] {
        FindsCounter counter(disk);
        auto mode = precise ? LostPartitionMode::kPrecise : LostPartitionMode::kQuick;
        // A stopped precise sweep gives 0 too, but keeps what it found.
        if (SearchLostPartitions(disk, mode, progress) == 0 && !progress.StopRequested())
            return Fail<ScanOutcome>(Problem::kCannotRead, "cannot read " + disk.path);
        return counter.Finds();
    });
}

ScanOutcome RunDeepScan(const DiskList& disks, DiskEntry& disk, const PartitionEntry* partition,
                        const std::string& scanFile, ProgressContext& progress) {
    return ScanIntoFile(disks, disk, scanFile, [&] {
        // Only a group as a whole is refused; one of its volumes, given as partition, goes on to
        // the scan.
        if (!partition && disk.entryKind == kGroupEntryKind)
            return Fail<ScanOutcome>(Problem::kGroupRefused, DiskKey(disk) + " is a disk group: scan one of its volumes");
        FindsCounter counter(disk);
        // The division drops a partial last sector: 1300 bytes are scanned as 2 sectors.
        int scanned = partition ? DeepScan(disk, progress, partition->startSector, partition->sectorCount, partition)
                                : DeepScan(disk, progress, 0, disk.sizeBytes / 512, nullptr);
        if (scanned == 0)
            return Fail<ScanOutcome>(Problem::kCannotRead, "cannot read " + (partition ? partition->name : disk.path));
        return counter.Finds();
    });
}

}  // namespace velmora::operations
