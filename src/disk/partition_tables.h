#pragma once

#include "disk/disk_model.h"
#include "platform/device_handle.h"

namespace velmora {

// Fills disk.partitions from the first sectors of the disk: a volume in sector
// 0, the MBR slots, a GUID partition table and the extended boot record chains.
// disk.sizeBytes and disk.path must be set: the size bounds the sizes read and
// tells a protective MBR slot. The tables are read in disk.sectorSize where
// disk.sectorSizeChosen, else in the size FindTableSectorSize finds from them
// and disk.deviceSectorSize, which is then kept in disk.sectorSize. A dynamic disk may append its group entry to
// disks (before disk itself is appended by the caller).
void ReadPartitionTables(DiskList& disks, DiskEntry& disk, const platform::DeviceHandle& device);

}  // namespace velmora
