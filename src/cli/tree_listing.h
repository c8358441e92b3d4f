// Listing a partition's tree, as an operation opened it, in tree order for
// the commands that show it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "disk/disk_model.h"
#include "disk/time_text.h"
#include "fs/node_kind.h"

namespace velmora::cli {

// One listed node, as the file list shows it. The texts it views last only
// while it is visited: a listing of many thousand entries is never held.
struct TreeEntry {
    std::string_view path;
    std::string_view name;
    NodeKind kind = NodeKind::kNone;
    uint64_t size = 0;
    uint64_t id = 0;  // FAT: the first cluster; NTFS: the record number
    std::optional<uint64_t> parentId;
    TimeText created, modified, accessed;
    // Of a deleted file: its clusters that belong to another file now, where
    // the engine can tell.
    std::optional<uint64_t> reusedClusters;
    // Of a found file: it was ended where another file found inside it
    // starts, and may go on further on.
    bool possiblyFragmented = false;
};

using TreeVisit = std::function<void(const TreeEntry&)>;

// What a path lists. With an empty path: the top nodes that hold anything
// (the root always), each followed by what lies below it, and last the
// disk's found files inside the partition under their group; otherwise what
// lies below the node the path (in any form FullTreePath takes) names.
// Children in list order, depth first when recursive. A found file's id is
// its start sector. It views the partition's tree, which must outlive it.
class TreeListing {
public:
    // nullopt when the path names nothing.
    static std::optional<TreeListing> Find(const DiskEntry& disk, const PartitionEntry& partition,
                                           std::string_view typedPath, bool recursive);

    // Visits the entries in order; as often as the caller needs.
    void Visit(const TreeVisit& visit) const;

private:
    std::function<void(const TreeVisit&)> visitHeld_;  // the partition's own tree; none when it holds none
    const DiskEntry* disk_ = nullptr;                  // the found files to list after it, if any
    uint64_t foundStart_ = 0, foundEnd_ = 0;
    bool groupEntry_ = false;                          // whether the found files' group is listed itself
};

// The file list's status text of a node kind, in Chinese as stored.
const char* StatusText(NodeKind kind);
// The status of a found file that may go on past where it was ended.
inline constexpr const char* kPossiblyFragmentedText = "可能是碎片文件";

// Tree paths as the user reads them: the top node's name (根目录, 零散目录)
// in the user's language, translated once; the names below it are the
// disk's own.
class ShownTreePaths {
public:
    ShownTreePaths();
    void Append(std::string& out, std::string_view path) const;

private:
    std::string root_, loose_;
};

}  // namespace velmora::cli
