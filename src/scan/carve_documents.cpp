// PDF documents, by their closing "%EOF", and compound documents (Word,
// Excel, PowerPoint), by their directory and summary information.
#include "scan/carve_formats.h"

#include <algorithm>

#include "disk/path_part.h"
#include "platform/text_encoding.h"

namespace velmora {
namespace {

constexpr uint32_t kNoSector = 0xFFFFFFA0;  // this and above mark an absent stream

// The sector (from the document's start) after the one a directory entry
// names, or nullopt when the entry names none.
std::optional<uint64_t> StreamSector(ByteView entry) {
    // The 512-byte header lies before sector 0, hence the + 1: an entry naming sector 3 gives 4,
    // which is byte 2048 of the document.
    uint32_t sector = entry.U32(116);
    if (sector >= kNoSector) return std::nullopt;
    return uint64_t{sector} + 1;
}

bool EntryNameIs(ByteView entry, std::u16string_view start) {
    // Names are UTF-16 and just the given start is compared, so "Work" accepts "Workbook" too.
    for (size_t i = 0; i < start.size(); ++i)
        if (entry.U16(2 * i) != start[i]) return false;
    return true;
}

struct SummaryStrings {
    std::string title, author, application;
};

// A string property of the summary stream's first section: an 8-bit string
// up to its terminating NUL, cut at the window's end.
std::optional<std::string> PropertyString(ByteView summary, uint64_t offset) {
    // offset counts from the section's start, taken to be byte 48. The type comes first, then the
    // length, then the text: offset 100 puts the length at 152 and the text at 156.
    uint32_t length = summary.U32(52 + offset);
    if (length > 2048) return std::nullopt;
    std::span<const uint8_t> bytes = summary.Sub(56 + offset, length);
    bytes = bytes.first(static_cast<size_t>(std::find(bytes.begin(), bytes.end(), uint8_t{0}) - bytes.begin()));
    return std::string(bytes.begin(), bytes.end());
}

std::optional<SummaryStrings> ReadSummary(ByteView summary) {
    constexpr uint32_t kTitle = 2, kAuthor = 4, kApplication = 18;
    uint64_t count = summary.U32(52);
    // The id and offset pairs must fit the 1024 bytes read: 120 properties give 1020 and pass, 121
    // give 1028 and fail. count is 64 bits wide, so the product cannot wrap.
    if (count * 8 + 60 > 1023) return std::nullopt;
    SummaryStrings strings;
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t id = summary.U32(56 + 8 * i);
        uint32_t offset = summary.U32(60 + 8 * i);
        // Tested before the id, so a far offset rejects the summary even when its property is not
        // wanted.
        if (offset > 976) return std::nullopt;
        std::string* target = id == kTitle ? &strings.title
                              : id == kAuthor ? &strings.author
                              : id == kApplication ? &strings.application
                                                   : nullptr;
        if (!target) continue;
        auto text = PropertyString(summary, offset);
        if (!text) return std::nullopt;
        *target = std::move(*text);
    }
    return strings;
}

const char* ApplicationExtension(std::string_view application) {
    if (application == "Microsoft Office Word") return ".doc";
    if (application == "Microsoft Excel") return ".xls";
    if (application == "Microsoft Office PowerPoint") return ".ppt";
    return nullptr;
}

// A name made from the document's own title or author: one harmless path
// component that keeps the extension.
std::string DocumentName(std::string_view stem, std::string_view extension) {
    std::string name(stem);
    for (char& c : name)
        if (c == '\r' || c == '\n') c = '$';
    name += extension;
    return CleanPathPart(name);
}

std::string Gbk(const std::string& text) {
    return platform::GbkToUtf8(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace

// Takes the first "%EOF" from the second sector on. The hit counts from that sector, so 512 is
// added back, and 4 for the marker: a hit at 1000 gives a length of 1516.
std::optional<Carved> CarvePdf(CarveWindow& window) {
    constexpr size_t kEofBefore = 0x9FFFFC;
    LongRead rest(window.reader(), window.Position(kCarveSectorBytes));
    auto eof = rest.Search(3, [](std::span<const uint8_t> data, size_t from, size_t limit) -> std::optional<size_t> {
        // A marker may start at limit - 1 and run 3 bytes on, so the range is widened by the
        // lookahead; min keeps it inside the data once the buffer is full.
        size_t end = std::min(limit + 3, data.size());
        const void* hit = memmem(data.data() + from, end - from, "%EOF", 4);
        if (!hit) return std::nullopt;
        return static_cast<const uint8_t*>(hit) - data.data();
    });
    if (!eof || *eof >= kEofBefore) return std::nullopt;
    return Carved{kCarveSectorBytes + *eof + 4, SectorName(window.startSector(), ".pdf")};
}

std::optional<Carved> CarveCompoundDocument(CarveWindow& window) {
    ByteView header = window.At(0, 64);
    // A 512-byte table sector holds 128 entries, each mapping 512 bytes, so 3 table sectors give
    // 196608. A count of 0 gives length 0, which CarveFileAt drops. Both header fields are taken
    // before the next At, which may overwrite the bytes behind this view.
    const uint64_t length = uint64_t{header.U32(44)} * 65536;  // allocation-table sectors × what each maps
    const uint64_t directory = uint64_t{header.U32(48)} + 1;

    const char* extension = nullptr;
    std::optional<uint64_t> summarySector, rootSector;
    ByteView entries = window.At(directory * kCarveSectorBytes, 1024);
    for (uint64_t i = 0; i < 8; ++i) {
        ByteView entry(entries.Sub(i * 128, 128));
        // The last matching entry decides the extension.
        if (EntryNameIs(entry, u"Work")) extension = ".xls";
        else if (EntryNameIs(entry, u"Word")) extension = ".doc";
        else if (EntryNameIs(entry, u"Powe")) extension = ".ppt";
        else if (EntryNameIs(entry, u"\u0005Sum")) summarySector = StreamSector(entry);
        else if (EntryNameIs(entry, u"Root")) rootSector = StreamSector(entry);
    }

    SummaryStrings strings;
    if (!extension) {
        // Without a usable summary sector among the eight entries, the root entry's sector is read
        // as the summary instead.
        std::optional<uint64_t> sector = summarySector ? summarySector : rootSector;
        if (!sector) return std::nullopt;
        auto read = ReadSummary(window.At(*sector * kCarveSectorBytes, 1024));
        if (!read) return std::nullopt;
        extension = ApplicationExtension(read->application);
        if (!extension) return std::nullopt;
        strings = std::move(*read);
    }
    // When a stream name already gave the extension, strings is still empty and the name is just
    // the sector number, as in "2048.xls".
    std::string stem = !strings.title.empty() ? Gbk(strings.title)
                                              : Gbk(strings.author) + std::to_string(window.startSector());
    return Carved{length, DocumentName(stem, extension)};
}

}  // namespace velmora
