// The lost-partition search: FAT16, FAT32, exFAT and NTFS volumes found on a whole
// disk by their boot sectors, whatever its partition tables say, appended to
// the disk's partition list.
#pragma once

#include <cstdint>

#include "disk/device_opener.h"
#include "disk/disk_model.h"
#include "disk/progress_context.h"
#include "platform/device_handle.h"
#include "scan/listed_volumes.h"

namespace velmora {

enum class LostPartitionMode { kQuick = 0, kPrecise = 2 };

// Opens disk.path read-only through open and searches it: the boot-sector
// chains and the default-MFT probe first, then the sweep of the mode. Volumes
// found go at the end of disk.partitions, named "Partition<entry count>", with
// origin 2 (1 for an MFT found only at its default place), each reported to
// progress as found; one already listed at the same start with a kind of the
// same family is not listed again. Once kMaxScanFinds
// were appended, no more are and disk.findsCapped says so. disk.cylinders is
// set from the size and the geometry (255 heads, 63 sectors per track where
// the disk gives none). 0 when it cannot be opened or a precise sweep was
// stopped; 1 otherwise (a stopped quick sweep too). What was appended before a
// stop stays.
int SearchLostPartitions(DiskEntry& disk, LostPartitionMode mode, ProgressContext& progress,
                         const DeviceOpener& open = OpenSharedDevice);

// The same on a device already open on the disk's bytes.
int SearchLostPartitions(DiskEntry& disk, const platform::DeviceHandle& device, LostPartitionMode mode,
                         ProgressContext& progress);

}  // namespace velmora
