// PDF documents, by their last "%%EOF", and compound documents (Word,
// Excel, PowerPoint), by their directory and summary information.
#include "scan/carve_formats.h"

#include <algorithm>
#include <vector>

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

// Whether a PDF body goes on at p, after an end of file: an incremental
// update, or the rest of a linearized file after its first page's trailer,
// starts with an object ("12 0 obj") or a cross-reference table.
bool UpdateFollows(LongRead& rest, uint64_t p) {
    constexpr size_t kLook = 64;
    rest.Holds(p, p + kLook);
    ByteView data = rest.From(p);
    auto isSpace = [&](size_t at) {
        uint8_t c = data.U8(at);
        return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f';
    };
    auto isDigit = [&](size_t at) { return data.U8(at) >= '0' && data.U8(at) <= '9'; };
    size_t at = 0;
    while (at < kLook && isSpace(at)) ++at;
    if (data.Matches(at, "xref")) return true;
    for (int number = 0; number < 2; ++number) {
        if (!isDigit(at)) return false;
        while (at < kLook && isDigit(at)) ++at;
        if (!isSpace(at)) return false;
        while (at < kLook && isSpace(at)) ++at;
    }
    return data.Matches(at, "obj");
}

// The document's length from its allocation table: the sector after the
// last one the table does not mark free. The table's own sectors are listed
// in the header and, past 109 of them, in a chain of further list sectors.
std::optional<uint64_t> AllocatedLength(CarveWindow& window) {
    constexpr uint32_t kFree = 0xFFFFFFFF;
    constexpr uint64_t kHeaderList = 109;
    ByteView header = window.At(0, 512);
    const uint16_t shift = header.U16(30);
    if (shift != 9 && shift != 12) return std::nullopt;
    const uint64_t sectorBytes = uint64_t{1} << shift;
    const uint64_t perSector = sectorBytes / 4;
    const uint64_t count = header.U32(44);
    auto offsetOf = [&](uint64_t sector) { return (sector + 1) * sectorBytes; };
    // Table sectors past this map only sectors beyond what can be recorded.
    const uint64_t useful = std::min(count, kMaxFoundBytes / sectorBytes / perSector + 1);

    std::vector<uint32_t> table;
    for (uint64_t i = 0; i < std::min(useful, kHeaderList); ++i) {
        uint32_t sector = window.At(76 + 4 * i, 4).U32(0);
        if (sector >= kNoSector) break;
        table.push_back(sector);
    }
    uint32_t list = header.U32(68);
    while (table.size() < useful && table.size() >= kHeaderList && list < kNoSector) {
        uint64_t at = offsetOf(list);
        for (uint64_t i = 0; i + 1 < perSector && table.size() < useful; ++i) {
            uint32_t sector = window.At(at + 4 * i, 4).U32(0);
            if (sector >= kNoSector) return std::nullopt;
            table.push_back(sector);
        }
        list = window.At(at + 4 * (perSector - 1), 4).U32(0);
    }
    for (size_t k = table.size(); k-- > 0;) {
        uint64_t at = offsetOf(table[k]);
        for (uint64_t i = perSector; i-- > 0;)
            if (window.At(at + 4 * i, 4).U32(0) != kFree) return offsetOf(k * perSector + i + 1);
    }
    return std::nullopt;
}

}  // namespace

std::optional<Carved> CarvePdf(CarveWindow& window) {
    LongRead rest(window.reader(), window.Position(0));
    std::optional<uint64_t> end;
    uint64_t from = 0;
    while (std::optional<uint64_t> eof = rest.Find(from, "%%EOF")) {
        uint64_t after = *eof + 5;
        rest.Holds(after, after + 2);  // a line end past the read's limit is not counted
        ByteView next = rest.From(after);
        size_t lineEnd = next.U8(0) == '\r' ? 1 : 0;
        if (next.U8(lineEnd) == '\n') ++lineEnd;
        after += lineEnd;
        end = after;
        if (!UpdateFollows(rest, after)) break;
        from = after;
    }
    if (!end) return std::nullopt;
    return Carved{*end, SectorName(window.startSector(), ".pdf")};
}

std::optional<Carved> CarveCompoundDocument(CarveWindow& window) {
    ByteView header = window.At(0, 64);
    const uint64_t directory = uint64_t{header.U32(48)} + 1;

    const char* extension = nullptr;
    std::optional<uint64_t> summarySector, rootSector;
    ByteView entries = window.At(directory * kCarveSectorBytes, 1024);
    for (uint64_t i = 0; i < 8; ++i) {
        ByteView entry(entries.Sub(i * 128, 128));
        if (EntryNameIs(entry, u"Work")) extension = ".xls";
        else if (EntryNameIs(entry, u"Word")) extension = ".doc";
        else if (EntryNameIs(entry, u"Powe")) extension = ".ppt";
        else if (EntryNameIs(entry, u"\u0005Sum")) summarySector = StreamSector(entry);
        else if (EntryNameIs(entry, u"Root")) rootSector = StreamSector(entry);
    }

    SummaryStrings strings;
    if (!extension) {
        std::optional<uint64_t> sector = summarySector ? summarySector : rootSector;
        if (!sector) return std::nullopt;
        auto read = ReadSummary(window.At(*sector * kCarveSectorBytes, 1024));
        if (!read) return std::nullopt;
        extension = ApplicationExtension(read->application);
        if (!extension) return std::nullopt;
        strings = std::move(*read);
    }
    std::optional<uint64_t> length = AllocatedLength(window);
    if (!length) return std::nullopt;
    std::string stem = !strings.title.empty() ? Gbk(strings.title)
                                              : Gbk(strings.author) + std::to_string(window.startSector());
    return Carved{*length, DocumentName(stem, extension)};
}

}  // namespace velmora
