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

namespace mft_attribute {
constexpr uint32_t kStandardInformation = 0x10;
constexpr uint32_t kAttributeList = 0x20;
constexpr uint32_t kFileName = 0x30;
constexpr uint32_t kData = 0x80;
constexpr uint32_t kIndexRoot = 0x90;
constexpr uint32_t kIndexAllocation = 0xA0;
constexpr uint32_t kEnd = 0xFFFFFFFF;
}  // namespace mft_attribute

// One $FILE_NAME: a name of the file in one folder. A file with hard links
// has one per link, and a Win32 name its DOS name beside it.
struct MftFileName {
    uint64_t parentReference = 0;  // low 48 bits the folder's record, high 16 its sequence
    uint8_t nameNamespace = 0;     // 0 POSIX, 1 Win32, 2 DOS, 3 Win32 and DOS
    std::string name;              // UTF-8
};

// One piece of a non-resident $DATA attribute: the clusters from lowestVcn
// on. Only the piece at VCN 0 stores the stream's sizes.
struct DataExtent {
    uint64_t lowestVcn = 0;
    uint64_t highestVcn = 0;
    RunList runs;  // decoded only when the record is parsed for its data
};

// A $DATA stream of a file: the unnamed one while a record's attributes are
// gathered, or a named one ("file:name").
struct MftStream {
    std::string name;  // UTF-8; empty for the unnamed stream
    uint64_t size = 0;
    uint64_t initializedSize = 0;  // bytes past it read as zeros
    uint16_t dataFlags = 0;        // 0x0001 compressed, as stored
    uint8_t nonResident = 0;
    bool sizesKnown = false;  // its resident value or its piece at VCN 0 was met
    bool piecesMet = false;   // a non-resident piece was met
    std::vector<DataExtent> extents;  // kept when the record is parsed for its data
    std::optional<std::vector<uint8_t>> residentData;
    // Once assembled: the runs in VCN order, and why they do not give the
    // whole stream (empty when they do) with the clusters inside its size
    // that no piece covers.
    RunList runs;
    std::string gap;
    uint64_t gapClusters = 0;
};

struct MftRecordInfo {
    uint32_t recordNumber = 0;
    uint64_t baseReference = 0;  // 0 for a base record
    uint16_t sequence = 0;       // the record's sequence number (0x10)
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
    uint16_t dataFlags = 0;  // of the unnamed $DATA: 0x0001 compressed, as stored
    uint8_t nonResident = 0;
    std::optional<std::vector<uint8_t>> residentData;
    // Of the unnamed $DATA: bytes past it read as zeros (the valid data
    // length), and why its runs do not give the whole file (empty when they
    // do: a piece of it lies in a record that no longer belongs to the file,
    // or pieces overlap).
    uint64_t initializedSize = UINT64_MAX;
    std::string dataGap;
    uint64_t gapClusters = 0;
    // Every $FILE_NAME met, in record order.
    std::vector<MftFileName> names;
    // The named $DATA streams, and the unnamed one while its pieces are
    // gathered (from several records for a long file); assembling moves it
    // into the fields above.
    std::vector<MftStream> streams;
    MftStream gatheredData;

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
// must lie inside the record, which is the whole span; the walk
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

// An unnamed $DATA attribute into record (and assembled, see
// AssembleDataStreams): flags, resident bytes (the value, clipped to the
// attribute and limit) or runs, and the size. limit is the number of the
// attribute's bytes that lie inside its record. A header that stores no run
// list adds the empty run {0, 0}.
void DecodeDataAttribute(std::span<const uint8_t> attribute, uint64_t limit, MftRecordInfo& record);

// How the attributes of a record are taken: for reading a file's data (runs
// and resident bytes kept), for the MFT sweep and for the scan-based build
// (no runs kept; the scan-based build takes a size only while it is still 0).
enum class RecordParse { kData, kSweep, kScanned };

// Where a record's $ATTRIBUTE_LIST lies: its value in the record, or the runs
// and size of a non-resident list (to be read by the caller).
struct AttributeListRefs {
    bool present = false;
    std::vector<uint8_t> resident;
    bool nonResident = false;
    RunList nonResidentRuns;
    uint64_t nonResidentSize = 0;
};

// The stream of that name among info's streams, added when missing.
MftStream& StreamNamed(MftRecordInfo& info, const std::string& name);

// Takes the attributes of one fixed-up record (the whole span) into info, adding to what is
// there (a base record's, then its extension records'): $STANDARD_INFORMATION
// times, every $FILE_NAME (the one chosen by namespace also into the name
// fields; record 5 is always "根目录"), and the pieces of every $DATA stream.
// The attribute list, when the record has one, goes into refs (when given).
void TakeMftAttributes(std::span<const uint8_t> record, RecordParse mode, MftRecordInfo& info,
                       AttributeListRefs* refs);

// Orders the $DATA pieces gathered: each stream's runs in VCN order, a gap
// between pieces kept as zeros and named in gap, overlapping pieces ending
// the runs there; the unnamed stream's sizes come from its piece at VCN 0
// (the $FILE_NAME size only stands in while that was not met). Then the
// unnamed stream moves into the record's data fields. Once per record.
void AssembleDataStreams(RecordParse mode, MftRecordInfo& info);

// Makes the named stream the record's data (runs, sizes, resident bytes and
// gap in the data fields); false, with no data left, when the record has no
// stream of that name.
bool TakeStreamAsData(const std::string& name, MftRecordInfo& info);

// Whether the record is listed under name (one of its $FILE_NAMEs).
bool HasLinkName(const MftRecordInfo& info, const std::string& name);

// TakeMftAttributes and AssembleDataStreams of one record on its own.
void ParseMftAttributes(std::span<const uint8_t> record, RecordParse mode, MftRecordInfo& info,
                        AttributeListRefs* refs);

// An entry of an $ATTRIBUTE_LIST: where one attribute of the file, or one
// piece of a long one, is stored.
struct ListedAttribute {
    uint32_t type = 0;
    uint64_t lowestVcn = 0;
    uint64_t recordReference = 0;  // low 48 bits the record, high 16 its sequence
    std::string name;              // UTF-8
    uint32_t Record() const { return static_cast<uint32_t>(recordReference & 0xFFFFFFFFFFFFull); }
};

// The entries of a list's bytes, walked by their lengths. complete is false
// when an entry's header or name does not fit in the list or its length is
// below the 26 bytes of a header (the walk stops there).
struct AttributeListEntries {
    std::vector<ListedAttribute> entries;
    bool complete = true;
};
AttributeListEntries ReadAttributeList(std::span<const uint8_t> list);

// The deep scan's summary of a record.
struct MftSummary {
    std::string name;
    uint64_t clusterCount = 0;
    uint64_t firstCluster = 0;
};
std::optional<MftSummary> SummarizeMftRecord(std::span<const uint8_t> record);

}  // namespace velmora
