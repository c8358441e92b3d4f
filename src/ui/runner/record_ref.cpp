/*
 * Notes the generation counters of a disk and its partition's tree at construction, then compares
 * them later to tell whether the records are still those.
 */
#include "ui/runner/record_ref.h"

namespace velmora::ui {

RecordRef::RecordRef(DiskEntry& disk, PartitionEntry* partition)
    : disk_(&disk), partition_(partition), partitionsGeneration_(disk.partitionsGeneration),
      treeGeneration_(partition ? partition->tree.Generation() : 0), foundFilesGeneration_(disk.foundFilesGeneration) {}

PartitionEntry* RecordRef::Partition() const {
    return PartitionsCurrent() ? partition_ : nullptr;
}

bool RecordRef::TreeCurrent() const {
    // Going through Partition() keeps a stale pointer from being followed.
    const PartitionEntry* partition = Partition();
    return partition && partition->tree.Generation() == treeGeneration_;
}

bool RecordRef::FoundFilesCurrent() const { return disk_ && disk_->foundFilesGeneration == foundFilesGeneration_; }

}  // namespace velmora::ui
