// Listing a partition's tree, as an operation opened it, in tree order for
// the commands that show it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk_model.h"
#include "fs/node_kind.h"

namespace velmora::cli {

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
// path (in any form FullTreePath takes) names. Children in list order, depth
// first when recursive. nullopt when the path names nothing. A found file's
// id is its start sector.
std::optional<std::vector<TreeEntry>> ListTree(const DiskEntry& disk, const PartitionEntry& partition,
                                               std::string_view typedPath, bool recursive);

// The file list's status text of a node kind, in Chinese as stored.
const char* StatusText(NodeKind kind);

// A tree path as the user reads it: the top node's name (根目录, 零散目录) in
// the user's language; the names below it are the disk's own.
std::string ShownTreePath(const std::string& path);

}  // namespace velmora::cli
