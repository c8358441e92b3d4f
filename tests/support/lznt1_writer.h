// A greedy LZNT1 compressor, so decompression can be tested on round trips.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velmora::test {

// One chunk per 4096 bytes of data: compressed when that is shorter, else
// stored. No terminating header.
std::vector<uint8_t> CompressLznt1(std::span<const uint8_t> data);

}  // namespace velmora::test
