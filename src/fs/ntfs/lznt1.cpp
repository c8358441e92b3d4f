#include "fs/ntfs/lznt1.h"

#include <algorithm>
#include <array>

namespace velmora {
namespace {

using Block = std::array<uint8_t, kLznt1ChunkBytes>;

// The low bits of a back-reference hold the length; the more of the block
// is behind, the more bits the displacement takes.
unsigned LengthBits(size_t pos) {
    unsigned bits = 12;
    for (size_t i = pos - 1; i >= 0x10; i >>= 1) --bits;
    return bits;
}

// Expands one compressed chunk into block (zero beforehand); false when the
// chunk is invalid.
bool ExpandChunk(std::span<const uint8_t> data, Block& block) {
    size_t in = 0;
    size_t pos = 0;
    while (in < data.size()) {
        uint8_t flags = data[in++];
        for (int token = 0; token < 8 && in < data.size(); ++token, flags >>= 1) {
            if ((flags & 1) == 0) {
                if (pos >= block.size()) return false;
                block[pos++] = data[in++];
                continue;
            }
            if (data.size() - in < 2 || pos == 0) return false;
            uint16_t reference = static_cast<uint16_t>(data[in] | data[in + 1] << 8);
            in += 2;
            unsigned bits = LengthBits(pos);
            size_t length = (reference & ((1u << bits) - 1)) + 3;
            size_t displacement = (reference >> bits) + 1;
            if (displacement > pos || length > block.size() - pos) return false;
            // Byte by byte: an overlapping reference repeats what it copies.
            for (size_t k = 0; k < length; ++k, ++pos) block[pos] = block[pos - displacement];
        }
    }
    return true;
}

}  // namespace

size_t DecompressLznt1(std::span<const uint8_t> input, std::span<uint8_t> output) {
    size_t in = 0;
    size_t produced = 0;
    while (produced < output.size() && input.size() - in >= 2) {
        uint16_t header = static_cast<uint16_t>(input[in] | input[in + 1] << 8);
        if (header == 0) break;
        size_t dataSize = (header & 0x0FFF) + 1;
        if (input.size() - in - 2 < dataSize) break;
        std::span<const uint8_t> data = input.subspan(in + 2, dataSize);
        in += 2 + dataSize;
        Block block{};
        bool valid = true;
        if ((header & 0x8000) != 0) {
            valid = ExpandChunk(data, block);
            if (!valid) block.fill(0);
        } else {
            // A chunk holds at most 4096 bytes of data, the size of its block.
            std::copy(data.begin(), data.end(), block.begin());
        }
        size_t n = std::min(block.size(), output.size() - produced);
        std::copy_n(block.begin(), n, output.begin() + static_cast<ptrdiff_t>(produced));
        produced += n;
        if (!valid) break;
    }
    return produced;
}

}  // namespace velmora
