// How a window holds a disk or a partition of the disk list across
// operations. A disk stays where it is for as long as the list lives (the
// list only grows); a partition entry and its tree may go while an operation
// runs, so the reference notes the generations the disk layer counts and
// hands out the partition only while they still hold.
#pragma once

#include <cstdint>

#include "disk/disk_model.h"

namespace velmora::ui {

class RecordRef {
public:
    RecordRef() = default;
    explicit RecordRef(DiskEntry& disk, PartitionEntry* partition = nullptr);

    bool Empty() const { return disk_ == nullptr; }
    DiskEntry* Disk() const { return disk_; }
    // Null when none was named or the disk's partitions were replaced since.
    PartitionEntry* Partition() const;
    // The disk's partitions are the list they were when referred to.
    bool PartitionsCurrent() const { return disk_ && disk_->partitionsGeneration == partitionsGeneration_; }
    // Whether a partition was named, live or not.
    bool NamesPartition() const { return partition_ != nullptr; }
    // The partition is live and holds the tree it held when referred to.
    bool TreeCurrent() const;
    // No found file of the disk was dropped since.
    bool FoundFilesCurrent() const;
    // The same records, whatever the generations.
    bool SameRecords(const RecordRef& other) const {
        return disk_ == other.disk_ && partition_ == other.partition_;
    }

private:
    DiskEntry* disk_ = nullptr;
    PartitionEntry* partition_ = nullptr;
    uint64_t partitionsGeneration_ = 0;
    uint64_t treeGeneration_ = 0;
    uint64_t foundFilesGeneration_ = 0;
};

}  // namespace velmora::ui
