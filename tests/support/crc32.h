// The CRC-32 of zip, GPT and RAR, bit by bit: the fixtures' own, not the
// parser's table, so a fault in one is not hidden by the other.
#pragma once

#include <cstdint>
#include <span>

namespace velmora::test {

inline uint32_t Crc32(std::span<const uint8_t> bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

}  // namespace velmora::test
