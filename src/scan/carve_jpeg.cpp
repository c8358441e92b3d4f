// JPEG images: the markers are walked to the start of the scan, then the
// end-of-image marker is searched for, taken only where the rest of its
// sector is empty so that the end of an embedded thumbnail is passed over.
#include "scan/carve_formats.h"

#include <algorithm>
#include <cstring>

namespace velmora {
namespace {

constexpr uint64_t kMarkerWalkLimit = 0x13FFFFF;

bool IsSegmentWithLength(uint8_t marker) {
    if (marker >= 0xE0 && marker <= 0xEF) return true;
    switch (marker) {
        case 0xC0: case 0xC1: case 0xC4: case 0xDB: case 0xDC: case 0xDD: case 0xFE: return true;
        default: return false;
    }
}

// Offset of the start-of-scan segment, or nullopt at a marker that has no
// place before it.
std::optional<uint64_t> WalkToScan(CarveWindow& window) {
    uint64_t h = 0;
    for (;;) {
        ByteView at = window.At(h, 4);
        uint8_t marker = at.U8(1);
        if (marker == 0xDA) return h;
        if (marker == 0xD8)
            h += 2;
        else if (IsSegmentWithLength(marker))
            h += 2 + uint64_t{at.U16Be(2)};
        else
            return std::nullopt;
        if (h > kMarkerWalkLimit) return std::nullopt;
    }
}

// Whether FF D9 at e ends the image: what follows it in its sector is zero.
bool EndsImage(std::span<const uint8_t> data, size_t e) {
    ByteView view(data);
    size_t used = (e + 4) % kCarveSectorBytes;
    if (used == 0) return true;
    size_t rest = kCarveSectorBytes - used;
    if (rest <= 8) {
        std::span<const uint8_t> tail = view.Sub(e + 2, rest);
        return std::find(tail.begin(), tail.end(), uint8_t{0}) != tail.end();
    }
    if (!view.Holds(e + 2, 8)) return false;
    return view.U64(e + 2) == 0;
}

// Bytes EndsImage looks at past e.
constexpr size_t kEndLookahead = 10;

}  // namespace

std::optional<Carved> CarveJpeg(CarveWindow& window) {
    std::optional<uint64_t> scan = WalkToScan(window);
    if (!scan) return std::nullopt;
    const uint64_t h = (*scan + kCarveSectorBytes - 1) / kCarveSectorBytes * kCarveSectorBytes;
    LongRead rest(window.reader(), window.Position(h));
    auto end = rest.Search(kEndLookahead, [](std::span<const uint8_t> data, size_t from, size_t limit) -> std::optional<size_t> {
        for (size_t e = from; e < limit; ++e) {
            const void* ff = std::memchr(data.data() + e, 0xFF, limit - e);
            if (!ff) return std::nullopt;
            e = static_cast<const uint8_t*>(ff) - data.data();
            if (e + 3 < data.size() && data[e + 1] == 0xD9 && EndsImage(data, e)) return e;
        }
        return std::nullopt;
    });
    if (!end) return std::nullopt;
    return Carved{h + *end + 4, SectorName(window.startSector(), ".jpg")};
}

}  // namespace velmora
