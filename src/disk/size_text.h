#pragma once

#include <cstdint>
#include <string>

namespace velmora {

// The disk list's size text: "50.0 KB", "50.0 MB", "0.2 GB".
std::string FormatSizeText(uint64_t bytes);

// Bytes in that many 512-byte sectors, saturating instead of wrapping.
uint64_t SectorsToBytes(uint64_t sectors);

}  // namespace velmora
