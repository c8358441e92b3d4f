// The deep scan: every sector of a disk or a partition read once for traces
// of file systems (boot sectors, MFT records, FAT tables and directory
// sectors) and for files recognised by content. It appends the volumes found
// or rebuilt to the disk's partitions (at most kMaxScanFinds, then
// disk.findsCapped is set; the entry for the found MFT areas comes on top) and
// fills its found collections.
#pragma once

#include <cstdint>

#include "disk/disk_model.h"
#include "disk/progress_context.h"
#include "disk/volume_reader.h"
#include "scan/listed_volumes.h"

namespace velmora {

// Sectors per chunk: the unit of the scan's progress.
inline constexpr uint64_t kDeepScanChunkSectors = 20480;

// Scans [firstSector, firstSector + count), clamped to what can be read,
// through the partition's reader (the disk itself without a partition), its
// devices opened through open. 0 when that cannot be opened, else 1 (also
// when stopped: what was gathered is still processed). Each volume appended
// and each file found is reported to progress as found.
int DeepScan(DiskEntry& disk, ProgressContext& progress, uint64_t firstSector, uint64_t count,
             const PartitionEntry* partition, const DeviceOpener& open = OpenSharedDevice);

// The same through a reader already open on what partition's sectors are read
// from; labels of the volumes found are read through device when given.
void DeepScan(DiskEntry& disk, const VolumeReader& reader, const platform::DeviceHandle* device,
              ProgressContext& progress, uint64_t firstSector, uint64_t count, const PartitionEntry* partition);

}  // namespace velmora
