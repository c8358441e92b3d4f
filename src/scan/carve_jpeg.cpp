// JPEG images: the markers are walked to the first start of scan, then the
// entropy-coded data and the segments between scans to the end-of-image
// marker. Entropy-coded data holds no marker but restarts (FF bytes in it are
// stuffed), and an embedded thumbnail lies inside a segment the walk steps
// over, so the first end marker reached is the image's own.
#include "scan/carve_formats.h"

#include <cstring>

namespace velmora {
namespace {

constexpr uint64_t kMarkerWalkLimit = 0x13FFFFF;

// Markers followed by a 16-bit length of their segment: frame headers of
// every coding (C0-CF but C8), tables, restart interval, application
// segments and comments.
bool IsSegmentWithLength(uint8_t marker) {
    if (marker >= 0xE0 && marker <= 0xEF) return true;
    if (marker >= 0xC0 && marker <= 0xCF) return marker != 0xC8;
    switch (marker) {
        case 0xDA: case 0xDB: case 0xDC: case 0xDD: case 0xFE: return true;
        default: return false;
    }
}

// Offset of the first start-of-scan segment, or nullopt at a marker that has
// no place before it.
std::optional<uint64_t> WalkToScan(CarveWindow& window) {
    uint64_t h = 0;
    for (;;) {
        ByteView at = window.At(h, 4);
        uint8_t marker = at.U8(1);
        if (at.U8(0) != 0xFF) return std::nullopt;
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

// From the start-of-scan segment at p in rest: the offset just past the end
// marker, or nullopt at a marker that cannot follow a scan or when no end
// lies within the read's limit.
std::optional<uint64_t> EndAfterScan(LongRead& rest, uint64_t p) {
    for (;;) {
        // p is at a marker with a length: step over its segment.
        if (!rest.Holds(p, p + 4)) return std::nullopt;
        p += 2 + uint64_t{rest.From(p).U16Be(2)};
        // Entropy-coded data up to the next marker.
        uint8_t marker = 0;
        for (;;) {
            if (!rest.Holds(p, p + 2)) return std::nullopt;
            std::span<const uint8_t> data = rest.From(p).Sub(0, SIZE_MAX);
            const void* ff = std::memchr(data.data(), 0xFF, data.size() - 1);
            if (!ff) {
                p += data.size() - 1;
                continue;
            }
            size_t at = static_cast<const uint8_t*>(ff) - data.data();
            p += at;
            marker = data[at + 1];
            if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7))
                p += 2;  // stuffed FF or restart
            else if (marker == 0xFF)
                p += 1;  // fill byte before a marker
            else
                break;
        }
        if (marker == 0xD9) return p + 2;
        if (!IsSegmentWithLength(marker)) return std::nullopt;
    }
}

}  // namespace

std::optional<Carved> CarveJpeg(CarveWindow& window) {
    std::optional<uint64_t> scan = WalkToScan(window);
    if (!scan) return std::nullopt;
    // The read starts at the scan's sector, so the walk costs no re-read of it.
    const uint64_t base = *scan - *scan % kCarveSectorBytes;
    LongRead rest(window.reader(), window.Position(base));
    std::optional<uint64_t> end = EndAfterScan(rest, *scan - base);
    if (!end) return std::nullopt;
    return Carved{base + *end, SectorName(window.startSector(), ".jpg")};
}

}  // namespace velmora
