/*
 * Turns a partition's NTFS or FAT tree, and the found files that start inside it, into one stream
 * of entries for a visitor. Find resolves the path once and stores a closure over the tree plus a
 * sector range; Visit replays them, tree first and found files after. Nothing is collected in
 * between, so the disk and partition have to stay alive and unchanged while a listing is in use.
 * Entries view buffers that the walk overwrites, so a visitor has to copy any text it wants to
 * keep.
 */
#include "cli/tree_listing.h"

#include "disk/found_file_group.h"
#include "fs/fat/fat_tree.h"
#include "fs/ntfs/ntfs_tree.h"
#include "fs/path_forms.h"
#include "fs/tree_paths.h"
#include "fs/tree_walk.h"
#include "platform/message_catalog.h"

namespace velmora::cli {
namespace {

using HeldVisit = std::function<void(const TreeVisit&)>;

// A node without a parent gets no parentId, rather than 0, which could be mistaken for a cluster
// number.
TreeEntry EntryOf(const FatNode& node, std::string_view path) {
    TimeText modified = FatTimeText(node.modificationDate, node.modificationTime);
    return {path, node.name, node.Kind(), node.size, node.firstCluster,
            node.parent ? std::optional<uint64_t>(node.parent->firstCluster) : std::nullopt,
            FatTimeText(node.creationDate, node.creationTime), modified,
            // The file list shows a FAT file's modification time as its read time.
            modified, std::nullopt};
}

// The count of reused clusters is set for deleted files only; for other kinds it is absent, which
// differs from a deleted file with 0.
TreeEntry EntryOf(const NtfsNode& node, std::string_view path) {
    return {path, node.name, node.Kind(), node.size, node.recordNumber,
            node.parent ? std::optional<uint64_t>(node.parent->recordNumber) : std::nullopt,
            NtfsTimeText(node.created), NtfsTimeText(node.modified), NtfsTimeText(node.accessed),
            node.Kind() == NodeKind::kDeletedFile ? std::optional<uint64_t>(node.reusedClusters) : std::nullopt};
}

// Paths grow along the walk in one buffer, which holds node's path: each
// child's path is its parent's, cut back to its length, and the name.
template <class Node>
void ListBelow(const Node& node, std::string& path, bool recursive, const TreeVisit& visit) {
    // The returned length lets the walk go below the child and comes back as parentLength for its
    // children; nullopt keeps the walk out. After "a/b/c", a sibling of b is cut back to "a" and
    // becomes "a/d".
    WalkBelow(node, path.size(), [&](const Node& child, size_t parentLength) -> std::optional<size_t> {
        path.resize(parentLength);
        path += '/';
        path += child.name;
        visit(EntryOf(child, path));
        if (!recursive) return std::nullopt;
        return path.size();
    });
}

template <class Tree>
std::optional<HeldVisit> VisitOf(const Tree& tree, std::string_view path, bool recursive) {
    if (!path.empty()) {
        auto node = FindTreeNode(tree.Tops(), path);
        if (!node) return std::nullopt;
        // The closure keeps the node and not the path, which views a string local to Find. The
        // node's path is built anew on each visit because the walk modifies it.
        return [node, recursive](const TreeVisit& visit) {
            std::string nodePath = TreeNodePath(*node);
            ListBelow(*node, nodePath, recursive, visit);
        };
    }
    return [&tree, recursive](const TreeVisit& visit) {
        std::string topPath;
        for (auto top : tree.Tops()) {
            // An empty top node is skipped unless it is the root, so even an empty volume lists
            // one entry.
            if (top != &tree.root && top->children.empty()) continue;
            topPath = top->name;
            visit(EntryOf(*top, topPath));
            ListBelow(*top, topPath, recursive, visit);
        }
    };
}

// What lists the partition's tree by VisitOf; nothing when it holds no tree.
std::optional<HeldVisit> VisitHeldTree(const PartitionEntry& partition, std::string_view path, bool recursive) {
    if (const NtfsTree* tree = partition.tree.Get<NtfsTree>()) return VisitOf(*tree, path, recursive);
    if (const FatTree* tree = partition.tree.Get<FatTree>()) return VisitOf(*tree, path, recursive);
    // Without a tree, a path can name nothing and fails, but an empty path succeeds with an empty
    // function, which Visit skips.
    if (!path.empty()) return std::nullopt;
    return HeldVisit{};
}

}  // namespace

std::optional<TreeListing> TreeListing::Find(const DiskEntry& disk, const PartitionEntry& partition,
                                             std::string_view typedPath, bool recursive) {
    const std::string fullPath = FullTreePath(disk, &partition, typedPath);
    std::string_view path = fullPath;
    FoundFileRange range = FoundRangeOf(&partition);
    // The map is ordered by start sector, so one lookup tells whether a found file starts in the
    // range, whose end is exclusive. For a range of 2048 to 4096, files at 100 and 4096 do not
    // count, one at 3000 does.
    auto first = disk.FoundFileSectors.lower_bound(range.startSector);
    bool hasFound = first != disk.FoundFileSectors.end() && first->first < range.endSector;
    bool underGroup = path == FoundFilesGroupName(disk);
    TreeListing listing;
    if (hasFound && (path.empty() || underGroup)) {
        // The path is empty here, a case for which VisitHeldTree always returns a value, so the
        // optional can be dereferenced unchecked.
        if (!underGroup) listing.visitHeld_ = *VisitHeldTree(partition, path, recursive);
        listing.disk_ = &disk;
        listing.foundStart_ = range.startSector;
        listing.foundEnd_ = range.endSector;
        listing.groupEntry_ = !underGroup;
        return listing;
    }
    // The group's name also arrives here when no found file lies in the range, and is then looked
    // up like any other tree path.
    auto held = VisitHeldTree(partition, path, recursive);
    if (!held) return std::nullopt;
    listing.visitHeld_ = std::move(*held);
    return listing;
}

void TreeListing::Visit(const TreeVisit& visit) const {
    if (visitHeld_) visitHeld_(visit);
    if (!disk_) return;
    const std::string group = FoundFilesGroupName(*disk_);
    // One entry is reused for the group and all files; fields not set below, such as the times and
    // parentId, keep their defaults.
    TreeEntry entry;
    entry.kind = NodeKind::kDirectory;
    if (groupEntry_) {
        entry.path = entry.name = group;
        visit(entry);
    }
    entry.kind = NodeKind::kFile;
    std::string path;
    const auto& found = disk_->FoundFileSectors;
    for (auto it = found.lower_bound(foundStart_); it != found.end() && it->first < foundEnd_; ++it) {
        path = group + "/" + it->second.name;
        // The view is set again for each file because assigning to path may move its characters.
        entry.path = path;
        entry.name = it->second.name;
        entry.size = it->second.size;
        entry.id = it->first;
        entry.possiblyFragmented = it->second.possiblyFragmented;
        visit(entry);
    }
}

const char* StatusText(NodeKind kind) {
    switch (kind) {
        case NodeKind::kDeletedDirectory: return "已删除文件夹";
        case NodeKind::kDeletedFile: return "已删除文件";
        case NodeKind::kDirectory: return "正常文件夹";
        case NodeKind::kFile: return "正常文件";
        default: return "";
    }
}

ShownTreePaths::ShownTreePaths() : root_(platform::Translate("根目录")), loose_(platform::Translate("零散目录")) {}

void ShownTreePaths::Append(std::string& out, std::string_view path) const {
    // Only the first component is compared, so a deeper folder with the same name stays
    // untranslated. Without a slash, the whole path is the top name.
    size_t slash = path.find('/');
    std::string_view top = path.substr(0, slash);
    if (top == "根目录") out += root_;
    else if (top == "零散目录") out += loose_;
    else out += top;
    if (slash != std::string_view::npos) out += path.substr(slash);
}

}  // namespace velmora::cli
