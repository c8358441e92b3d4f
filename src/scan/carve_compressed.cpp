// 7z archives, ended where their start header puts the closing header, and
// gzip files, ended by inflating each member up to its checked trailer.
#include <zlib.h>

#include <array>
#include <cstring>
#include <memory>

#include "scan/carve_crc.h"
#include "scan/carve_formats.h"

namespace velmora {
namespace {

// 7z's closing header is a few KiB, or a few MiB for a huge file list.
constexpr uint64_t kMaxSevenZipHeader = 64 * kMiB;
// A gzip header's file name or comment is a line of text, not pages.
constexpr uint64_t kMaxGzipText = 64 * 1024;
// Deflate expands up to 1032-fold: past this much output a member is given
// up, so one hostile stream cannot hold the scan for hours.
constexpr uint64_t kMaxInflated = 64ull * 1024 * kMiB;

constexpr uint8_t kGzipHeaderCrc = 0x02, kGzipExtra = 0x04, kGzipName = 0x08, kGzipComment = 0x10;

// The file's bytes in order for a walk that may go on up to 4 GiB: a LongRead
// placed anew each time its reach runs out.
class SourceBytes {
public:
    explicit SourceBytes(CarveWindow& window) : window_(window) {}

    // The bytes held from offset h on, at least one; empty past 4 GiB.
    std::span<const uint8_t> From(uint64_t h) {
        if (h >= kMaxFoundBytes) return {};
        if (!read_ || h < base_ || h - base_ + kMiB > LongRead::kLimit) {
            base_ = h - h % kCarveSectorBytes;
            read_.emplace(window_.reader(), window_.Position(base_));
        }
        if (!read_->Holds(h - base_, h - base_ + 1)) return {};
        return read_->From(h - base_).Sub(0, SIZE_MAX);
    }

private:
    CarveWindow& window_;
    std::optional<LongRead> read_;
    uint64_t base_ = 0;
};

// The offset after the zero that ends the text at h; nullopt when none
// comes within kMaxGzipText.
std::optional<uint64_t> AfterZero(CarveWindow& window, uint64_t h) {
    for (const uint64_t limit = h + kMaxGzipText; h < limit;) {
        const uint64_t piece = kCarveSectorBytes - h % kCarveSectorBytes;
        std::span<const uint8_t> bytes = window.At(h, piece).Sub(0, piece);
        if (const void* zero = std::memchr(bytes.data(), 0, bytes.size()))
            return h + (static_cast<const uint8_t*>(zero) - bytes.data()) + 1;
        h += piece;
    }
    return std::nullopt;
}

// Where the deflate data of the gzip member starting at h begins; nullopt
// when no member header is there.
std::optional<uint64_t> GzipDataStart(CarveWindow& window, uint64_t h) {
    ByteView header = window.At(h, 12);
    const uint8_t flags = header.U8(3);
    if (!header.Matches(0, "\x1F\x8B\x08") || (flags & 0xE0) != 0) return std::nullopt;
    std::optional<uint64_t> p = h + 10;
    if (flags & kGzipExtra) p = *p + 2 + header.U16(10);
    if (flags & kGzipName) p = AfterZero(window, *p);
    if (p && (flags & kGzipComment)) p = AfterZero(window, *p);
    if (p && (flags & kGzipHeaderCrc)) {
        const uint16_t stored = window.At(*p, 2).U16(0);
        if ((WindowCrc32(window, h, *p - h) & 0xFFFF) != stored) return std::nullopt;
        *p += 2;
    }
    return p;
}

struct Inflater {
    z_stream stream{};
    bool ready = inflateInit2(&stream, -15) == Z_OK;  // raw deflate: gzip's own header and trailer
    ~Inflater() {
        if (ready) inflateEnd(&stream);
    }
};

// The offset after the member's trailer, its deflate data starting at p;
// nullopt when the data does not inflate to its end or the trailer's CRC-32
// and size are not those of what it gave.
std::optional<uint64_t> InflateMember(CarveWindow& window, SourceBytes& source, uint64_t p) {
    Inflater inflater;
    if (!inflater.ready) return std::nullopt;
    z_stream& z = inflater.stream;
    std::array<uint8_t, 32 * 1024> out;  // what was inflated is only counted
    uint32_t crc = 0;
    uint64_t inflated = 0;
    for (;;) {
        std::span<const uint8_t> in = source.From(p);
        if (in.empty()) return std::nullopt;
        z.next_in = const_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(std::min<size_t>(in.size(), kMiB));
        const uInt given = z.avail_in;
        int result = Z_OK;
        while (z.avail_in > 0 && result == Z_OK) {
            z.next_out = out.data();
            z.avail_out = out.size();
            result = inflate(&z, Z_NO_FLUSH);
            const size_t produced = out.size() - z.avail_out;
            crc = Crc32(std::span(out).first(produced), crc);
            inflated += produced;
            if (inflated > kMaxInflated) return std::nullopt;
        }
        p += given - z.avail_in;
        if (result == Z_STREAM_END) break;
        if (result != Z_OK) return std::nullopt;
    }
    ByteView trailer = window.At(p, 8);
    if (trailer.U32(0) != crc || trailer.U32(4) != static_cast<uint32_t>(inflated)) return std::nullopt;
    return p + 8;
}

}  // namespace

std::optional<Carved> CarveSevenZip(CarveWindow& window) {
    constexpr uint8_t kHeader = 0x01, kEncodedHeader = 0x17;
    ByteView start = window.At(0, 32);
    if (Crc32(start.Sub(12, 20)) != start.U32(8)) return std::nullopt;
    // start views the window, which the closing header's reads move.
    const uint64_t offset = start.U64(12), size = start.U64(20);
    const uint32_t headerCrc = start.U32(28);
    std::optional<uint64_t> header = CheckedAdd(32, offset);
    std::optional<uint64_t> end = header ? CheckedAdd(*header, size) : std::nullopt;
    if (!end || *end > kMaxFoundBytes || size > kMaxSevenZipHeader) return std::nullopt;
    // An empty archive is its start header alone; any other ends with its
    // closing header, whose CRC-32 the start header holds.
    if (size != 0 || offset != 0) {
        const uint8_t kind = window.At(*header, 1).U8(0);
        if ((kind != kHeader && kind != kEncodedHeader) || WindowCrc32(window, *header, size) != headerCrc)
            return std::nullopt;
    }
    return Carved{*end, SectorName(window.startSector(), ".7z")};
}

std::optional<Carved> CarveGzip(CarveWindow& window) {
    SourceBytes source(window);
    // Members that follow one another directly are one file (cat a.gz b.gz).
    uint64_t end = 0;
    while (std::optional<uint64_t> data = GzipDataStart(window, end)) {
        std::optional<uint64_t> next = InflateMember(window, source, *data);
        if (!next) break;
        end = *next;
    }
    if (end == 0) return std::nullopt;
    return Carved{end, SectorName(window.startSector(), ".gz")};
}

}  // namespace velmora
