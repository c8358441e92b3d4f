/*
 * Works out the sector range and display name of a found-files group; a partition end that
 * overflows 64 bits is held at UINT64_MAX.
 */
#include "disk/found_file_group.h"

namespace velmora {

FoundFileRange FoundRangeOf(const PartitionEntry* partition) {
    if (!partition) return {};
    uint64_t end = 0;
    if (__builtin_add_overflow(partition->startSector, partition->sectorCount, &end)) end = UINT64_MAX;
    return {partition->startSector, end};
}

std::string FoundFilesGroupName(const DiskEntry& disk) {
    return disk.foundFilesName.empty() ? kFoundFilesGroupName : disk.foundFilesName;
}

}  // namespace velmora
