// JPEG images: the markers are walked to the first start of scan, then the
// entropy-coded data and the segments between scans to the end-of-image
// marker. Entropy-coded data holds no marker but restarts (FF bytes in it are
// stuffed), and an embedded thumbnail lies inside a segment the walk steps
// over, so the first end marker reached is the image's own. A multi-picture
// file (camera previews, stereo pairs) goes on with the further images its
// index segment places after that end.
// A file whose frame the scan decoder checks is decoded when the walk
// found no end (it met a marker that cannot follow a scan), or found one
// but through bytes that do not look coded (text or zeros, which hold no
// FF), or through restart markers out of turn or in a wrong number (another
// JPEG's entropy data, which passes the walk): where decoding fails, the
// file is looked for as two pieces with foreign sectors between; if none is
// found it is kept as the walk found it.
#include "scan/carve_formats.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "scan/jpeg_gap.h"
#include "scan/jpeg_scan_decoder.h"

namespace velmora {
namespace {

constexpr uint64_t kMarkerWalkLimit = 0x13FFFFF;
// Photos' coded data holds stretches without an FF byte of a few KiB (where
// the image is flat its codes repeat), text holds nothing but.
constexpr uint64_t kPlainStretch = 16 * 1024;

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
    uint64_t entropy = 0;     // offset of its entropy-coded data
    uint64_t furtherEnd = 0;  // end of the further images, 0 when none
    bool checkable = true;    // every segment so far suits the decoder
};

// Hands the segment at h to the decoder when it needs it.
void AddSegment(CarveWindow& window, uint64_t h, uint64_t segment, JpegScanDecoder& decoder, Markers& found) {
    const uint8_t marker = window.At(h, 2).U8(1);
    if (!found.checkable || !JpegScanDecoder::Reads(marker)) return;
    if (segment < 2) {
        found.checkable = false;
        return;
    }
    constexpr size_t kPiece = 256;
    std::vector<uint8_t> payload(segment - 2);
    for (size_t at = 0; at < payload.size(); at += kPiece) {
        const size_t need = std::min(kPiece, payload.size() - at);
        std::span<const uint8_t> piece = window.At(h + 4 + at, need).Sub(0, need);
        std::copy(piece.begin(), piece.end(), payload.begin() + static_cast<std::ptrdiff_t>(at));
    }
    found.checkable = decoder.Add(marker, payload) == JpegFrameSupport::kSupported;
}

// The walk up to the first scan, handing the decoder the segments it
// needs; nullopt at a marker that has no place before it.
std::optional<Markers> WalkToScan(CarveWindow& window, JpegScanDecoder& decoder) {
    Markers found;
    uint64_t h = 0;
    for (;;) {
        ByteView at = window.At(h, 12);
        const uint8_t marker = at.U8(1);
        const uint64_t segment = at.U16Be(2);
        if (at.U8(0) != 0xFF) return std::nullopt;
        if (IsJpegSegmentWithLength(marker)) AddSegment(window, h, segment, decoder, found);
        if (marker == 0xDA) {
            found.scan = h;
            found.entropy = h + 2 + segment;
            found.checkable = found.checkable && decoder.Ready();
            return found;
        }
        if (marker == 0xE2 && at.Matches(4, std::string_view("MPF\0", 4)) && found.furtherEnd == 0)
            found.furtherEnd = MultiPictureEnd(window, h + 8);
        if (marker == 0xD8)
            h += 2;
        else if (IsJpegSegmentWithLength(marker))
            h += 2 + segment;
        else
            return std::nullopt;
        if (h > kMarkerWalkLimit) return std::nullopt;
    }
}

// What the walk saw of the entropy-coded data that may tell of foreign
// bytes in it: the restart markers of the first scan (how many, and whether
// their numbers came in turn), and text or zeros, which hold no FF (coded
// data, near random, holds one in 256 bytes).
struct ScanSigns {
    uint64_t restarts = 0;
    bool inTurn = true;
    bool uncoded = false;  // a long stretch without FF, or a sector of zeros
    uint64_t withoutFf = 0;

    // bytes, from offset at on, hold no FF.
    void Plain(std::span<const uint8_t> bytes, uint64_t at) {
        withoutFf += bytes.size();
        uncoded = uncoded || withoutFf >= kPlainStretch;
        for (uint64_t s = (at + kCarveSectorBytes - 1) / kCarveSectorBytes * kCarveSectorBytes;
             !uncoded && s + kCarveSectorBytes <= at + bytes.size(); s += kCarveSectorBytes) {
            const uint8_t* sector = bytes.data() + (s - at);
            uncoded = std::all_of(sector, sector + kCarveSectorBytes, [](uint8_t b) { return b == 0; });
        }
    }
};

// From the start-of-scan segment at p in rest: the offset just past the end
// marker, or nullopt at a marker that cannot follow a scan or when no end
// lies within the read's limit.
std::optional<uint64_t> EndAfterScan(LongRead& rest, uint64_t p, ScanSigns& signs) {
    for (bool first = true;; first = false) {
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
                signs.Plain(data.first(data.size() - 1), p);
                p += data.size() - 1;
                continue;
            }
            size_t at = static_cast<const uint8_t*>(ff) - data.data();
            signs.Plain(data.first(at), p);
            signs.withoutFf = 0;
            p += at;
            marker = data[at + 1];
            if (marker >= 0xD0 && marker <= 0xD7 && first) {
                signs.inTurn = signs.inTurn && uint64_t{marker} - 0xD0 == signs.restarts % 8;
                ++signs.restarts;
            }
            if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7))
                p += 2;  // stuffed FF or restart
            else if (marker == 0xFF)
                p += 1;  // fill byte before a marker
            else
                break;
        }
        if (marker == 0xD9) return p + 2;
        if (!IsJpegSegmentWithLength(marker)) return std::nullopt;
    }
}

// The file's bytes from base on, through a long read.
class LongReadBytes : public JpegBytes {
public:
    LongReadBytes(LongRead& read, uint64_t base) : read_(read), base_(base) {}

    std::span<const uint8_t> From(uint64_t p) override {
        const uint64_t at = p - base_;
        if (!read_.Holds(at, at + 1)) return {};
        return read_.From(at).Sub(0, SIZE_MAX);
    }

private:
    LongRead& read_;
    uint64_t base_;
};

}  // namespace

std::optional<Carved> CarveJpeg(CarveWindow& window) {
    JpegScanDecoder decoder;
    std::optional<Markers> markers = WalkToScan(window, decoder);
    if (!markers) return std::nullopt;
    // The read starts on the sector boundary before the scan.
    const uint64_t base = markers->scan - markers->scan % kCarveSectorBytes;
    std::optional<LongRead> rest(std::in_place, window.reader(), window.Position(base));
    ScanSigns signs;
    std::optional<uint64_t> end = EndAfterScan(*rest, markers->scan - base, signs);
    std::optional<Carved> found;
    if (end) found = Carved{std::max(base + *end, markers->furtherEnd), SectorName(window.startSector(), ".jpg")};
    // The further images of a multi-picture file are placed by offsets into
    // an unbroken file.
    if (!markers->checkable || markers->furtherEnd != 0) return found;
    // Decoding every image the walk ended would slow the scan down by a
    // quarter: one is decoded only when what the walk saw tells of foreign
    // bytes in it.
    if (end && signs.inTurn && signs.restarts == decoder.restarts() && !signs.uncoded) return found;

    // Decoding reads on from what the walk still holds, or anew when a
    // long file made it let go of the scan's start.
    if (rest->From(markers->entropy - base).size() == 0) rest.emplace(window.reader(), window.Position(base));
    JpegBreakPoints breaks;
    {
        JpegDecodeState state = decoder.Start(markers->entropy);
        LongReadBytes bytes(*rest, base);
        if (decoder.Decode(state, bytes, &breaks).status != JpegDecodeStatus::kFailed) return found;
    }
    // The search reads through the thread's long-read buffer as well.
    rest.reset();
    std::optional<JpegJoin> join = FindJpegContinuation(window.reader(), window.Position(0), decoder, breaks);
    if (!join) return found;
    const uint64_t first = window.startSector();
    Carved joined(join->length, SectorName(first, ".jpg"));
    joined.pieces = {{first, join->breakAt / kCarveSectorBytes},
                     {first + join->continuation / kCarveSectorBytes,
                      (join->length - join->breakAt + kCarveSectorBytes - 1) / kCarveSectorBytes}};
    return joined;
}

}  // namespace velmora
