// Building a partition's file tree with the engine its kind selects, and
// listing it in tree order for the commands that list and save.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_context.h"
#include "disk/progress_context.h"
#include "fs/node_kind.h"

namespace velmora::cli {

// Opens the partition with its engine, after the format-recovery scan when
// asked; the engine's name ("FAT16", "FAT32", "NTFS"). Throws CommandFailure
// when the kind has no engine or the volume cannot be read.
std::string BuildPartitionTree(DiskEntry& disk, PartitionEntry& partition, ProgressContext& progress,
                               bool formatScan = false);

// One listed node, as the file list shows it.
struct TreeEntry {
    std::string path;
    std::string name;
    NodeKind kind = NodeKind::kNone;
    uint64_t size = 0;
    uint64_t id = 0;  // FAT: the first cluster; NTFS: the record number
    std::optional<uint64_t> parentId;
    std::string created, modified, accessed;
};

// With an empty path: the top nodes that hold anything (the root always),
// each followed by what lies below it, and last the disk's found files inside
// the partition under their group; otherwise what lies below the node the
// path names. Children in list order, depth first when recursive. nullopt
// when the path names nothing. A found file's id is its start sector.
std::optional<std::vector<TreeEntry>> ListTree(const DiskEntry& disk, const PartitionEntry& partition,
                                               std::string_view path, bool recursive);

const char* StatusText(NodeKind kind);

}  // namespace velmora::cli
