// The file tree the FAT engine builds into a partition: nodes held by value in
// their parents' child lists, which never move them. disk/partition_tree_slot.h
// says how long nodes stay valid.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "disk/disk_model.h"
#include "fs/node_kind.h"
#include "fs/tree_children.h"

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

// The partition's tree while it holds one from the FAT engine. Neither
// copied nor moved: parent pointers point at its nodes.
struct FatTree final : PartitionTree {
    FatNode root;    // "根目录"
    FatNode orphan;  // "零散目录"
    std::vector<uint8_t> fatTable;  // the first FAT copy; empty when not loaded

    std::array<const FatNode*, 2> Tops() const { return {&root, &orphan}; }
};

}  // namespace velmora
