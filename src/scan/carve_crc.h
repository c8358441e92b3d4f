// CRC-32 (zlib's) of a stretch of a carved file, for the formats whose
// headers carry one.
#pragma once

#include <cstdint>
#include <span>

#include "scan/carve_reads.h"

namespace velmora {

uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);

// The CRC-32 of size bytes from offset h on, read through the window a
// sector at a time.
uint32_t WindowCrc32(CarveWindow& window, uint64_t h, uint64_t size);

}  // namespace velmora
