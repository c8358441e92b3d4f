// The main sweeps of the lost-partition search: a quick one that probes where
// partitions usually start on each cylinder, and a precise one that tests
// every sector of the disk.
#pragma once

#include <cstdint>

#include "disk/progress_context.h"
#include "scan/lost_partition_disk.h"

namespace velmora::lost {

struct CylinderGeometry {
    uint64_t heads = 255;
    uint64_t sectorsPerTrack = 63;
    uint64_t cylinders = 0;
};

// Probes each cylinder's first sector and the one 63 sectors later, and also
// sector 2048, for a boot sector or the FAT32 or exFAT copy of one; an NTFS
// backup boot sector just before a probe yields the volume it ends. One progress step
// per cylinder; a stop ends the sweep.
void QuickCylinderScan(SearchDisk& disk, const CylinderGeometry& geometry, ProgressContext& progress);

// Tests every sector of each whole 10 MiB chunk; an NTFS backup boot sector
// yields its volume's start, and so does a FAT32 or exFAT copy
// (StartOfBootSector). False when stopped.
bool PreciseSectorScan(SearchDisk& disk, ProgressContext& progress);

}  // namespace velmora::lost
