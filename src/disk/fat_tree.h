// The file tree a FAT engine builds into a partition: nodes held by value in
// their parents' child lists (so addresses stay valid), and maps of node
// addresses by first cluster and by name.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "disk/node_kind.h"
#include "disk/tree_children.h"

namespace velmora {

struct FatNode {
    uint8_t flags = 0;  // bits 0-3 the NodeKind, bits 4-5 the check state of the tree views
    uint16_t creationTime = 0;
    uint16_t creationDate = 0;
    uint16_t modificationTime = 0;
    uint16_t modificationDate = 0;
    uint16_t accessDate = 0;  // kept so that recovered files get their access time
    uint32_t size = 0;
    uint32_t firstCluster = 0;
    std::string name;  // UTF-8
    FatNode* parent = nullptr;
    TreeChildren<FatNode> children;  // folders at the front, files at the back

    NodeKind Kind() const { return static_cast<NodeKind>(flags & 0x0F); }
    void SetKind(NodeKind kind) { flags = static_cast<uint8_t>((flags & 0xF0) | static_cast<uint8_t>(kind)); }
};

using FatNodeMap = std::multimap<uint32_t, FatNode*>;
using FatNameMap = std::multimap<std::string, FatNode*>;

// Where the first FAT and the root folder lie, kept with the partition so a
// later opening does not need the boot sector again.
struct FatVolumeLayout {
    uint32_t reservedSectors = 0;  // the first FAT, relative to the partition start
    uint32_t fatCount = 0;
    uint64_t rootStart = 0;  // FAT16: relative to the partition start
    uint32_t rootEntries = 0;  // FAT16
    uint32_t rootCluster = 0;  // FAT32
};

// The engine's slots of a partition. A copy or a moved-to tree is empty: the
// maps and parent pointers point into the original's nodes, and records are
// only copied or moved before an engine has filled them.
struct FatTree {
    FatNode root;    // "根目录"
    FatNode orphan;  // "零散目录"
    FatNodeMap FatClusterMap;
    FatNodeMap FatDeletedMap;
    FatNameMap FatNameIndex;
    std::vector<uint8_t> fatTable;  // the first FAT copy; empty when not loaded

    FatTree() = default;
    FatTree(const FatTree&) {}
    FatTree& operator=(const FatTree&) {
        Reset();
        return *this;
    }
    std::array<const FatNode*, 2> Tops() const { return {&root, &orphan}; }
    // Empties the tree and its maps and releases the FAT.
    void Reset() {
        root.children.clear();
        orphan.children.clear();
        FatClusterMap.clear();
        FatDeletedMap.clear();
        FatNameIndex.clear();
        fatTable = {};
    }
};

}  // namespace velmora
