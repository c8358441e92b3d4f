// ZIP archives (Office Open XML packages among them) and RAR archives, walked
// record by record to their closing record.
#include "scan/carve_formats.h"

#include <algorithm>

namespace velmora {
namespace {

// Past this a length cannot be recorded, so the walk gives up.
constexpr uint64_t kArchiveLimit = 0xFFFFFFFF;

constexpr uint32_t kZipLocalHeader = 0x04034B50;
constexpr uint32_t kZipCentralHeader = 0x02014B50;
constexpr uint32_t kZipEndOfDirectory = 0x06054B50;
constexpr uint32_t kZipDataDescriptor = 0x08074B50;

// The Office Open XML extension named by a central directory entry's first
// path component, or nullptr.
const char* OfficeExtension(ByteView header) {
    uint16_t nameLength = header.U16(28);
    std::span<const uint8_t> start = header.Sub(46, std::min<uint16_t>(nameLength, 6));
    std::string_view name(reinterpret_cast<const char*>(start.data()), start.size());
    size_t slash = name.find('/');
    if (slash == std::string_view::npos && nameLength > name.size()) return nullptr;
    std::string_view folder = name.substr(0, slash);
    if (folder == "xl") return ".xlsx";
    if (folder == "ppt") return ".pptx";
    if (folder == "word") return ".docx";
    return nullptr;
}

// Where the central directory starts, found from its end record at or after
// from: the first end record whose directory ends right at it and begins with
// the entry of the local header at the archive's start. For archives whose
// entries give their sizes only after their data (in a data descriptor), which
// the record walk cannot step over.
std::optional<uint64_t> DirectoryByItsEnd(CarveWindow& window, uint64_t from) {
    const uint64_t base = from - from % kCarveSectorBytes;
    LongRead rest(window.reader(), window.Position(base));
    uint64_t p = from - base;
    while (std::optional<uint64_t> hit = rest.Find(p, "PK\x05\x06")) {
        rest.Holds(*hit, *hit + 22);
        ByteView end = rest.From(*hit);
        const uint64_t at = base + *hit;
        const uint64_t size = end.U32(12), offset = end.U32(16);
        if (offset + size == at && offset < at) {
            ByteView first = window.At(offset, 46);
            if (first.U32(0) == kZipCentralHeader && first.U32(42) == 0) return offset;
        }
        p = *hit + 1;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Carved> CarveZip(CarveWindow& window) {
    const bool officePackage = window.At(0, 64).Matches(30, "[Content_Types].xml");
    const char* extension = "";
    uint64_t h = 0;
    bool searched = false;
    for (;;) {
        ByteView at = window.At(h, 64);
        if (!at.Matches(0, "PK")) {
            if (searched) return std::nullopt;
            searched = true;
            std::optional<uint64_t> directory = DirectoryByItsEnd(window, h);
            if (!directory) return std::nullopt;
            h = *directory;
            continue;
        }
        switch (at.U32(0)) {
            case kZipLocalHeader:
                h += 30 + uint64_t{at.U16(26)} + at.U16(28) + at.U32(18);
                break;
            case kZipCentralHeader:
                if (const char* found = OfficeExtension(at)) extension = found;
                h += 46 + uint64_t{at.U16(28)} + at.U16(30) + at.U16(32);
                break;
            case kZipEndOfDirectory: {
                uint64_t length = h + 22 + at.U16(20);
                return Carved{length, SectorName(window.startSector(), officePackage ? extension : ".zip")};
            }
            case kZipDataDescriptor:
                h += at.Matches(4, "PK") ? 4 : 16;
                break;
            default:
                h += 4;
                break;
        }
        if (h > kArchiveLimit) return std::nullopt;
    }
}

std::optional<Carved> CarveRar(CarveWindow& window) {
    constexpr uint8_t kEndOfArchive = 0x7B;
    constexpr uint16_t kAddSize = 0x8000;  // a 32-bit data size follows the header
    uint64_t h = 0;
    for (;;) {
        ByteView block = window.At(h, 16);
        uint8_t type = block.U8(2);
        uint16_t headerSize = block.U16(5);
        if (type < 0x72 || type > kEndOfArchive || headerSize < 7) return std::nullopt;
        h += headerSize;
        if (block.U16(3) & kAddSize) h += block.U32(7);
        if (type == kEndOfArchive) return Carved{h, SectorName(window.startSector(), ".rar")};
        if (h > kArchiveLimit) return std::nullopt;
    }
}

}  // namespace velmora
