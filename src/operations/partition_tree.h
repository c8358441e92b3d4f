// Opening a partition's tree for browsing and saving: the engine its kind
// selects, after the format-recovery scan when asked.
#pragma once

#include <string>

#include "disk/disk_model.h"
#include "disk/progress_context.h"
#include "operations/outcome.h"

namespace velmora::operations {

struct TreeOutcome : Outcome {
    std::string engine;  // "FAT12", "FAT16", "FAT32" or "NTFS"
};

// Builds the partition's tree with its engine (kCannotBrowse for a kind that
// has none), after the format-recovery scan when formatScan is set. An NTFS
// tree holds every record, live or deleted, and needs no scan.
TreeOutcome OpenPartitionTree(DiskEntry& disk, PartitionEntry& partition, bool formatScan, ProgressContext& progress);

// The format-recovery scan, then the tree built from what it found; the scan
// result saved to scanFile after (none when empty), which is checked against
// what disks' disk reads before the scan starts.
TreeOutcome RunFormatScan(const DiskList& disks, DiskEntry& disk, PartitionEntry& partition,
                          const std::string& scanFile, ProgressContext& progress);

}  // namespace velmora::operations
