#pragma once

#include "disk/disk_model.h"
#include "platform/device_handle.h"

namespace velmora {

// Fills disk.partitions from the first sectors of the disk: a volume in sector
// 0, the MBR slots, a GUID partition table and the extended boot record chains.
// disk.sizeBytes must be set: it bounds the sizes read and tells a protective
// MBR slot.
void ReadPartitionTables(DiskEntry& disk, const platform::DeviceHandle& device);

}  // namespace velmora
