// LVM2 physical volumes: the label in the disk's second block and the volume
// group's text metadata, recorded in the disk's LVM fields.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "disk/disk_model.h"
#include "platform/device_handle.h"

namespace velmora {

// labelSector: the disk's second block (disk.blockSize bytes). False when it
// is no LVM2 label, so the caller goes on with its other tests; true when the
// label was found and read (fills memberDiskId, groupId, extentSize, devSize,
// peStart, peCount and logicalVolumes).
bool ReadLvmLabel(std::span<const uint8_t> labelSector, const platform::DeviceHandle& device, DiskEntry& disk);

// The value of the first occurrence of key in the metadata text: for "stripes"
// what stands between the next '[' and the next ']', for any other key the rest
// of its line after "= ". Empty when any of these is missing.
std::string LvmValue(std::string_view text, std::string_view key);
// The text from the start up to the brace that closes its first '{'; empty
// when there is no '{' or it is never closed.
std::string LvmBlock(std::string_view text);

}  // namespace velmora
