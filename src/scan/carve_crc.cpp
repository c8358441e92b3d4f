#include "scan/carve_crc.h"

#include <zlib.h>

namespace velmora {

uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc) {
    // zlib takes a 32-bit length; the pieces here are far smaller.
    return static_cast<uint32_t>(crc32(crc, bytes.data(), static_cast<uInt>(bytes.size())));
}

uint32_t WindowCrc32(CarveWindow& window, uint64_t h, uint64_t size) {
    uint32_t crc = 0;
    while (size > 0) {
        const uint64_t piece = std::min(size, kCarveSectorBytes - h % kCarveSectorBytes);
        crc = Crc32(window.At(h, piece).Sub(0, piece), crc);
        h += piece;
        size -= piece;
    }
    return crc;
}

}  // namespace velmora
