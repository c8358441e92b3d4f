// What a file-system engine builds into a partition, and the slot of the
// partition that holds it. The trees are the engines' own types (FatTree,
// NtfsTree in src/fs); the disk model only owns one and frees it.
//
// Views keep pointers to nodes. A node stays at its address for as long as
// its tree is held: a tree lives on the heap and is never copied or moved,
// child lists never move their nodes, and moving a partition moves only the
// pointer to its tree. Appending to a disk (the partitions and found files a
// scan adds) or a disk to the disk list moves nothing either. A tree, and
// every node in it, goes when
//   - its partition is opened again, as after a format-recovery scan,
//     whether or not the opening succeeds: the engine renews the slot's
//     tree, and the slot's generation moves on;
//   - its partition goes: a scan result file loaded into the disk replaces
//     its partitions (DiskEntry::partitionsGeneration moves on), or the disk
//     list goes.
// A view notes the generations with its rows and drops the rows once one
// differs; comparing tree pointers would not do, for a new tree may be
// allocated where the old one was. Found files have a generation of their
// own (DiskEntry::foundFilesGeneration): a tree build drops those it lists.
// An engine fills the new tree on the worker thread after the generation
// moved on; views read it once the operation has ended.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>

namespace velmora {

// The base of the engines' trees, through which the slot frees one.
class PartitionTree {
public:
    PartitionTree(const PartitionTree&) = delete;
    PartitionTree& operator=(const PartitionTree&) = delete;
    virtual ~PartitionTree() = default;

protected:
    PartitionTree() = default;
};

// Empty until an engine first opens the partition.
class PartitionTreeSlot {
public:
    PartitionTreeSlot() = default;
    // The tree moves with its partition and stays where it is on the heap;
    // the slot left behind is empty, and its generation moves on.
    PartitionTreeSlot(PartitionTreeSlot&& other) noexcept
        : tree_(std::move(other.tree_)), generation_(other.generation_) {
        ++other.generation_;
    }
    // Only a partition that holds no tree is copied: a find of a scan, say,
    // made the start of another. Copying one that holds a tree throws: a copy
    // with an empty tree would pass for the partition with nothing on it.
    PartitionTreeSlot(const PartitionTreeSlot& other) { RefuseTree(other); }
    // A partition taking another's place: its own tree goes, and the tree it
    // takes (none from a copy) is new to the views of this slot.
    PartitionTreeSlot& operator=(const PartitionTreeSlot& other) {
        RefuseTree(other);
        tree_.reset();
        ++generation_;
        return *this;
    }
    PartitionTreeSlot& operator=(PartitionTreeSlot&& other) noexcept {
        if (this != &other) {
            tree_ = std::move(other.tree_);
            generation_ = std::max(generation_, other.generation_) + 1;
            ++other.generation_;
        }
        return *this;
    }

    // The tree held when it is a Tree; null otherwise.
    template <class Tree>
    Tree* Get() {
        return dynamic_cast<Tree*>(tree_.get());
    }
    template <class Tree>
    const Tree* Get() const {
        return dynamic_cast<const Tree*>(tree_.get());
    }
    // Frees the tree held and holds a new, empty Tree in its place. The old
    // tree goes first: two trees of a large volume need not fit at once.
    template <class Tree>
    Tree& Renew() {
        tree_.reset();
        ++generation_;
        tree_ = std::make_unique<Tree>();
        return static_cast<Tree&>(*tree_);
    }
    uint64_t Generation() const { return generation_; }

private:
    static void RefuseTree(const PartitionTreeSlot& source) {
        if (source.tree_) throw std::logic_error("a partition that holds a tree is moved, not copied");
    }

    std::unique_ptr<PartitionTree> tree_;
    uint64_t generation_ = 0;
};

}  // namespace velmora
