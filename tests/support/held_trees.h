// The tree an engine built into a partition, for tests that look inside it.
#pragma once

#include <stdexcept>

#include "fs/fat/fat_tree.h"
#include "fs/ntfs/ntfs_tree.h"

namespace velmora::test {

// Throws, which fails the test, when the partition holds no Tree.
template <class Tree, class Partition>
auto& HeldTree(Partition& partition) {
    auto* tree = partition.tree.template Get<Tree>();
    if (!tree) throw std::logic_error("the partition holds no tree of that kind");
    return *tree;
}

inline auto& FatOf(auto& partition) { return HeldTree<FatTree>(partition); }
inline auto& NtfsOf(auto& partition) { return HeldTree<NtfsTree>(partition); }

}  // namespace velmora::test
