/*
 * Keeps a start-sector index in step with the disk's partition list: the constructor loads it and
 * Append extends both, while the cap is counted only in Admit, so Append itself enforces no limit.
 */
#include "scan/listed_volumes.h"

#include <string>
#include <utility>

namespace velmora {

ListedVolumes::ListedVolumes(DiskEntry& disk, ProgressContext& progress) : disk_(disk), progress_(progress) {
    disk.findsCapped = false;
    byStart_.reserve(disk.partitions.size());
    for (const PartitionEntry& p : disk.partitions) byStart_.emplace(p.startSector, Listed{p.kind, p.origin});
}

bool ListedVolumes::Admit() {
    if (admitted_ == kMaxScanFinds) {
        disk_.findsCapped = true;
        return false;
    }
    ++admitted_;
    return true;
}

void ListedVolumes::Append(PartitionEntry entry) {
    // Taken before the push, so with three entries listed the new one is "Partition3", matching
    // the index reported below.
    entry.name = "Partition" + std::to_string(disk_.partitions.size());
    entry.diskPath = disk_.path;
    byStart_.emplace(entry.startSector, Listed{entry.kind, entry.origin});
    disk_.partitions.push_back(std::move(entry));
    // The label was moved out of entry, so the report reads the stored copy.
    const PartitionEntry& listed = disk_.partitions.back();
    progress_.VolumeFound(
        {disk_.partitions.size() - 1, listed.startSector, listed.sectorCount, listed.kind, listed.label});
}

}  // namespace velmora
