// Builds 1024-byte MFT records attribute by attribute, in the layout they
// are stored in, for the NTFS parsers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fs/ntfs/ntfs_tree.h"
#include "support/disk_builder.h"

namespace velmora::test {

struct MftRecordHeader {
    std::string_view signature = "FILE";
    uint16_t sequenceOffset = 0x30;  // 0x2A: the older layout without a stored record number
    uint16_t sequenceNumber = 0x0102;
    uint16_t flags = 1;  // bit 0 in use, bit 1 directory
    uint16_t recordSequence = 1;  // the record's own sequence number (0x10)
    uint64_t baseReference = 0;
    uint32_t recordNumber = 0;  // stored at 0x2C in the 0x30 layout
    // 0: just after the update-sequence array, on an 8-byte boundary.
    uint16_t firstAttribute = 0;
};

struct MftTimes {
    uint64_t created = 0, modified = 0, mftChanged = 0, accessed = 0;
};

struct FileNameAttribute {
    uint64_t parentReference = 5;
    std::string name;  // UTF-8
    uint8_t nameNamespace = 1;  // 0 POSIX, 1 Win32, 2 DOS, 3 Win32 and DOS
    uint64_t realSize = 0;
    uint64_t allocatedSize = 0;
    MftTimes times = {.created = 1};  // a taken name is known by its creation time
    uint32_t flags = 0;
    uint32_t reparseValue = 0;
};

struct NonResidentData {
    std::vector<uint8_t> runs;  // run-list bytes as stored, see EncodeRuns
    uint64_t realSize = 0;
    std::optional<uint64_t> initializedSize = std::nullopt;  // the real size when not given
    uint16_t flags = 0;  // 0x0001 compressed
    uint64_t lowestVcn = 0;
    std::string name = {};  // UTF-8
    // Stored as the run-list offset in place of where the runs were put.
    std::optional<uint16_t> runOffset = std::nullopt;
    uint32_t type = 0x80;
};

struct AttributeListEntry {
    uint32_t type = 0x80;
    uint32_t recordNumber = 0;
    uint64_t lowestVcn = 0;
};

class MftRecordBuilder {
public:
    explicit MftRecordBuilder(const MftRecordHeader& header = {});

    // Where the next attribute goes.
    uint32_t NextOffset() const { return next_; }

    MftRecordBuilder& Resident(uint32_t type, std::span<const uint8_t> value, std::string_view name = {});
    MftRecordBuilder& StandardInformation(const MftTimes& times);
    MftRecordBuilder& FileName(const FileNameAttribute& fileName);
    MftRecordBuilder& ResidentData(std::span<const uint8_t> bytes, std::string_view name = {});
    MftRecordBuilder& NonResident(const NonResidentData& data);
    MftRecordBuilder& AttributeList(const std::vector<AttributeListEntry>& entries);
    // type, a length of 8 + body size, then body.
    MftRecordBuilder& Raw(uint32_t type, std::span<const uint8_t> body);
    MftRecordBuilder& End();

    // The record protected by its update sequence, as stored on disk.
    std::vector<uint8_t> Build() const;

private:
    // Reserves length bytes for the next attribute; throws when the record is full.
    uint32_t Append(uint32_t length);

    MftRecordHeader header_;
    DiskImage record_{2};
    uint32_t next_ = 0;
    uint16_t attributes_ = 0;
};

// A built record with its update sequence undone, as parsers receive it.
std::vector<uint8_t> FixedUp(std::vector<uint8_t> record);

// Run-list bytes for runs given by absolute start cluster (0 for a sparse
// run): offsets relative to the previous run, every field in its fewest bytes,
// the terminating 0 byte last.
std::vector<uint8_t> EncodeRuns(const RunList& runs);

// UTF-8 to UTF-16 for names, and UTF-16 to its stored bytes.
std::u16string Utf16(std::string_view utf8);
std::vector<uint8_t> Utf16Le(std::u16string_view text);

}  // namespace velmora::test
