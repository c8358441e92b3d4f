#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "disk/disk_model.h"
#include "platform/device_handle.h"

namespace velmora {

// The label of the volume of that kind starting at startSector (FAT16, FAT32,
// NTFS, exFAT, ext); empty when none is found or the kind has none.
std::string ReadVolumeLabel(const platform::DeviceHandle& device, uint64_t startSector, FsKind kind);
// The same with the volume's geometry taken from bootSector, the boot sector
// the volume was found by: its backup copy when the first sector is gone.
std::string ReadVolumeLabel(const platform::DeviceHandle& device, uint64_t startSector, FsKind kind,
                            std::span<const uint8_t> bootSector);

}  // namespace velmora
