// The group under which a partition's tree shows the files a content scan
// found: its name and the sectors whose files belong to one partition.
#pragma once

#include <cstdint>
#include <string>

#include "disk/disk_model.h"

namespace velmora {

// Name of the found-files group when the disk gives none.
inline constexpr const char* kFoundFilesGroupName = "Extra Found Files";

// Sectors [startSector, endSector) whose found files belong to a partition.
struct FoundFileRange {
    uint64_t startSector = 0;
    uint64_t endSector = UINT64_MAX;
};

// The range of a partition, or of the whole disk when partition is null.
FoundFileRange FoundRangeOf(const PartitionEntry* partition);

// The group's display name.
std::string FoundFilesGroupName(const DiskEntry& disk);

}  // namespace velmora
