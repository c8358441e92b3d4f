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
    uint32_t flavor = 0;  // as PartitionEntry::hfsFlavor, 3 for HFSX; 0 when no HFS header
};

// header: the 1024 bytes at volume byte 1024. "BD" gives flavour 4 when an
// HFS+ volume is embedded, else 1, with the HFS volume name; "H+" gives 2 and
// "only hfs+"; "HX" gives 3 and "HFSX".
HfsName HfsNameOf(std::span<const uint8_t> header);

// The HFS header two sectors after startSector (512-byte sectors).
HfsName ReadHfsName(const platform::DeviceHandle& device, uint64_t startSector);

// For an HFS, HFS+ or wrapped HFS+ volume: kind 25, hfsFlavor, fsName ("HFS",
// "HFS+" or "HFS+ in HFS"), label and diskPath. False, and the entry left as
// it was, for any other header (HFSX included).
bool SetHfsVolume(std::span<const uint8_t> header, const std::string& diskPath, PartitionEntry& entry);

// sectorZero: the first 2048 bytes of the disk, starting with the driver
// descriptor "ER". Appends the map's HFS-family entries.
void ReadAppleMap(std::span<const uint8_t> sectorZero, DiskEntry& disk, const platform::DeviceHandle& device);

// header: the 1024 bytes at disk byte 2 × blockSize. Appends at most one entry.
void ReadWholeDiskHfs(std::span<const uint8_t> header, DiskEntry& disk);

}  // namespace velmora
