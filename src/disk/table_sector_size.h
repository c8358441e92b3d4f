// The sector a disk's partition table counts in, told from the table itself:
// an image carries no sector size, and a drive partitioned in a USB enclosure
// that presented 4096-byte sectors reports 512 once attached directly.
#pragma once

#include <cstdint>

#include "platform/device_handle.h"

namespace velmora {

// 512 or 4096. A GPT header at one of the two and not the other decides;
// else the MBR slots, read in each size, that land on volumes passing their
// tests (or on an extended record), where one size finds more; else the
// protective slot, where its size fits one only; else a volume in sector 0
// that counts in 4096-byte sectors. Where nothing tells, reported (a device's
// own size; 4096 stays 4096, anything else is taken as 512).
uint32_t FindTableSectorSize(const platform::DeviceHandle& device, uint64_t sizeBytes, uint32_t reported);

}  // namespace velmora
