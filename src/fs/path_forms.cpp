#include "fs/path_forms.h"

#include <vector>

#include "disk/found_file_group.h"
#include "fs/fat/fat_tree.h"
#include "fs/ntfs/ntfs_tree.h"
#include "platform/message_catalog.h"

namespace velmora {
namespace {

// Whether path's first part is name: path is name, or starts with it and a '/'.
bool FirstPartIs(std::string_view path, std::string_view name) {
    return !name.empty() && path.starts_with(name) && (path.size() == name.size() || path[name.size()] == '/');
}

// The names of the tree's top nodes, the root first; empty names for a tree
// no engine built.
template <class Tree>
std::vector<std::string_view> TopNames(const Tree& tree) {
    std::vector<std::string_view> names;
    for (const auto* top : tree.Tops()) names.push_back(top->name);
    return names;
}

}  // namespace

std::string_view RootAlias() { return "root"; }

std::string FullTreePath(const DiskEntry& disk, const PartitionEntry* partition, std::string_view path) {
    std::string group = FoundFilesGroupName(disk);
    if (path.empty() || FirstPartIs(path, group) || !partition) return std::string(path);
    std::vector<std::string_view> tops;
    if (const auto* ntfs = partition->tree.Get<NtfsTree>()) tops = TopNames(*ntfs);
    if (const auto* fat = partition->tree.Get<FatTree>()) tops = TopNames(*fat);
    for (std::string_view top : tops)
        if (FirstPartIs(path, top)) return std::string(path);
    if (tops.empty() || tops.front().empty()) return std::string(path);
    std::string_view root = tops.front();
    // A top node as the user reads it in their language (the listing shows
    // it so) stands for the node; the root's English name always does.
    for (std::string_view top : tops) {
        std::string name(top);
        std::string_view shown = platform::Translate(name.c_str());
        if (shown != top && FirstPartIs(path, shown)) return std::string(top) + std::string(path.substr(shown.size()));
    }
    if (FirstPartIs(path, RootAlias())) return std::string(root) + std::string(path.substr(RootAlias().size()));
    return std::string(root) + "/" + std::string(path);
}

}  // namespace velmora
