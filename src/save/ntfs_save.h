// Writing the files of an NTFS tree below a target folder: each file's data
// as its MFT record describes it (runs, sparse gaps, compression units or
// resident bytes), with its $STANDARD_INFORMATION times.
#pragma once

#include <string>

#include "disk/disk_model.h"
#include "disk/volume_reader.h"
#include "fs/ntfs/ntfs_cluster_bitmap.h"
#include "fs/ntfs/ntfs_tree.h"
#include "save/save_options.h"
#include "save/save_progress.h"

namespace velmora {

struct NtfsSaveContext {
    NtfsSaveContext(const VolumeReader& reader, const PartitionEntry& partition, const NtfsTree& tree,
                    const SaveOptions& options, SaveProgress& progress)
        : reader(reader), partition(partition), options(options), progress(progress),
          bitmap(reader, partition, tree.mft) {}

    const VolumeReader& reader;
    const PartitionEntry& partition;
    const SaveOptions& options;
    SaveProgress& progress;
    // Tells which clusters of deleted files belong to other files now.
    NtfsClusterBitmap bitmap;
};

// One node into folder: a folder becomes folder/<name>/..., a file
// folder/<name>, as the include flags and the filter allow. The file's name
// is the one its record holds now.
void SaveNtfsNode(NtfsSaveContext& save, const NtfsNode& node, const std::string& folder);

}  // namespace velmora
