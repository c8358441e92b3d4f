// Writing the files a content scan found (the disk's FoundFileSectors) as
// contiguous sector ranges.
#pragma once

#include <cstdint>
#include <string>

#include "disk/disk_model.h"
#include "save/save_options.h"
#include "save/save_progress.h"
#include "save/volume_copy.h"

namespace velmora {

// Name of the found-files group when the disk gives none.
inline constexpr const char* kFoundFilesGroupName = "Extra Found Files";

// Sectors [startSector, endSector) whose found files belong to a save.
struct FoundFileRange {
    uint64_t startSector = 0;
    uint64_t endSector = UINT64_MAX;
};

struct FoundSaveContext {
    CopySource source;
    uint32_t bytesPerSector = 512;
    const SaveOptions& options;
    SaveProgress& progress;
};

// The range of a partition, or of the whole disk when partition is null.
FoundFileRange FoundRangeOf(const PartitionEntry* partition);

// The group's display name.
std::string FoundFilesGroupName(const DiskEntry& disk);

// One found file into folder/<name>: its size rounded up to whole sectors,
// read from startSector on. False when the output file could not be created
// or written.
bool SaveFoundFiles(FoundSaveContext& save, const std::string& folder, uint64_t startSector, const FoundFile& file);

// Every found file of the disk inside range, in start-sector order, into
// folder/<group name>/.
void SaveFoundFileGroup(FoundSaveContext& save, const std::string& folder, const DiskEntry& disk,
                        const FoundFileRange& range);

}  // namespace velmora
