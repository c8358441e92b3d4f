/*
 * Compresses data in independent chunks. Each chunk goes through a greedy search that writes
 * groups of up to eight literals or back-references behind a flag byte, and the raw bytes are
 * stored instead when that saves nothing.
 */
#include "support/lznt1_writer.h"

#include <algorithm>

#include "fs/ntfs/lznt1.h"

namespace velmora::test {
namespace {

void Put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Bits of a back-reference's length field at pos (above 0): 12, less one for
// each doubling of pos beyond 16.
unsigned LengthBits(size_t pos) {
    unsigned bits = 12;
    // Position 16 keeps 12 bits, 17 leaves 11, and positions from 2049 to the end of a 4096-byte
    // chunk leave 4.
    for (size_t i = pos - 1; i >= 0x10; i >>= 1) --bits;
    return bits;
}

std::vector<uint8_t> CompressBlock(std::span<const uint8_t> block) {
    std::vector<uint8_t> out;
    size_t pos = 0;
    while (pos < block.size()) {
        size_t flagAt = out.size();
        out.push_back(0);
        for (unsigned token = 0; token < 8 && pos < block.size(); ++token) {
            size_t best = 0;
            size_t bestDisplacement = 0;
            // LengthBits() subtracts one from pos, which would wrap at 0.
            unsigned bits = pos == 0 ? 12 : LengthBits(pos);
            size_t maxLength = std::min<size_t>((size_t{1} << bits) + 2, block.size() - pos);
            size_t maxDisplacement = std::min<size_t>(pos, size_t{1} << (16 - bits));
            // A match may run on into the bytes it produces, so distance 1 covers a run of one
            // repeated byte. Equal lengths keep the nearest distance.
            for (size_t d = 1; d <= maxDisplacement && best < maxLength; ++d) {
                size_t n = 0;
                while (n < maxLength && block[pos + n] == block[pos + n - d]) ++n;
                if (n > best) best = n, bestDisplacement = d;
            }
            if (best >= 3) {
                // At position 20 the length has 11 bits, so distance 5 and length 10 give 4 << 11
                // | 7 = 0x2007.
                Put16(out, static_cast<uint16_t>((bestDisplacement - 1) << bits | (best - 3)));
                out[flagAt] = static_cast<uint8_t>(out[flagAt] | 1u << token);
                pos += best;
            } else {
                out.push_back(block[pos++]);
            }
        }
    }
    return out;
}

}  // namespace

std::vector<uint8_t> CompressLznt1(std::span<const uint8_t> data) {
    std::vector<uint8_t> out;
    for (size_t start = 0; start < data.size(); start += kLznt1ChunkBytes) {
        std::span<const uint8_t> block = data.subspan(start, std::min(kLznt1ChunkBytes, data.size() - start));
        std::vector<uint8_t> compressed = CompressBlock(block);
        bool useCompressed = compressed.size() < block.size();
        std::span<const uint8_t> body = useCompressed ? std::span<const uint8_t>(compressed) : block;
        // Bits 12-14 hold the signature 3; the low 12 bits the body size - 1.
        Put16(out, static_cast<uint16_t>((useCompressed ? 0xB000 : 0x3000) | (body.size() - 1)));
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

}  // namespace velmora::test
