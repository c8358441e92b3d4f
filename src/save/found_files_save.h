// Writing the files a content scan found (the disk's FoundFileSectors): a
// byte range from their first sector on, or their pieces in turn.
#pragma once

#include <cstdint>
#include <string>

#include "disk/disk_model.h"
#include "disk/found_file_group.h"
#include "save/save_options.h"
#include "save/save_progress.h"
#include "save/volume_copy.h"

namespace velmora {

struct FoundSaveContext {
    CopySource source;  // FoundFileSectors and their pieces count 512-byte sectors of it
    const SaveOptions& options;
    SaveProgress& progress;
};

// One found file into folder/<name>: exactly its size in bytes (carving found
// where the file ends), read from startSector on or from its pieces. False when the output file
// could not be created or written.
bool SaveFoundFiles(FoundSaveContext& save, const std::string& folder, uint64_t startSector, const FoundFile& file);

// Every found file of the disk inside range, in start-sector order, into
// folder/<group name>/.
void SaveFoundFileGroup(FoundSaveContext& save, const std::string& folder, const DiskEntry& disk,
                        const FoundFileRange& range);

}  // namespace velmora
