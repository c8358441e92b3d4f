/*
 * Flattens the NTFS or FAT tree a partition holds, and the disk's found files within it, into
 * TreeEntry rows. ListTree completes the typed path and decides whether found files belong in the
 * answer; ListHeldTree picks the tree's type, ListOf finds the nodes to start from and ListBelow
 * walks down from them. ShownTreePath serves display alone: the paths in the rows keep their
 * stored names.
 */
#include "cli/tree_listing.h"

#include "disk/found_file_group.h"
#include "fs/path_forms.h"
#include "disk/time_text.h"
#include "fs/fat/fat_tree.h"
#include "fs/ntfs/ntfs_tree.h"
#include "fs/tree_paths.h"
#include "fs/tree_walk.h"
#include "platform/message_catalog.h"

namespace velmora::cli {
namespace {

// A node without a parent gets no parentId, which differs from a parent whose first cluster is 0.
TreeEntry EntryOf(const FatNode& node, std::string path) {
    std::string modified = FatTimeText(node.modificationDate, node.modificationTime);
    return {std::move(path), node.name, node.Kind(), node.size, node.firstCluster,
            node.parent ? std::optional<uint64_t>(node.parent->firstCluster) : std::nullopt,
            FatTimeText(node.creationDate, node.creationTime), modified,
            // The file list shows a FAT file's modification time as its read time.
            modified};
}

TreeEntry EntryOf(const NtfsNode& node, std::string path) {
    return {std::move(path), node.name, node.Kind(), node.size, node.recordNumber,
            node.parent ? std::optional<uint64_t>(node.parent->recordNumber) : std::nullopt,
            NtfsTimeText(node.created), NtfsTimeText(node.modified), NtfsTimeText(node.accessed)};
}

// Paths grow along the walk: a node's path is its parent's and its name.
template <class Node>
void ListBelow(const Node& node, std::string path, bool recursive, std::vector<TreeEntry>& out) {
    // The callback's result steers the walk: nullopt keeps it out of the child, while a path sends
    // it in and comes back as parentPath for the child's own children. From "A", child "b" becomes
    // "A/b" and its child "c" becomes "A/b/c".
    WalkBelow(node, std::move(path), [&](const Node& child, const std::string& parentPath) -> std::optional<std::string> {
        std::string childPath = parentPath + "/" + child.name;
        out.push_back(EntryOf(child, childPath));
        if (!recursive) return std::nullopt;
        return childPath;
    });
}

template <class Tree>
std::optional<std::vector<TreeEntry>> ListOf(const Tree& tree, std::string_view path, bool recursive) {
    std::vector<TreeEntry> entries;
    if (!path.empty()) {
        // The named node itself is not listed. When nothing lies below it the result is an empty
        // list, while nullopt means that the path was not found.
        auto node = FindTreeNode(tree.Tops(), path);
        if (!node) return std::nullopt;
        ListBelow(*node, TreeNodePath(*node), recursive, entries);
        return entries;
    }
    for (auto top : tree.Tops()) {
        // Compares addresses, so the root is listed even when empty and other empty tops are left
        // out.
        if (top != &tree.root && top->children.empty()) continue;
        entries.push_back(EntryOf(*top, top->name));
        ListBelow(*top, top->name, recursive, entries);
    }
    return entries;
}

// What the partition's tree holds, listed by ListOf; nothing when it holds
// no tree.
std::optional<std::vector<TreeEntry>> ListHeldTree(const PartitionEntry& partition, std::string_view path,
                                                   bool recursive) {
    if (const NtfsTree* tree = partition.tree.Get<NtfsTree>()) return ListOf(*tree, path, recursive);
    if (const FatTree* tree = partition.tree.Get<FatTree>()) return ListOf(*tree, path, recursive);
    // Without a tree no path can be found, but listing everything still succeeds with no rows.
    if (!path.empty()) return std::nullopt;
    return std::vector<TreeEntry>{};
}

}  // namespace

std::optional<std::vector<TreeEntry>> ListTree(const DiskEntry& disk, const PartitionEntry& partition,
                                               std::string_view typedPath, bool recursive) {
    const std::string fullPath = FullTreePath(disk, &partition, typedPath);
    // Only a view, so fullPath has to stay alive and unchanged to the end of the function.
    std::string_view path = fullPath;
    const std::string group = FoundFilesGroupName(disk);
    FoundFileRange range = FoundRangeOf(&partition);
    // The found files are keyed by start sector and the range excludes its end: for 1000 to 2000,
    // a file starting at 1000 is in and one at 2000 is out. Just the start counts, not where the
    // file ends.
    auto first = disk.FoundFileSectors.lower_bound(range.startSector);
    bool hasFound = first != disk.FoundFileSectors.end() && first->first < range.endSector;
    bool underGroup = path == group;
    // Without found files in the range, even the group's name is looked up in the held tree like
    // any other path.
    if (hasFound && (path.empty() || underGroup)) {
        std::vector<TreeEntry> entries;
        if (!underGroup) {
            // The path is empty here, and ListHeldTree returns a list for an empty path in each of
            // its branches, so there is a value to take.
            entries = std::move(*ListHeldTree(partition, path, recursive));
            entries.push_back({group, group, NodeKind::kDirectory, 0, 0, std::nullopt, "", "", ""});
        }
        // Runs for a listing that is not recursive too, as found files sit directly below their
        // group.
        for (auto it = first; it != disk.FoundFileSectors.end() && it->first < range.endSector; ++it) {
            entries.push_back({group + "/" + it->second.name, it->second.name, NodeKind::kFile, it->second.size,
                               it->first, std::nullopt, "", "", ""});
        }
        return entries;
    }
    return ListHeldTree(partition, path, recursive);
}

// Other kinds give an empty text, not null, so the result can be printed unchecked.
const char* StatusText(NodeKind kind) {
    switch (kind) {
        case NodeKind::kDeletedDirectory: return "已删除文件夹";
        case NodeKind::kDeletedFile: return "已删除文件";
        case NodeKind::kDirectory: return "正常文件夹";
        case NodeKind::kFile: return "正常文件";
        default: return "";
    }
}

std::string ShownTreePath(const std::string& path) {
    size_t slash = path.find('/');
    std::string top = path.substr(0, slash);
    // The whole first part must match: "根目录/docs" has its top translated and keeps "/docs", while
    // "根目录2/docs" comes back unchanged.
    if (top != "根目录" && top != "零散目录") return path;
    return platform::Translate(top.c_str()) + (slash == std::string::npos ? "" : path.substr(slash));
}

}  // namespace velmora::cli
