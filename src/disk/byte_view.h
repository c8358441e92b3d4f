// Fields of on-disk structures, read with bounds checks: a field that does not
// lie wholly inside the buffer reads as zero. Little-endian unless named Be.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace velmora {

// Wraps a borrowed byte buffer and decodes integers, text matches and sub-ranges at given offsets.
// Numeric reads and text matches go through Holds, the one place that decides whether a field
// fits; Sub clips instead of refusing. The view copies nothing, so the buffer must outlive it and
// the spans Sub returns.
class ByteView {
public:
    ByteView(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    // Lets a fixed-size span convert to a ByteView in one implicit step; going through the dynamic
    // span would take two user-defined conversions.
    template <size_t N>
    ByteView(std::span<const uint8_t, N> bytes) : bytes_(bytes) {}
    ByteView(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

    size_t size() const { return bytes_.size(); }
    bool Holds(uint64_t offset, uint64_t length) const {
        // Subtracting from the size avoids offset + length, which could wrap for a huge offset.
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }
    uint8_t U8(uint64_t offset) const { return Holds(offset, 1) ? bytes_[offset] : 0; }
    uint16_t U16(uint64_t offset) const { return static_cast<uint16_t>(Le(offset, 2)); }
    uint32_t U32(uint64_t offset) const { return static_cast<uint32_t>(Le(offset, 4)); }
    uint64_t U64(uint64_t offset) const { return Le(offset, 8); }
    uint16_t U16Be(uint64_t offset) const { return static_cast<uint16_t>(Be(offset, 2)); }
    uint32_t U32Be(uint64_t offset) const { return static_cast<uint32_t>(Be(offset, 4)); }
    uint64_t U64Be(uint64_t offset) const { return Be(offset, 8); }
    bool Matches(uint64_t offset, std::string_view text) const {
        return Holds(offset, text.size()) && std::memcmp(bytes_.data() + offset, text.data(), text.size()) == 0;
    }
    // The part [offset, offset + length) clipped to the buffer.
    std::span<const uint8_t> Sub(uint64_t offset, uint64_t length) const {
        if (offset >= bytes_.size()) return {};
        return bytes_.subspan(offset, std::min<uint64_t>(length, bytes_.size() - offset));
    }

private:
    uint64_t Le(uint64_t offset, unsigned width) const {
        if (!Holds(offset, width)) return 0;
        uint64_t value = 0;
        // The cast comes before the shift because a byte promotes to int, too narrow for shifts up
        // to 56. Bytes 55 AA give 0xAA55.
        for (unsigned i = 0; i < width; ++i) value |= static_cast<uint64_t>(bytes_[offset + i]) << (8 * i);
        return value;
    }
    uint64_t Be(uint64_t offset, unsigned width) const {
        if (!Holds(offset, width)) return 0;
        uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i) value = value << 8 | bytes_[offset + i];
        return value;
    }
    std::span<const uint8_t> bytes_;
};

}  // namespace velmora
