// Archives and documents in the on-disk layouts carving walks, for the
// formats no tool here writes (RAR of both layouts, compound documents) and
// for ZIP archives whose records a test chooses.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmora::test {

using NamedBytes = std::pair<std::string, std::vector<uint8_t>>;

// A RAR archive of the 1.5-4 block layout: marker block, archive header, a
// file header (with its packed size, stored method) and the data of each
// file, end-of-archive block. Header CRCs are filled in.
std::vector<uint8_t> BuildRarArchive(const std::vector<NamedBytes>& files);

// A RAR5 archive: signature, main archive header, for each file a file
// header (stored, with an extra area holding its modification time and a
// data area) and its data, end-of-archive block. Header CRCs are filled in.
std::vector<uint8_t> BuildRar5Archive(const std::vector<NamedBytes>& files);

// A ZIP archive of stored entries: the local headers with their data, the
// central directory, the end-of-central-directory record. With zip64 every
// size and offset is in a Zip64 extra field (the 32-bit ones 0xFFFFFFFF) and
// a Zip64 end record and its locator come before the end record, whose
// fields are all 0xFFFF or 0xFFFFFFFF.
std::vector<uint8_t> BuildZipArchive(const std::vector<NamedBytes>& entries, bool zip64 = false);

// A compound document with 512-byte sectors: one allocation-table sector,
// two directory sectors (root, then the summary information stream, then
// stream), the summary stream, then stream's data.
struct CompoundDocumentLayout {
    std::string stream;  // name of a stream entry ("WordDocument", "Workbook"); empty for none
    bool summary = true;  // with a SummaryInformation stream
    // 8-bit strings of the summary's title, author and application name
    // properties, stored application first and title last (a long title
    // runs past what carving reads); an empty one is left out.
    std::string title, author, application;
    uint32_t allocationSectors = 1;  // what the header claims
};
std::vector<uint8_t> BuildCompoundDocument(const CompoundDocumentLayout& layout);

}  // namespace velmora::test
