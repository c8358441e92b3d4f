// What a tree node stands for, as the FAT and NTFS engines mark it in the low
// four bits of a node's flags.
#pragma once

#include <cstdint>

namespace velmora {

enum class NodeKind : uint8_t {
    kNone = 0,
    kDeletedDirectory = 1,
    kDeletedFile = 2,
    kDirectory = 3,
    kFile = 4,
};

inline bool IsFolderKind(NodeKind kind) { return kind == NodeKind::kDeletedDirectory || kind == NodeKind::kDirectory; }
inline bool IsDeletedKind(NodeKind kind) { return kind == NodeKind::kDeletedDirectory || kind == NodeKind::kDeletedFile; }

}  // namespace velmora
