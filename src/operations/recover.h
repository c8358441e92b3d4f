// Saving chosen items of a partition's tree (or the disk's found files) into
// a folder, each file with its own outcome.
#pragma once

#include <string>
#include <vector>

#include "disk/disk_model.h"
#include "disk/progress_context.h"
#include "operations/outcome.h"
#include "save/save_jobs.h"
#include "save/save_options.h"

namespace velmora::operations {

struct RecoverRequest {
    // Tree paths ("根目录/docs", "Extra Found Files/2048.jpg", also the short
    // forms FullTreePath takes: "docs"); empty: every top item.
    std::vector<std::string> itemPaths;
    // The target folder may end in '/'.
    SaveOptions options;
};

struct RecoverOutcome : Outcome {
    SaveResult result;  // the counts and each file not saved whole; also when stopped
};

// Saves the items of partition's tree, which OpenPartitionTree has built, or
// without a partition the disk's found files. Fails before writing when a
// path names nothing, the volume cannot be opened, or the folder cannot take
// the items.
RecoverOutcome RecoverItems(const DiskEntry& disk, const PartitionEntry* partition, const RecoverRequest& request,
                            ProgressContext& progress);

}  // namespace velmora::operations
