// Disks from Apple machines: the Apple partition map and HFS volumes that
// start at the disk's first byte. Entries get kind 25 (listed, not browsed).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "disk/disk_model.h"
#include "platform/device_handle.h"

namespace velmora {

struct HfsName {
    std::string label;
    uint32_t flavor = 0;  // as PartitionEntry::hfsFlavor; 0 when no HFS header
};

// The HFS header two sectors after startSector.
HfsName ReadHfsName(const platform::DeviceHandle& device, uint64_t startSector);

// sectorZero: the first 2048 bytes of the disk, starting with the driver
// descriptor "ER". Appends the map's HFS-family entries.
void ReadAppleMap(std::span<const uint8_t> sectorZero, DiskEntry& disk, const platform::DeviceHandle& device);

// header: the 1024 bytes at disk byte 2 × blockSize. Appends at most one entry.
void ReadWholeDiskHfs(std::span<const uint8_t> header, DiskEntry& disk);

}  // namespace velmora
