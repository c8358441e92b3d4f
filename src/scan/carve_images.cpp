// PNG, GIF, BMP and TIFF images, camera raw files among the TIFFs: PNG chunks
// and GIF blocks are walked to their closing one, a BMP gives its own size,
// and a TIFF ends at the furthest data its directories point to.
#include "scan/carve_formats.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "scan/carve_crc.h"

namespace velmora {
namespace {

bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The bytes of a GIF colour table whose presence and size a packed field
// gives.
uint64_t GifColourTable(uint8_t packed) { return packed & 0x80 ? uint64_t{3} << ((packed & 7) + 1) : 0; }

// The offset after the sub-blocks from h on, up to the empty one that closes
// them; nullopt when they run past what can be recorded.
std::optional<uint64_t> AfterSubBlocks(CarveWindow& window, uint64_t h) {
    for (;;) {
        const uint8_t size = window.At(h, 1).U8(0);
        h += 1 + uint64_t{size};
        if (size == 0) return h;
        if (h > kMaxFoundBytes) return std::nullopt;
    }
}

// Whether the uncompressed pixel rows of a BMP lie between its pixel-data
// offset and its end.
bool BmpPixelsFit(uint64_t width, uint64_t height, uint64_t bits, uint64_t offset, uint64_t size) {
    // Rows are padded to 4 bytes; below 2^33 bytes each, 2^31 of them fit 64 bits.
    const uint64_t row = (width * bits + 31) / 32 * 4;
    return row * height <= size - offset;
}

// TIFF fields in the file's byte order.
class TiffFields {
public:
    TiffFields(CarveWindow& window, bool big) : window_(window), big_(big) {}
    uint16_t U16(uint64_t at) {
        ByteView v = window_.At(at, 2);
        return big_ ? v.U16Be(0) : v.U16(0);
    }
    uint32_t U32(uint64_t at) {
        ByteView v = window_.At(at, 4);
        return big_ ? v.U32Be(0) : v.U32(0);
    }
    CarveWindow& window() { return window_; }

private:
    CarveWindow& window_;
    bool big_;
};

constexpr uint16_t kTiffShort = 3, kTiffLong = 4, kTiffIfd = 13;

struct TiffEntry {
    uint16_t tag = 0, type = 0;
    uint32_t count = 0;
    uint64_t at = 0;  // of the entry's 12 bytes
};

// The bytes of a field type's value; 0 for a type TIFF does not define.
uint64_t TiffTypeBytes(uint16_t type) {
    static constexpr uint8_t kBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < std::size(kBytes) ? kBytes[type] : 0;
}

uint64_t TiffValueBytes(const TiffEntry& e) { return TiffTypeBytes(e.type) * e.count; }

// Where an entry's value lies: in the entry when it fits in 4 bytes.
uint64_t TiffValueAt(TiffFields& fields, const TiffEntry& e) {
    return TiffValueBytes(e) <= 4 ? e.at + 8 : fields.U32(e.at + 8);
}

// The values of an entry of 16- or 32-bit integers; nullopt for another type
// or more than max of them.
std::optional<std::vector<uint32_t>> TiffValues(TiffFields& fields, const TiffEntry& e, uint64_t max) {
    if ((e.type != kTiffShort && e.type != kTiffLong && e.type != kTiffIfd) || e.count > max) return std::nullopt;
    const uint64_t at = TiffValueAt(fields, e);
    std::vector<uint32_t> values(e.count);
    for (uint64_t i = 0; i < e.count; ++i)
        values[i] = e.type == kTiffShort ? fields.U16(at + 2 * i) : fields.U32(at + 4 * i);
    return values;
}

// A strip, tile or JPEG stream pair of offsets and byte counts.
struct TiffPieces {
    uint16_t offsetsTag, countsTag;
};
constexpr TiffPieces kTiffPieces[] = {{273, 279}, {324, 325}, {513, 514}};

// More pieces than this in one directory are taken for a broken one.
constexpr uint64_t kMaxTiffPieces = uint64_t{1} << 20;
constexpr uint64_t kMaxTiffEntries = 1000;
constexpr size_t kMaxTiffDirectories = 64;

// The end of the pieces a pair of entries places; nullopt when the two do
// not describe the same pieces.
std::optional<uint64_t> TiffPiecesEnd(TiffFields& fields, const TiffEntry& offsets, const TiffEntry& counts) {
    std::optional<std::vector<uint32_t>> starts = TiffValues(fields, offsets, kMaxTiffPieces);
    if (!starts || counts.count != starts->size()) return std::nullopt;
    std::optional<std::vector<uint32_t>> sizes = TiffValues(fields, counts, kMaxTiffPieces);
    if (!sizes) return std::nullopt;
    uint64_t end = 0;
    for (size_t i = 0; i < starts->size(); ++i) end = std::max(end, uint64_t{(*starts)[i]} + (*sizes)[i]);
    return end;
}

struct TiffDirectory {
    uint64_t end = 0;              // furthest end of it and of what it places
    std::vector<uint32_t> linked;  // the directories it points to
    bool width = false, length = false, dng = false;
    std::string make;              // the first bytes of the camera's make
};

// The directory at offset at; nullopt when its entry count or a field type
// is not TIFF's, a value would lie in the header, or its pieces do not pair.
std::optional<TiffDirectory> ReadTiffDirectory(TiffFields& fields, uint64_t at) {
    constexpr uint16_t kWidth = 256, kLength = 257, kMake = 271, kSubIfds = 330, kExif = 34665, kGps = 34853,
                       kInteroperability = 40965, kDngVersion = 50706;
    const uint64_t count = fields.U16(at);
    if (count == 0 || count > kMaxTiffEntries) return std::nullopt;
    TiffDirectory dir;
    dir.end = at + 2 + 12 * count + 4;
    std::vector<TiffEntry> entries(count);
    for (uint64_t i = 0; i < count; ++i) {
        TiffEntry& e = entries[i];
        e.at = at + 2 + 12 * i;
        e.tag = fields.U16(e.at);
        e.type = fields.U16(e.at + 2);
        e.count = fields.U32(e.at + 4);
        if (TiffTypeBytes(e.type) == 0) return std::nullopt;
        if (const uint64_t bytes = TiffValueBytes(e); bytes > 4) {
            const uint64_t offset = fields.U32(e.at + 8);
            if (offset < 8) return std::nullopt;
            dir.end = std::max(dir.end, offset + bytes);
        }
    }
    auto find = [&](uint16_t tag) -> const TiffEntry* {
        for (const TiffEntry& e : entries)
            if (e.tag == tag) return &e;
        return nullptr;
    };
    for (const TiffEntry& e : entries) {
        switch (e.tag) {
            case kWidth: dir.width = e.count != 0; break;
            case kLength: dir.length = e.count != 0; break;
            case kDngVersion: dir.dng = true; break;
            case kMake: {
                ByteView text = fields.window().At(TiffValueAt(fields, e), 5);
                std::span<const uint8_t> start = text.Sub(0, std::min<uint64_t>(e.count, 5));
                dir.make.assign(start.begin(), start.end());
                break;
            }
            case kSubIfds: case kExif: case kGps: case kInteroperability:
                // A pointer of another type is not followed: the rest still reads.
                if (auto links = TiffValues(fields, e, kMaxTiffDirectories))
                    dir.linked.insert(dir.linked.end(), links->begin(), links->end());
                break;
            default: break;
        }
    }
    for (const TiffPieces& pieces : kTiffPieces) {
        const TiffEntry* offsets = find(pieces.offsetsTag);
        const TiffEntry* counts = find(pieces.countsTag);
        if (!offsets && !counts) continue;
        if (!offsets || !counts) return std::nullopt;
        std::optional<uint64_t> end = TiffPiecesEnd(fields, *offsets, *counts);
        if (!end) return std::nullopt;
        dir.end = std::max(dir.end, *end);
    }
    dir.linked.push_back(fields.U32(at + 2 + 12 * count));  // the next directory, 0 for none
    return dir;
}

const char* TiffExtension(ByteView header, bool dng, std::string_view make) {
    if (header.Matches(8, "CR")) return ".cr2";
    if (dng) return ".dng";  // a DNG converted from a camera's file keeps its make
    if (make.starts_with("NIKON")) return ".nef";
    if (make.starts_with("SONY")) return ".arw";
    return ".tif";
}

// A BMP of pixel rows or run-length data, which nothing but the sizes checks.
Carved BmpFile(uint64_t size, uint64_t pixels, uint64_t startSector) {
    Carved file{size, SectorName(startSector, ".bmp")};
    file.unchecked.push_back({pixels, size});
    return file;
}

}  // namespace

std::optional<Carved> CarvePng(CarveWindow& window) {
    // IHDR first, 13 bytes, its CRC right: random data gives no such start.
    ByteView head = window.At(0, 33);
    std::span<const uint8_t> header = head.Sub(12, 17);
    if (head.U32Be(8) != 13 || !head.Matches(12, "IHDR") ||
        Crc32(header) != head.U32Be(29))
        return std::nullopt;
    uint64_t h = 8;
    for (;;) {
        ByteView chunk = window.At(h, 8);
        const uint32_t length = chunk.U32Be(0);
        if (length > 0x7FFFFFFF) return std::nullopt;
        for (int i = 4; i < 8; ++i)
            if (!IsLetter(chunk.U8(i))) return std::nullopt;
        h += 12 + uint64_t{length};  // length, type, data, CRC
        if (h > kMaxFoundBytes) return std::nullopt;
        if (chunk.Matches(4, "IEND")) return Carved{h, SectorName(window.startSector(), ".png")};
    }
}

std::optional<Carved> CarveGif(CarveWindow& window) {
    uint64_t h = 13 + GifColourTable(window.At(0, 13).U8(10));
    bool image = false;
    for (;;) {
        const uint8_t block = window.At(h, 1).U8(0);
        if (block == 0x3B) {
            // A file of no image is taken for a signature that came by chance.
            if (!image) return std::nullopt;
            return Carved{h + 1, SectorName(window.startSector(), ".gif")};
        }
        if (block == 0x21) {
            h += 2;  // the label
        } else if (block == 0x2C) {
            h += 10 + GifColourTable(window.At(h, 10).U8(9));
            const uint8_t codeSize = window.At(h, 1).U8(0);
            if (codeSize < 2 || codeSize > 11) return std::nullopt;
            h += 1;
            image = true;
        } else {
            return std::nullopt;
        }
        std::optional<uint64_t> after = AfterSubBlocks(window, h);
        if (!after) return std::nullopt;
        h = *after;
    }
}

std::optional<Carved> CarveBmp(CarveWindow& window) {
    ByteView head = window.At(0, 64);
    const uint64_t size = head.U32(2), offset = head.U32(10), dib = head.U32(14);
    switch (dib) {
        case 12: case 40: case 52: case 56: case 64: case 108: case 124: break;
        default: return std::nullopt;
    }
    if (head.U32(6) != 0 || offset < 14 + dib || offset >= size) return std::nullopt;
    const bool core = dib == 12;
    const uint64_t planes = head.U16(core ? 22 : 26), bits = head.U16(core ? 24 : 28);
    if (planes != 1) return std::nullopt;
    switch (bits) {
        case 1: case 2: case 4: case 8: case 16: case 24: case 32: break;
        default: return std::nullopt;
    }
    if (core) {
        if (head.U16(18) == 0 || head.U16(20) == 0 || !BmpPixelsFit(head.U16(18), head.U16(20), bits, offset, size))
            return std::nullopt;
        return BmpFile(size, offset, window.startSector());
    }
    const int32_t width = static_cast<int32_t>(head.U32(18)), height = static_cast<int32_t>(head.U32(22));
    if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
    const uint64_t rows = static_cast<uint64_t>(height < 0 ? -int64_t{height} : height);
    const uint32_t compression = head.U32(30), imageBytes = head.U32(34);
    switch (compression) {
        case 0: case 3: case 6:  // rows of pixels, with or without bit fields
            if (!BmpPixelsFit(static_cast<uint64_t>(width), rows, bits, offset, size)) return std::nullopt;
            break;
        case 1: case 2: case 4: case 5:  // run-length, JPEG or PNG data of a size given
            if (imageBytes == 0 || imageBytes > size - offset) return std::nullopt;
            break;
        default: return std::nullopt;
    }
    // The JPEG or PNG a BMP holds is its own.
    if (compression == 4 || compression == 5) return Carved{size, SectorName(window.startSector(), ".bmp")};
    return BmpFile(size, offset, window.startSector());
}

std::optional<Carved> CarveTiff(CarveWindow& window) {
    ByteView header = window.At(0, 16);
    TiffFields fields(window, header.Matches(0, "MM"));
    const uint32_t first = fields.U32(4);
    if (first < 8) return std::nullopt;  // the directory would lie in the header
    std::vector<uint32_t> pending{first}, visited;
    uint64_t end = 8;
    bool dng = false;
    std::string make;
    while (!pending.empty() && visited.size() < kMaxTiffDirectories) {
        const uint32_t at = pending.back();
        pending.pop_back();
        if (at < 8 || std::find(visited.begin(), visited.end(), at) != visited.end()) continue;
        visited.push_back(at);
        std::optional<TiffDirectory> dir = ReadTiffDirectory(fields, at);
        // The first directory decides whether this is a TIFF at all; a later
        // one that does not read is passed over with what it points to.
        if (at == first && (!dir || !dir->width || !dir->length)) return std::nullopt;
        if (!dir) continue;
        end = std::max(end, dir->end);
        dng = dng || dir->dng;
        if (make.empty()) make = dir->make;
        pending.insert(pending.end(), dir->linked.rbegin(), dir->linked.rend());
    }
    return Carved{end, SectorName(window.startSector(), TiffExtension(header, dng, make))};
}

}  // namespace velmora
