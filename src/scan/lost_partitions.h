// The lost-partition search: FAT16, FAT32 and NTFS volumes found on a whole
// disk by their boot sectors, whatever its partition tables say, appended to
// the disk's partition list.
#pragma once

#include <cstdint>

#include "disk/disk_model.h"
#include "disk/progress_context.h"
#include "platform/device_handle.h"

namespace velmora {

enum class LostPartitionMode { kQuick = 0, kPrecise = 2 };

// Opens disk.path read-only and searches it. 0 when it cannot be opened or a
// precise sweep was stopped; 1 otherwise (a stopped quick sweep too). What was
// appended before a stop stays.
int SearchLostPartitions(DiskEntry& disk, LostPartitionMode mode, ProgressContext& progress);

// The same on a device already open on the disk's bytes.
int SearchLostPartitions(DiskEntry& disk, const platform::DeviceHandle& device, LostPartitionMode mode,
                         ProgressContext& progress);

}  // namespace velmora
