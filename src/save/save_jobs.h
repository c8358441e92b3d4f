// The save jobs a front end starts: what was chosen (tree nodes, found
// files, the found-files group), their total size against the target's free
// space, then each item with its writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk_model.h"
#include "disk/progress_context.h"
#include "disk/volume_reader.h"
#include "fs/fat/fat_tree.h"
#include "fs/ntfs/ntfs_tree.h"
#include "save/save_options.h"
#include "save/save_progress.h"

namespace velmora {

// One chosen item: a FAT or an NTFS node, one found file (by its start
// sector), or the found-files group (every found file inside the partition's
// range).
struct SaveItem {
    const FatNode* node = nullptr;
    std::optional<uint64_t> foundSector;
    bool foundGroup = false;
    const NtfsNode* ntfsNode = nullptr;
};

enum class SaveStatus {
    kDone,
    kNothingToSave,    // no items
    kTargetUnusable,   // the target folder cannot be made or its free space read
    kNotEnoughSpace,   // nothing was written
    kStopped,          // the stop flag ended the save
};

struct SaveResult {
    SaveStatus status = SaveStatus::kDone;
    uint64_t totalBytes = 0;  // what the items hold
    uint64_t freeBytes = 0;   // free on the target's file system
    SaveCounts counts;
    std::vector<SaveProblem> problems;  // the files not saved whole, in save order
    std::vector<PiecedFile> pieced;     // the deleted files pieced around clusters in use
};

// The item a tree path names: node names joined by '/' from a top node
// ("根目录/docs/a.txt", "零散目录/x.bin"), or "<group name>" and
// "<group name>/<found file name>" for found files inside the partition's
// range (the whole disk when partition is null); also in the short forms
// FullTreePath takes ("docs/a.txt"). Names that hold '/' themselves are
// matched too. nullopt when nothing has that path.
std::optional<SaveItem> FindSaveItem(const DiskEntry& disk, const PartitionEntry* partition,
                                     std::string_view typedPath);

// The top items: the root and orphan nodes of a partition that has a tree,
// and the found-files group when it holds a file inside the range.
std::vector<SaveItem> TopSaveItems(const DiskEntry& disk, const PartitionEntry* partition);

// Bytes the item's files hold, as the include flags and the filter choose them.
uint64_t SaveItemSize(const DiskEntry& disk, const PartitionEntry* partition, const SaveItem& item,
                      const SaveOptions& options);

// The single save's message when the target lacks room:
// "即将保存 %.1f" + " GB"/" MB"/" KB" + ",磁盘空间不够！".
std::string SpaceMessageText(uint64_t totalBytes);

// Makes the target folder, checks its free space against the items' total
// (the single save needs more than the total, the batch save at least the
// total), then saves the items in order. reader reads the partition (or the
// disk when partition is null: found files only).
SaveResult SaveItems(const DiskEntry& disk, const PartitionEntry* partition, const VolumeReader& reader,
                     const std::vector<SaveItem>& items, const SaveOptions& options, ProgressContext& progress);

}  // namespace velmora
