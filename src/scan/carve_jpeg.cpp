// JPEG images: the markers are walked to the first start of scan, then the
// entropy-coded data and the segments between scans to the end-of-image
// marker. Entropy-coded data holds no marker but restarts (FF bytes in it are
// stuffed), and an embedded thumbnail lies inside a segment the walk steps
// over, so the first end marker reached is the image's own. A multi-picture
// file (camera previews, stereo pairs) goes on with the further images its
// index segment places after that end.
#include "scan/carve_formats.h"

#include <algorithm>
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

// The end of the last further image a multi-picture index names, its TIFF
// structure at t; 0 when it names none that starts as a JPEG.
uint64_t MultiPictureEnd(CarveWindow& window, uint64_t t) {
    constexpr uint16_t kEntryTag = 0xB002;
    constexpr uint64_t kMaxImages = 64;
    ByteView header = window.At(t, 8);
    const bool big = header.Matches(0, "MM\0*");
    if (!big && !header.Matches(0, "II*\0")) return 0;
    auto u16 = [&](uint64_t at) { ByteView v = window.At(at, 2); return big ? v.U16Be(0) : v.U16(0); };
    auto u32 = [&](uint64_t at) { ByteView v = window.At(at, 4); return big ? v.U32Be(0) : v.U32(0); };
    const uint64_t ifd = t + u32(t + 4);
    const uint16_t tags = u16(ifd);
    for (uint64_t i = 0; i < tags; ++i) {
        const uint64_t tag = ifd + 2 + 12 * i;
        if (u16(tag) != kEntryTag) continue;
        const uint64_t entries = t + u32(tag + 8);
        uint64_t end = 0;
        const uint64_t images = std::min<uint64_t>(u32(tag + 4) / 16, kMaxImages);
        for (uint64_t e = 0; e < images; ++e) {
            const uint64_t size = u32(entries + 16 * e + 4), offset = u32(entries + 16 * e + 8);
            if (offset == 0) continue;  // the first image, this one
            if (window.At(t + offset, 2).U16Be(0) != 0xFFD8) return 0;
            end = std::max(end, t + offset + size);
        }
        return end;
    }
    return 0;
}

struct Markers {
    uint64_t scan = 0;        // offset of the first start-of-scan segment
    uint64_t furtherEnd = 0;  // end of the further images, 0 when none
};

// The walk up to the first scan; nullopt at a marker that has no place
// before it.
std::optional<Markers> WalkToScan(CarveWindow& window) {
    Markers found;
    uint64_t h = 0;
    for (;;) {
        ByteView at = window.At(h, 12);
        const uint8_t marker = at.U8(1);
        const uint64_t segment = at.U16Be(2);
        if (at.U8(0) != 0xFF) return std::nullopt;
        if (marker == 0xDA) {
            found.scan = h;
            return found;
        }
        if (marker == 0xE2 && at.Matches(4, std::string_view("MPF\0", 4)) && found.furtherEnd == 0)
            found.furtherEnd = MultiPictureEnd(window, h + 8);
        if (marker == 0xD8)
            h += 2;
        else if (IsSegmentWithLength(marker))
            h += 2 + segment;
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
    std::optional<Markers> markers = WalkToScan(window);
    if (!markers) return std::nullopt;
    // The read starts on the sector boundary before the scan.
    const uint64_t base = markers->scan - markers->scan % kCarveSectorBytes;
    LongRead rest(window.reader(), window.Position(base));
    std::optional<uint64_t> end = EndAfterScan(rest, markers->scan - base);
    if (!end) return std::nullopt;
    return Carved{std::max(base + *end, markers->furtherEnd), SectorName(window.startSector(), ".jpg")};
}

}  // namespace velmora
