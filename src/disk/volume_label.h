#pragma once

#include <cstdint>
#include <string>

#include "disk/disk_model.h"
#include "platform/device_handle.h"

namespace velmora {

// The label of the volume of that kind starting at startSector (FAT16, FAT32,
// NTFS, exFAT, ext); empty when none is found or the kind has none.
std::string ReadVolumeLabel(const platform::DeviceHandle& device, uint64_t startSector, FsKind kind);

}  // namespace velmora
