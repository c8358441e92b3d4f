// A disk's partition tables read again in a sector size the user names, for
// a disk whose size the tables do not tell (or tell wrongly).
#pragma once

#include <cstdint>

#include "disk/device_opener.h"
#include "disk/disk_model.h"

namespace velmora {

// Puts the partitions read in sectors of sectorSize bytes (512 or 4096) in
// place of disk's, which go with their trees (partitionsGeneration moves on);
// mount points stay with the partitions that start where they did, and the
// scan results with the disk. False, with the disk unchanged and error
// saying why, when its device cannot be opened or it is a disk group, which
// has no table of its own.
bool ReadPartitionTablesAs(DiskList& disks, DiskEntry& disk, uint32_t sectorSize, platform::OpenError* error,
                           const DeviceOpener& open = OpenSharedDevice);

}  // namespace velmora
