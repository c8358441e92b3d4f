// One MFT record taken apart: the attribute walk, the unnamed $DATA's runs or
// resident bytes, the times and the chosen name. Works on the record's bytes
// only; reading records from a volume is ntfs_volume.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fs/node_kind.h"
#include "fs/ntfs/ntfs_tree.h"

namespace velmora {

// Records are always two 512-byte sectors.
constexpr size_t kMftRecordBytes = 1024;

namespace mft_attribute {
constexpr uint32_t kStandardInformation = 0x10;
constexpr uint32_t kAttributeList = 0x20;
constexpr uint32_t kFileName = 0x30;
constexpr uint32_t kData = 0x80;
constexpr uint32_t kIndexRoot = 0x90;
constexpr uint32_t kIndexAllocation = 0xA0;
constexpr uint32_t kEnd = 0xFFFFFFFF;
}  // namespace mft_attribute

struct MftRecordInfo {
    uint32_t recordNumber = 0;
    uint64_t baseReference = 0;  // 0 for a base record
    uint8_t flags = 0;           // bits 0-3 the NodeKind
    RunList runs;                // of the unnamed $DATA
    // $STANDARD_INFORMATION
    uint64_t siCreated = 0, siModified = 0, siMftChanged = 0, siAccessed = 0;
    // the chosen $FILE_NAME
    uint64_t parentReference = 0;
    uint64_t fnCreated = 0, fnModified = 0, fnMftChanged = 0, fnAccessed = 0;
    uint64_t allocatedSize = 0;
    uint64_t fileSize = 0;  // the largest size met
    uint32_t fileNameFlags = 0;
    uint32_t reparseValue = 0;
    uint8_t nameLength = 0;  // UTF-16 units, as stored
    uint8_t nameNamespace = 0;
    std::string name;  // UTF-8
    uint16_t dataFlags = 0;  // of the last unnamed $DATA met: 0x0001 compressed, as stored
    uint8_t nonResident = 0;
    std::optional<std::vector<uint8_t>> residentData;

    NodeKind Kind() const { return static_cast<NodeKind>(flags & 0x0F); }
    void SetKind(NodeKind kind) { flags = static_cast<uint8_t>((flags & 0xF0) | static_cast<uint8_t>(kind)); }
    uint32_t ParentRecord() const { return static_cast<uint32_t>(parentReference); }
};

struct MftAttribute {
    uint32_t type = 0;
    uint32_t offset = 0;
};

struct AttributeWalk {
    std::vector<MftAttribute> attributes;
    bool endMet = false;
};

// The attributes from the first-attribute offset on. Each header and body
// must lie inside the 1024-byte record (or the span, when shorter); the walk
// stops (end not met) at one that does not or whose length is below 16, and
// at the end marker (end met).
AttributeWalk ListAttributes(std::span<const uint8_t> record);

// The record flags' NodeKind: 0 deleted file, 1 file, 2 deleted directory,
// 3 and 7 directory; nullopt for any other value.
std::optional<NodeKind> RecordFlagsKind(uint16_t recordFlags);

// Appends the run list at the start of runs to out, stopping at a 0 header
// byte or at a run that does not fit in the bytes. Fields of 1 to 8 bytes are
// read (a run without a length field ends the list); the running cluster is a
// 64-bit sum, and a negative one ends decoding. A run with no offset field is
// sparse.
void DecodeRunList(std::span<const uint8_t> runs, RunList& out);

// An unnamed $DATA attribute into record: flags, resident bytes (the value,
// clipped to the attribute and limit) or runs, and the size. limit is the
// number of the attribute's bytes that lie inside its record. A header that
// stores no run list adds the empty run {0, 0}. Runs of a segment that starts
// past the clusters already listed (its lowest VCN) follow a sparse run for
// the gap; a segment starting before them adds no runs.
void DecodeDataAttribute(std::span<const uint8_t> attribute, uint64_t limit, MftRecordInfo& record);

// How the attributes of a record are taken: for reading a file's data (runs
// and resident bytes kept, sizes the largest met), for the MFT sweep and for
// the scan-based build (no runs kept; the sweep takes the larger size, the
// scan-based build a size only while it is still 0).
enum class RecordParse { kData, kSweep, kScanned };

// What a record's $ATTRIBUTE_LIST points at: the records that hold more of its
// $DATA or index attributes, and the runs of a non-resident list (to be read
// by the caller, then walked with ListedExtensionRecords).
struct AttributeListRefs {
    std::vector<uint32_t> records;
    RunList nonResidentRuns;
    uint64_t nonResidentSize = 0;
};

// Takes the attributes of a fixed-up record into info: $STANDARD_INFORMATION
// times, the $FILE_NAME chosen by namespace (record 5 is always "根目录"), and
// the unnamed $DATA. The attribute list, when the record has one, goes into
// refs (when given).
void ParseMftAttributes(std::span<const uint8_t> record, RecordParse mode, MftRecordInfo& info,
                        AttributeListRefs* refs);

// The record numbers that list entries of type $DATA, $INDEX_ROOT or
// $INDEX_ALLOCATION point at, other than self; entries are walked by their
// lengths while each header fits in list.
std::vector<uint32_t> ListedExtensionRecords(std::span<const uint8_t> list, uint32_t self);

// The deep scan's summary of a record.
struct MftSummary {
    std::string name;
    uint64_t clusterCount = 0;
    uint64_t firstCluster = 0;
};
std::optional<MftSummary> SummarizeMftRecord(std::span<const uint8_t> record);

}  // namespace velmora
