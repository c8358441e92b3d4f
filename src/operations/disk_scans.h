// The scans of a whole disk or one partition: the lost-partition search and
// the deep scan. Each lists what it finds in the disk (also what a stopped
// scan found) and saves it into a scan result file when one is named.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "disk/disk_model.h"
#include "disk/progress_context.h"
#include "operations/outcome.h"
// For showing the scans: the deep scan's progress unit (kDeepScanChunkSectors)
// and how many volumes one scan lists at most (kMaxScanFinds).
#include "scan/deep_scan.h"
#include "scan/listed_volumes.h"

namespace velmora::operations {

// What one scan added to the disk, also one that was stopped, and what
// earlier scans or a scan result file had listed in it before: a scan lists
// nothing twice, so run again it adds nothing.
struct ScanFinds {
    size_t bootSectorVolumes = 0;  // partitions found by their boot sectors
    size_t rebuiltVolumes = 0;     // partitions rebuilt from the traces of a file system
    size_t files = 0;              // files recognised by content
    size_t knownVolumes = 0;       // found partitions listed before the scan
    size_t knownFiles = 0;         // found files listed before the scan
    std::chrono::steady_clock::duration took{};  // the scan itself, without the scan file

    size_t NewVolumes() const { return bootSectorVolumes + rebuiltVolumes; }
};

struct ScanOutcome : Outcome {
    ScanFinds finds;
};

// FAT16, FAT32, exFAT and NTFS volumes the disk's tables lost, probed where
// partitions usually start or, when precise, at every sector. A group is
// refused: its member drives are searched.
ScanOutcome FindLostPartitions(const DiskList& disks, DiskEntry& disk, bool precise, const std::string& scanFile,
                               ProgressContext& progress);

// Every sector of partition (the whole disk when null) read for traces of
// file systems and for files recognised by content. A whole group is
// refused: it has no device of its own, only its volumes can be scanned.
ScanOutcome RunDeepScan(const DiskList& disks, DiskEntry& disk, const PartitionEntry* partition,
                        const std::string& scanFile, ProgressContext& progress);

}  // namespace velmora::operations
