// The scans of a whole disk or one partition: the lost-partition search and
// the deep scan. Each lists what it finds in the disk (also what a stopped
// scan found) and saves it into a scan result file when one is named.
#pragma once

#include <string>

#include "disk/disk_model.h"
#include "disk/progress_context.h"
#include "operations/outcome.h"
// For showing the scans: the deep scan's progress unit (kDeepScanChunkSectors)
// and how many volumes one scan lists at most (kMaxScanFinds).
#include "scan/deep_scan.h"
#include "scan/listed_volumes.h"

namespace velmora::operations {

// FAT16, FAT32 and NTFS volumes the disk's tables lost, probed where
// partitions usually start or, when precise, at every sector. A group is
// refused: its member drives are searched.
Outcome FindLostPartitions(const DiskList& disks, DiskEntry& disk, bool precise, const std::string& scanFile,
                           ProgressContext& progress);

// Every sector of partition (the whole disk when null) read for traces of
// file systems and for files recognised by content. A whole group is
// refused: it has no device of its own, only its volumes can be scanned.
Outcome RunDeepScan(const DiskList& disks, DiskEntry& disk, const PartitionEntry* partition,
                    const std::string& scanFile, ProgressContext& progress);

}  // namespace velmora::operations
