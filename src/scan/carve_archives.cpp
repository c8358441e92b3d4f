// ZIP archives (Office Open XML and OpenDocument packages among them) and
// RAR archives of both layouts, walked record by record to their closing
// record.
#include "scan/carve_formats.h"

#include <algorithm>

#include "scan/carve_crc.h"

namespace velmora {
namespace {

// Past this a length cannot be recorded, so the walk gives up.
constexpr uint64_t kArchiveLimit = 0xFFFFFFFF;

constexpr uint32_t kZipLocalHeader = 0x04034B50;
constexpr uint32_t kZipCentralHeader = 0x02014B50;
constexpr uint32_t kZipEndOfDirectory = 0x06054B50;
constexpr uint32_t kZipDataDescriptor = 0x08074B50;
// An archive too large for the end record's fields has these before it.
constexpr uint32_t kZip64EndOfDirectory = 0x06064B50;
constexpr uint32_t kZip64EndLocator = 0x07064B50;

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

// The OpenDocument extension named by the stored "mimetype" entry such a
// package starts with, or nullptr.
const char* OpenDocumentExtension(CarveWindow& window) {
    static constexpr std::string_view kMimeType = "application/vnd.oasis.opendocument.";
    static constexpr std::pair<std::string_view, const char*> kKinds[] = {
        {"text", ".odt"}, {"spreadsheet", ".ods"}, {"presentation", ".odp"}, {"graphics", ".odg"}};
    ByteView header = window.At(0, 64);
    const uint32_t size = header.U32(18);
    if (!header.Matches(26, std::string_view("\x08\x00", 2)) || !header.Matches(30, "mimetype") ||
        header.U16(8) != 0 || size != header.U32(22) || size > 64)
        return nullptr;
    ByteView data = window.At(38 + uint64_t{header.U16(28)}, size);
    std::span<const uint8_t> bytes = data.Sub(0, size);
    std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!content.starts_with(kMimeType)) return nullptr;
    for (const auto& [kind, extension] : kKinds)
        if (content.substr(kMimeType.size()) == kind) return extension;
    return nullptr;
}

// The bytes of entry data after the local header at h: its 32-bit
// compressed size or, when that is 0xFFFFFFFF, the one its Zip64 extra
// field gives (after the original size when that field is 0xFFFFFFFF too).
std::optional<uint64_t> LocalDataSize(CarveWindow& window, uint64_t h, ByteView header) {
    constexpr uint32_t kInZip64 = 0xFFFFFFFF;
    constexpr uint16_t kZip64Extra = 0x0001;
    if (header.U32(18) != kInZip64) return header.U32(18);
    const uint64_t skip = header.U32(22) == kInZip64 ? 8 : 0;
    uint64_t p = h + 30 + header.U16(26);
    for (const uint64_t end = p + header.U16(28); p + 4 <= end;) {
        ByteView field = window.At(p, 20);
        const uint16_t length = field.U16(2);
        if (field.U16(0) == kZip64Extra) {
            if (length < skip + 8) return std::nullopt;
            return field.U64(4 + skip);
        }
        p += 4 + uint64_t{length};
    }
    return std::nullopt;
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
    const char* openDocument = OpenDocumentExtension(window);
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
            case kZipLocalHeader: {
                const uint64_t header = 30 + uint64_t{at.U16(26)} + at.U16(28);
                std::optional<uint64_t> data = LocalDataSize(window, h, at);  // moves the window
                std::optional<uint64_t> next = data ? CheckedAdd(h + header, *data) : std::nullopt;
                if (!next) return std::nullopt;
                h = *next;
                break;
            }
            case kZipCentralHeader:
                if (const char* found = OfficeExtension(at)) extension = found;
                h += 46 + uint64_t{at.U16(28)} + at.U16(30) + at.U16(32);
                break;
            case kZipEndOfDirectory: {
                uint64_t length = h + 22 + at.U16(20);
                if (openDocument) extension = openDocument;
                else if (!officePackage) extension = ".zip";
                return Carved{length, SectorName(window.startSector(), extension)};
            }
            case kZip64EndOfDirectory: {
                std::optional<uint64_t> next = CheckedAdd(h + 12, at.U64(4));
                if (!next) return std::nullopt;
                h = *next;
                break;
            }
            case kZip64EndLocator:
                h += 20;
                break;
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

namespace {

// A RAR block: where the next one starts (past the block's data) and the
// block's type.
struct RarBlock {
    uint64_t next;
    uint64_t type;
};

// Walks RAR blocks from h on, the first of type first, to the end block;
// block reads the one at an offset, nullopt when none is there.
template <typename ReadBlock>
std::optional<Carved> WalkRarBlocks(CarveWindow& window, uint64_t h, uint64_t first, uint64_t endType,
                                    ReadBlock block) {
    for (uint64_t expected = first;; expected = 0) {
        std::optional<RarBlock> at = block(window, h);
        if (!at || (expected != 0 && at->type != expected)) return std::nullopt;
        h = at->next;
        if (at->type == endType) return Carved{h, SectorName(window.startSector(), ".rar")};
        if (h > kArchiveLimit) return std::nullopt;
    }
}

// A block of the 1.5-4 layout: CRC16, type, flags, header size, then with
// the add-size flag a 32-bit data size.
std::optional<RarBlock> Rar4Block(CarveWindow& window, uint64_t h) {
    constexpr uint16_t kAddSize = 0x8000;
    ByteView block = window.At(h, 16);
    uint8_t type = block.U8(2);
    uint16_t headerSize = block.U16(5);
    if (type < 0x72 || type > 0x7B || headerSize < 7) return std::nullopt;
    uint64_t next = h + headerSize;
    if (block.U16(3) & kAddSize) next += block.U32(7);
    return RarBlock{next, type};
}

// A RAR5 variable-length integer at p, 7 bits a byte from the lowest; p
// moves past it. nullopt when it runs past bytes or past 64 bits.
std::optional<uint64_t> ReadVint(ByteView bytes, uint64_t& p) {
    uint64_t value = 0;
    for (unsigned shift = 0; shift < 64 && p < bytes.size(); shift += 7) {
        const uint8_t b = bytes.U8(p++);
        value |= uint64_t{b & 0x7Fu} << shift;
        if ((b & 0x80) == 0) return value;
    }
    return std::nullopt;
}

// A RAR5 block: CRC-32 of the header from its size field on, header size,
// type, flags, then as the flags say the extra area's and the data's sizes.
std::optional<RarBlock> Rar5Block(CarveWindow& window, uint64_t h) {
    constexpr uint64_t kMaxHeader = 2 * kMiB;  // the size field is at most 3 bytes
    constexpr uint64_t kHasExtra = 0x01, kHasData = 0x02;
    ByteView block = window.At(h, 64);
    uint64_t p = 4;
    const std::optional<uint64_t> headerSize = ReadVint(block, p);
    if (!headerSize || *headerSize == 0 || *headerSize > kMaxHeader) return std::nullopt;
    const uint64_t headerEnd = p + *headerSize;
    const std::optional<uint64_t> type = ReadVint(block, p), flags = ReadVint(block, p);
    std::optional<uint64_t> extra = 0, data = 0;
    if (flags && (*flags & kHasExtra)) extra = ReadVint(block, p);
    if (flags && (*flags & kHasData)) data = ReadVint(block, p);
    if (!type || *type < 1 || *type > 5 || !extra || !data || p > headerEnd || *extra > headerEnd - p)
        return std::nullopt;
    const uint32_t crc = block.U32(0);  // read before the CRC's reads move the window
    if (WindowCrc32(window, h + 4, headerEnd - 4) != crc) return std::nullopt;
    std::optional<uint64_t> next = CheckedAdd(h + headerEnd, *data);
    if (!next) return std::nullopt;
    return RarBlock{*next, *type};
}

}  // namespace

std::optional<Carved> CarveRar(CarveWindow& window) {
    // The signature is the marker block (type 0x72); the end block is 0x7B.
    return WalkRarBlocks(window, 0, 0x72, 0x7B, Rar4Block);
}

std::optional<Carved> CarveRar5(CarveWindow& window) {
    // After the signature the main archive header (1); the end block is 5.
    // An archive whose headers are encrypted starts with type 4 instead and
    // cannot be walked.
    return WalkRarBlocks(window, 8, 1, 5, Rar5Block);
}

}  // namespace velmora
