/*
 * Builds archives and compound documents in memory, byte by byte, from the names, data and options
 * a test passes in. Numbers go through a few little-endian write helpers. The block helpers leave
 * room for a checksum, write everything it covers and fill it in last. The archive builders then
 * join headers and data in file order, storing the data unpacked so that it can be found unchanged
 * in the result. The compound document works the other way round: its full size is allocated first
 * and fields are written at fixed offsets. Sizes and names are not checked, so callers keep them
 * within the width of their fields.
 */
#include "support/carving_builders.h"

#include <array>
#include <cstring>
#include <initializer_list>

#include "support/crc32.h"

namespace velmora::test {
namespace {

// Writes the low width bytes of value, lowest first, and drops the higher ones; width is at most
// 8. Writing past the end grows the buffer with zeros, while writing inside it overwrites in
// place, which is how checksums are filled in later. 0x5A210000 with width 4 becomes 00 00 21 5A.
void PutLe(std::vector<uint8_t>& out, size_t at, uint64_t value, unsigned width) {
    if (out.size() < at + width) out.resize(at + width);
    for (unsigned i = 0; i < width; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void AppendLe(std::vector<uint8_t>& out, uint64_t value, unsigned width) { PutLe(out, out.size(), value, width); }

// The source must not lie inside out, because the insertion may move the buffer's storage.
void Append(std::vector<uint8_t>& out, const void* bytes, size_t size) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    out.insert(out.end(), p, p + size);
}

void Append(std::vector<uint8_t>& out, const std::string& text) { Append(out, text.data(), text.size()); }

// A RAR block header: CRC (low half of the CRC-32 of what follows it), type,
// flags, size, then the rest of the header.
std::vector<uint8_t> RarBlock(uint8_t type, uint16_t flags, const std::vector<uint8_t>& rest) {
    // Two zero bytes hold the place of the CRC until the rest is known.
    std::vector<uint8_t> block(2);
    block.push_back(type);
    AppendLe(block, flags, 2);
    // The 7 counts the CRC (2), type (1), flags (2) and this size field (2). The archive header
    // with its 6 reserved bytes thus says 13. File data behind a header is not counted.
    AppendLe(block, 7 + rest.size(), 2);
    block.insert(block.end(), rest.begin(), rest.end());
    // This comes last because the CRC covers the type, flags and size as well as the rest;
    // subspan(2) leaves out the CRC's own bytes.
    PutLe(block, 0, Crc32(std::span(block).subspan(2)) & 0xFFFF, 2);
    return block;
}

}  // namespace

std::vector<uint8_t> BuildRarArchive(const std::vector<NamedBytes>& files) {
    // This flag says that the header's first field after the common 7 bytes is the length of data
    // following the block. A walker needs it to step over the file's data to the next header.
    constexpr uint16_t kAddSize = 0x8000;
    // The last byte tells this layout from RAR5, whose signature has 0x01, 0x00 in its place.
    std::vector<uint8_t> out = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
    auto archive = RarBlock(0x73, 0, std::vector<uint8_t>(6));  // reserved fields
    out.insert(out.end(), archive.begin(), archive.end());
    for (const auto& [name, data] : files) {
        std::vector<uint8_t> rest;
        AppendLe(rest, data.size(), 4);                     // packed size
        AppendLe(rest, data.size(), 4);                     // unpacked size
        AppendLe(rest, 2, 1);                               // host: Windows
        // Stored data is the same packed and unpacked, so one CRC and one length serve for both.
        AppendLe(rest, Crc32(data), 4);
        AppendLe(rest, 0x5A210000, 4);                      // DOS time
        AppendLe(rest, 29, 1);                              // version to extract
        AppendLe(rest, 0x30, 1);                            // stored
        AppendLe(rest, name.size(), 2);
        AppendLe(rest, 0x20, 4);                            // archive attribute
        Append(rest, name);
        // The fixed fields in rest take 25 bytes, so the header is 32 bytes plus the name: 37 for
        // "a.txt". The packed size must stay the first field of rest, where kAddSize makes a
        // reader look for it.
        auto header = RarBlock(0x74, kAddSize, rest);
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), data.begin(), data.end());
    }
    auto end = RarBlock(0x7B, 0x4000, {});
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

namespace {

// Variable-length integer: seven bits a byte, lowest first, with the high bit set on every byte
// but the last. 300 becomes 0xAC 0x02. The push after the loop runs for 0 too, which takes one
// zero byte.
void AppendVint(std::vector<uint8_t>& out, uint64_t value) {
    for (; value >= 0x80; value >>= 7) out.push_back(static_cast<uint8_t>(value | 0x80));
    out.push_back(static_cast<uint8_t>(value));
}

// A RAR5 block header: CRC-32 of what follows it, header size, type, flags,
// the extra and data sizes when there are such areas, the rest of the
// header, the extra area.
std::vector<uint8_t> Rar5Block(uint64_t type, const std::vector<uint8_t>& rest, const std::vector<uint8_t>& extra,
                               uint64_t dataSize) {
    // The fields are collected apart from the block because their total length has to be written
    // in front of them.
    std::vector<uint8_t> fields;
    AppendVint(fields, type);
    // Bit 0x01 announces the extra size and bit 0x02 the data size. The two conditions below must
    // match these bits, or a reader would take the next field for a size. An empty file gets
    // neither the data bit nor a data size.
    AppendVint(fields, (extra.empty() ? 0 : 0x01) | (dataSize == 0 ? 0 : 0x02));
    if (!extra.empty()) AppendVint(fields, extra.size());
    if (dataSize != 0) AppendVint(fields, dataSize);
    fields.insert(fields.end(), rest.begin(), rest.end());
    fields.insert(fields.end(), extra.begin(), extra.end());
    std::vector<uint8_t> block(4);
    // The size counts from the type field to the end of the extra area. It leaves out the CRC,
    // itself and the data area.
    AppendVint(block, fields.size());
    block.insert(block.end(), fields.begin(), fields.end());
    // The CRC starts at the size field, so it can only be computed once that is in place.
    PutLe(block, 0, Crc32(std::span(block).subspan(4)), 4);
    return block;
}

}  // namespace

std::vector<uint8_t> BuildRar5Archive(const std::vector<NamedBytes>& files) {
    std::vector<uint8_t> out = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
    auto append = [&out](const std::vector<uint8_t>& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); };
    append(Rar5Block(1, {0}, {}, 0));  // main header, no archive flags
    for (const auto& [name, data] : files) {
        std::vector<uint8_t> rest;
        AppendVint(rest, 0x04);  // file flags: data CRC-32 present
        // This is the unpacked size; the packed size is the data size that Rar5Block writes, equal
        // here because the file is stored.
        AppendVint(rest, data.size());
        AppendVint(rest, 0x20);  // attributes
        AppendLe(rest, Crc32(data), 4);
        AppendVint(rest, 0);  // stored
        AppendVint(rest, 0);  // host: Windows
        AppendVint(rest, name.size());
        Append(rest, name);
        std::vector<uint8_t> time;  // extra record: size, type 3 (time), Unix format with mtime, the time
        // 6 is one byte of type, one of flags and four of time; the size byte does not count
        // itself.
        AppendVint(time, 6);
        AppendVint(time, 3);
        AppendVint(time, 0x03);
        AppendLe(time, 1700000000, 4);
        // Only the length of the data goes into the block, so the data itself must be appended
        // straight after it.
        append(Rar5Block(2, rest, time, data.size()));
        append(data);
    }
    append(Rar5Block(5, {0}, {}, 0));  // end of archive, last volume
    return out;
}

std::vector<uint8_t> BuildZipArchive(const std::vector<NamedBytes>& entries, bool zip64) {
    constexpr uint32_t kInZip64 = 0xFFFFFFFF;
    // All ones in a 32-bit field sends the reader to the Zip64 extra field for the real value.
    auto field32 = [zip64](uint64_t value) { return zip64 ? kInZip64 : value; };
    // The Zip64 extra field: id 1, then the 64-bit values in place of the
    // 32-bit ones.
    auto zip64Extra = [](std::vector<uint8_t>& out, std::initializer_list<uint64_t> values) {
        // The id and length take 4 bytes and each value 8, so two values make 20 bytes and three
        // make 28. The extra lengths in the headers below rely on these sums.
        AppendLe(out, 1, 2);
        AppendLe(out, 8 * values.size(), 2);
        for (uint64_t value : values) AppendLe(out, value, 8);
    };
    // One pass fills both buffers: each entry's local header and data go to out, its central
    // record to directory. The directory is kept back because it must follow the last entry's
    // data.
    std::vector<uint8_t> out, directory;
    for (const auto& [name, data] : entries) {
        uint32_t crc = Crc32(data);
        // Taken before the local header is written, since the central record has to point at the
        // header's first byte.
        uint64_t offset = out.size();
        AppendLe(out, 0x04034B50, 4);
        AppendLe(out, zip64 ? 45 : 20, 2);  // version needed
        AppendLe(out, 0, 2);   // flags
        AppendLe(out, 0, 2);   // stored
        AppendLe(out, 0, 4);   // time, date
        AppendLe(out, crc, 4);
        AppendLe(out, field32(data.size()), 4);
        AppendLe(out, field32(data.size()), 4);
        AppendLe(out, name.size(), 2);
        AppendLe(out, zip64 ? 20 : 0, 2);  // extra length
        Append(out, name);
        if (zip64) zip64Extra(out, {data.size(), data.size()});
        out.insert(out.end(), data.begin(), data.end());

        AppendLe(directory, 0x02014B50, 4);
        AppendLe(directory, zip64 ? 45 : 20, 2);  // made by
        AppendLe(directory, zip64 ? 45 : 20, 2);  // needed
        AppendLe(directory, 0, 2);
        AppendLe(directory, 0, 2);
        AppendLe(directory, 0, 4);
        AppendLe(directory, crc, 4);
        AppendLe(directory, field32(data.size()), 4);
        AppendLe(directory, field32(data.size()), 4);
        AppendLe(directory, name.size(), 2);
        AppendLe(directory, zip64 ? 28 : 0, 2);  // extra
        AppendLe(directory, 0, 2);  // comment
        AppendLe(directory, 0, 2);  // disk
        AppendLe(directory, 0, 2);  // internal attributes
        AppendLe(directory, 0, 4);  // external attributes
        AppendLe(directory, field32(offset), 4);
        Append(directory, name);
        // The order is fixed: both sizes, then the offset, which local headers do not carry.
        if (zip64) zip64Extra(directory, {data.size(), data.size(), offset});
    }
    uint64_t directoryOffset = out.size();
    out.insert(out.end(), directory.begin(), directory.end());
    if (zip64) {
        uint64_t recordOffset = out.size();
        AppendLe(out, 0x06064B50, 4);
        // The whole record is 56 bytes; the signature and this size field, 12 together, are not
        // counted.
        AppendLe(out, 44, 8);  // size of the rest of the record
        AppendLe(out, 45, 2);  // made by
        AppendLe(out, 45, 2);  // needed
        AppendLe(out, 0, 8);   // disk numbers
        AppendLe(out, entries.size(), 8);
        AppendLe(out, entries.size(), 8);
        AppendLe(out, directory.size(), 8);
        AppendLe(out, directoryOffset, 8);
        // The locator sits directly before the end record, so a reader coming from the end of the
        // file finds it and, through recordOffset, the Zip64 record.
        AppendLe(out, 0x07064B50, 4);
        AppendLe(out, 0, 4);  // disk of the record
        AppendLe(out, recordOffset, 8);
        AppendLe(out, 1, 4);  // disks
    }
    // Written in both forms. With no entries and no zip64 these 22 bytes are the whole archive.
    AppendLe(out, 0x06054B50, 4);
    AppendLe(out, 0, 4);  // disk numbers
    AppendLe(out, zip64 ? 0xFFFF : entries.size(), 2);
    AppendLe(out, zip64 ? 0xFFFF : entries.size(), 2);
    AppendLe(out, field32(directory.size()), 4);
    AppendLe(out, field32(directoryOffset), 4);
    AppendLe(out, 0, 2);  // comment length
    return out;
}

namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSector = 0xFFFFFFFF;
// Same value as kFreeSector but used for links between directory entries, not in the allocation
// table.
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr size_t kSector = 512;
// Streams below the 4096-byte cutoff would belong in the mini stream, which this document does not
// have.
constexpr uint32_t kStreamSectors = 8;  // 4096 bytes: a stream kept in the regular sectors

// Sectors: 0 allocation table, 1-2 directory, 3-10 summary, 11-18 stream.
constexpr uint32_t kDirectorySector = 1;
// Sectors 3-10 keep their place, zeroed and marked free, when there is no summary, so the other
// stream always starts at sector 11.
constexpr uint32_t kSummarySector = 3;
constexpr uint32_t kStreamSector = kSummarySector + kStreamSectors;

// Fills one 128-byte directory entry, which must already lie inside out. The name field holds 64
// bytes with its terminator, so a name has at most 31 UTF-16 units. There is no left sibling;
// siblings link to the right only.
void PutEntry(std::vector<uint8_t>& out, size_t at, const std::u16string& name, uint8_t type, uint32_t child,
              uint32_t right, uint32_t start, uint32_t size) {
    for (size_t i = 0; i < name.size(); ++i) PutLe(out, at + 2 * i, name[i], 2);
    // The length is in bytes and includes the terminator: "Root Entry" gives 22.
    PutLe(out, at + 64, 2 * (name.size() + 1), 2);
    out[at + 66] = type;
    out[at + 67] = 1;  // black
    PutLe(out, at + 68, kNoStream, 4);
    PutLe(out, at + 72, right, 4);
    PutLe(out, at + 76, child, 4);
    PutLe(out, at + 116, start, 4);
    PutLe(out, at + 120, size, 4);
}

// A property set stream with one section of the summary properties given.
std::vector<uint8_t> SummaryStream(const CompoundDocumentLayout& layout) {
    std::vector<std::pair<uint32_t, std::string>> strings;
    if (!layout.application.empty()) strings.emplace_back(18, layout.application);
    if (!layout.author.empty()) strings.emplace_back(4, layout.author);
    if (!layout.title.empty()) strings.emplace_back(2, layout.title);

    std::vector<uint8_t> values;
    std::vector<std::pair<uint32_t, uint32_t>> index;  // identifier, offset in the section
    const uint32_t count = static_cast<uint32_t>(strings.size() + 1);
    // Values start after the section's size and count (8 bytes) and one 8-byte index pair per
    // property. With all three strings count is 4 and first is 40.
    const uint32_t first = 8 + 8 * count;
    index.emplace_back(1, first);  // code page, 2-byte integer
    AppendLe(values, 2, 4);
    AppendLe(values, 936, 4);
    for (const auto& [id, text] : strings) {
        // Taken before the value is appended, so it points at the value's type. The code page
        // takes 8 bytes, which puts the first string at 48 when all three are present.
        index.emplace_back(id, first + values.size());
        AppendLe(values, 0x1E, 4);  // 8-bit string
        // The length includes the terminating zero but not the padding to four bytes: "Word" says
        // 5 and takes 8.
        AppendLe(values, text.size() + 1, 4);
        Append(values, text);
        values.push_back(0);
        while (values.size() % 4) values.push_back(0);
    }
    static constexpr uint8_t kSummaryFormat[16] = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                                    0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
    std::vector<uint8_t> out;
    AppendLe(out, 0xFFFE, 2);  // byte order
    AppendLe(out, 0, 2);
    AppendLe(out, 0x00020006, 4);  // system
    out.resize(24);                // class
    AppendLe(out, 1, 4);           // sections
    Append(out, kSummaryFormat, sizeof kSummaryFormat);
    // The section begins at 48: 28 bytes of header, 16 of format identifier and these 4.
    AppendLe(out, 48, 4);
    AppendLe(out, first + values.size(), 4);  // section size
    AppendLe(out, count, 4);
    for (const auto& [id, offset] : index) {
        AppendLe(out, id, 4);
        AppendLe(out, offset, 4);
    }
    out.insert(out.end(), values.begin(), values.end());
    // Fills up to exactly 4096 bytes, the size the directory entry and the copy into the document
    // count on. Longer content is cut here, with the lengths written above left as they are.
    out.resize(kStreamSectors * kSector);
    return out;
}

}  // namespace

std::vector<uint8_t> BuildCompoundDocument(const CompoundDocumentLayout& layout) {
    // One header sector and sectors 0-18 make 10240 bytes, whatever the layout leaves out.
    std::vector<uint8_t> out(kSector * (1 + kStreamSector + kStreamSectors));
    static constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(out.data(), kSignature, sizeof kSignature);
    PutLe(out, 24, 0x3E, 2);      // minor version
    PutLe(out, 26, 3, 2);         // major version
    PutLe(out, 28, 0xFFFE, 2);    // byte order
    PutLe(out, 30, 9, 2);         // 512-byte sectors
    PutLe(out, 32, 6, 2);         // 64-byte mini sectors
    // Only the header's claim changes; the document still holds a single table sector.
    PutLe(out, 44, layout.allocationSectors, 4);
    PutLe(out, 48, kDirectorySector, 4);
    PutLe(out, 56, 4096, 4);      // mini stream cutoff
    PutLe(out, 60, kEndOfChain, 4);
    PutLe(out, 68, kEndOfChain, 4);
    PutLe(out, 76, 0, 4);         // the allocation table is sector 0
    // The other 108 slots of the header's table list are unused.
    for (size_t at = 80; at < kSector; at += 4) PutLe(out, at, kFreeSector, 4);

    // Allocation table: itself, then the chains of the directory and the streams.
    auto sectorAt = [](uint32_t sector) { return kSector * (1 + sector); };
    auto chain = [&](uint32_t first, uint32_t count) {
        for (uint32_t s = first; s < first + count; ++s)
            PutLe(out, sectorAt(0) + 4 * s, s + 1 < first + count ? s + 1 : kEndOfChain, 4);
    };
    // Every one of the 128 slots starts out free; the chains must be written after this or they
    // would be wiped.
    for (uint32_t s = 0; s < 128; ++s) PutLe(out, sectorAt(0) + 4 * s, kFreeSector, 4);
    PutLe(out, sectorAt(0), 0xFFFFFFFD, 4);
    chain(kDirectorySector, 2);
    if (layout.summary) chain(kSummarySector, kStreamSectors);
    if (!layout.stream.empty()) chain(kStreamSector, kStreamSectors);

    size_t directory = sectorAt(kDirectorySector);
    // The root is entry 0, so the stream is entry 2 behind a summary and entry 1 without one.
    uint32_t streamEntry = layout.stream.empty() ? kNoStream : layout.summary ? 2 : 1;
    // The root points at one child only. With a summary, the stream is reached as its right
    // sibling.
    PutEntry(out, directory, u"Root Entry", 5, layout.summary ? 1 : streamEntry, kNoStream, kEndOfChain, 0);
    if (layout.summary) {
        PutEntry(out, directory + 128, u"\u0005SummaryInformation", 2, kNoStream, streamEntry, kSummarySector,
                 kStreamSectors * kSector);
        auto summary = SummaryStream(layout);
        std::memcpy(out.data() + sectorAt(kSummarySector), summary.data(), summary.size());
    }
    if (!layout.stream.empty()) {
        // Widens byte by byte, which gives the right name for ASCII only.
        std::u16string name(layout.stream.begin(), layout.stream.end());
        PutEntry(out, directory + 128 * streamEntry, name, 2, kNoStream, kNoStream, kStreamSector,
                 kStreamSectors * kSector);
    }
    return out;
}

}  // namespace velmora::test
