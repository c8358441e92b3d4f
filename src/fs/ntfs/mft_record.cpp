/*
 * Takes one MFT record apart without reading from the volume. ListAttributes finds where each
 * attribute lies, and small helpers clip a resident value or a run list to its attribute before
 * any field of it is used. ParseMftAttributes hands each attribute to a Take helper or to
 * DecodeDataAttribute, which all write into one MftRecordInfo, so the order in which attributes
 * arrive affects the size, the name and the runs that remain. SummarizeMftRecord makes its own
 * pass with the same helpers and keeps just a name and cluster figures.
 */
#include "fs/ntfs/mft_record.h"

#include <algorithm>

#include "disk/byte_view.h"
#include "platform/text_encoding.h"

namespace velmora {
namespace {

constexpr uint32_t kRootRecord = 5;
constexpr char kRootName[] = "根目录";

// A sum that wrapped would look small, and DecodeDataAttribute would then misjudge which clusters
// its runs already cover.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// Little-endian, width 1 to 8, inside bytes (checked by the caller).
uint64_t ReadLe(std::span<const uint8_t> bytes, uint64_t at, unsigned width) {
    uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) value |= static_cast<uint64_t>(bytes[at + i]) << (8 * i);
    return value;
}

// Run offsets are signed and stored in as few bytes as they need: 0xF0 at width 1 has its top bit
// set and becomes -16. Width 8 is left alone, because a shift by 64 is undefined.
int64_t SignExtend(uint64_t value, unsigned width) {
    if (width < 8 && (value >> (8 * width - 1)) != 0) value |= ~uint64_t{0} << (8 * width);
    return static_cast<int64_t>(value);
}

// The attribute's bytes that count: its stored length, clipped to the span
// and to the record.
uint64_t AttributeEnd(ByteView attribute, uint64_t limit) {
    return std::min<uint64_t>({attribute.U32(4), attribute.size(), limit});
}

// A resident attribute's value, clipped to the attribute.
std::span<const uint8_t> ResidentValue(ByteView attribute, uint64_t limit) {
    // With a stored length of 0x60, a value offset of 0x18 and a value length of 0x100, only the
    // 0x48 bytes up to the attribute's end are returned. A non-resident attribute gives an empty
    // span.
    uint64_t end = AttributeEnd(attribute, limit);
    uint64_t valueOffset = attribute.U16(0x14);
    if (attribute.U8(8) != 0 || valueOffset >= end) return {};
    return attribute.Sub(valueOffset, std::min<uint64_t>(attribute.U32(0x10), end - valueOffset));
}

// Where a non-resident attribute's run list lies: nullopt when the header
// stores none (offset 0 or 0xFFFF, or no room after a 24-byte header), empty
// when it starts past the record.
std::optional<std::span<const uint8_t>> RunListBytes(ByteView attribute, uint64_t limit) {
    // The two empty outcomes differ for DecodeDataAttribute: nullopt makes it add the run {0, 0},
    // while an empty span decodes to no runs and adds nothing.
    uint16_t runOffset = attribute.U16(0x20);
    if (runOffset == 0 || runOffset == 0xFFFF || attribute.U32(4) <= 24) return std::nullopt;
    if (runOffset >= limit) return std::span<const uint8_t>();
    uint64_t end = AttributeEnd(attribute, limit);
    if (runOffset >= end) return std::span<const uint8_t>();
    return attribute.Sub(runOffset, end - runOffset);
}

void CopyDataFlags(ByteView attribute, MftRecordInfo& info) {
    info.nonResident = attribute.U8(8) != 0 ? 1 : 0;
    info.dataFlags = attribute.U16(0x0C);
}

// Sparse runs count too, so the total is the VCN at which the next segment of the file has to
// start.
uint64_t ClustersCovered(const RunList& runs) {
    uint64_t total = 0;
    for (const DataRun& run : runs) total = SaturatingAdd(total, run.length);
    return total;
}

std::string NameOf(ByteView fileName) {
    return platform::Utf16LeToUtf8(fileName.Sub(66, 2 * uint64_t{fileName.U8(64)}));
}

// A time whose eight bytes are not all in the value keeps what info held before.
void TakeStandardInformation(ByteView value, MftRecordInfo& info) {
    uint64_t* times[] = {&info.siCreated, &info.siModified, &info.siMftChanged, &info.siAccessed};
    for (uint64_t i = 0; i < 4; ++i) {
        if (value.Holds(8 * i, 8)) *times[i] = value.U64(8 * i);
    }
}

void TakeFileName(ByteView value, MftRecordInfo& info) {
    uint8_t nameNamespace = value.U8(65);
    // Win32 names (1, or 3 for a name that is also the DOS name) win; a DOS or
    // POSIX name is used only while no name has been taken.
    if (nameNamespace != 1 && nameNamespace != 3 && info.fnCreated != 0) return;
    // Namespaces 1 and 3 pass the check above whatever was taken before, so of several Win32 names
    // the last one in the record stays.
    info.parentReference = value.U64(0);
    info.fnCreated = value.U64(8);
    info.fnModified = value.U64(16);
    info.fnMftChanged = value.U64(24);
    info.fnAccessed = value.U64(32);
    info.allocatedSize = value.U64(40);
    // The size in $FILE_NAME can lag behind the one in $DATA, so it may raise the size but not
    // lower it.
    info.fileSize = std::max(info.fileSize, value.U64(48));
    info.fileNameFlags = value.U32(56);
    info.reparseValue = value.U32(60);
    info.nameLength = value.U8(64);
    info.nameNamespace = nameNamespace;
    if (info.recordNumber == kRootRecord) {
        info.name = kRootName;
    } else if (info.nameLength != 0) {
        info.name = NameOf(value);
    }
}

// The sweep and the scan-based build need only the unnamed stream's size.
void TakeDataSize(ByteView attribute, RecordParse mode, MftRecordInfo& info) {
    if (attribute.U8(9) != 0) return;
    CopyDataFlags(attribute, info);
    uint64_t size = info.nonResident != 0 ? attribute.U64(0x30) : ResidentValue(attribute, attribute.size()).size();
    // TakeFileName writes the same field, so the mode decides which size stays. After a $FILE_NAME
    // size of 100 and a $DATA size of 5000, the sweep ends with 5000 and the scan-based build with
    // 100.
    if (mode == RecordParse::kSweep) {
        info.fileSize = std::max(info.fileSize, size);
    } else if (info.fileSize == 0) {
        info.fileSize = size;
    }
}

void TakeAttributeList(ByteView attribute, const MftRecordInfo& info, AttributeListRefs& refs) {
    // A resident list can be turned into record numbers at once. The content of a non-resident one
    // lies in clusters, so just its runs and size are passed back.
    if (attribute.U8(8) == 0) {
        refs.records = ListedExtensionRecords(ResidentValue(attribute, attribute.size()), info.recordNumber);
        return;
    }
    if (auto runs = RunListBytes(attribute, attribute.size())) DecodeRunList(*runs, refs.nonResidentRuns);
    refs.nonResidentSize = attribute.U64(0x30);
}

}  // namespace

AttributeWalk ListAttributes(std::span<const uint8_t> record) {
    ByteView r(record.first(std::min(record.size(), kMftRecordBytes)));
    AttributeWalk walk;
    // Each step advances by at least 16 bytes, so the walk ends.
    for (uint64_t at = r.U16(0x14); r.Holds(at, 4);) {
        uint32_t type = r.U32(at);
        if (type == mft_attribute::kEnd) {
            walk.endMet = true;
            break;
        }
        // The end marker may be the record's last four bytes, with no length after it, so a full
        // eight-byte header is required only once the type is known to be another.
        uint32_t length = r.U32(at + 4);
        if (!r.Holds(at, 8) || length < 16 || !r.Holds(at, length)) break;
        walk.attributes.push_back({type, static_cast<uint32_t>(at)});
        at += length;
    }
    // Attributes found before a bad one are still returned. ParseMftAttributes uses them, whereas
    // SummarizeMftRecord rejects the record when endMet is false.
    return walk;
}

std::optional<NodeKind> RecordFlagsKind(uint16_t recordFlags) {
    // The whole value is matched, not single bits: 7 is a directory, but 5 gives nullopt.
    switch (recordFlags) {
        case 0: return NodeKind::kDeletedFile;
        case 1: return NodeKind::kFile;
        case 2: return NodeKind::kDeletedDirectory;
        case 3:
        case 7: return NodeKind::kDirectory;
        default: return std::nullopt;
    }
}

// Offsets are relative to the previous run that has one. The bytes 21 18 34 56 give 0x18 clusters
// at 0x5634, and 11 10 F0 after them gives 0x10 clusters at 0x5624.
void DecodeRunList(std::span<const uint8_t> runs, RunList& out) {
    int64_t cluster = 0;
    // Each run takes at least two bytes, so the walk ends.
    for (uint64_t at = 0; at < runs.size();) {
        uint8_t header = runs[at];
        unsigned lengthSize = header & 0x0F;
        unsigned offsetSize = header >> 4;
        if (header == 0 || lengthSize == 0 || lengthSize > 8 || offsetSize > 8) break;
        if (runs.size() - at - 1 < lengthSize + offsetSize) break;
        uint64_t length = ReadLe(runs, at + 1, lengthSize);
        // A sparse run leaves cluster unchanged, so the next offset still counts from the last run
        // that had one.
        if (offsetSize == 0) {
            out.push_back({0, length});
        } else {
            int64_t delta = SignExtend(ReadLe(runs, at + 1 + lengthSize, offsetSize), offsetSize);
            if (__builtin_add_overflow(cluster, delta, &cluster) || cluster < 0) break;
            out.push_back({static_cast<uint64_t>(cluster), length});
        }
        at += 1 + lengthSize + offsetSize;
    }
}

void DecodeDataAttribute(std::span<const uint8_t> attribute, uint64_t limit, MftRecordInfo& record) {
    ByteView a(attribute);
    if (a.U8(9) != 0) return;  // a named stream
    CopyDataFlags(a, record);
    if (record.nonResident == 0) {
        std::span<const uint8_t> value = ResidentValue(a, limit);
        // Set even for an empty value, so that a resident stream of no bytes differs from one that
        // was not met.
        record.residentData.emplace(value.begin(), value.end());
        record.fileSize = std::max<uint64_t>(record.fileSize, a.U32(0x10));
        return;
    }
    auto bytes = RunListBytes(a, limit);
    if (!bytes) {
        record.runs.push_back({0, 0});
        return;
    }
    RunList runs;
    DecodeRunList(*bytes, runs);
    if (runs.empty()) return;
    record.fileSize = std::max(record.fileSize, a.U64(0x30));
    // A segment of a long file continues at its lowest VCN: a missing
    // extension record before it becomes a gap, so later data keeps its
    // offset; a segment already taken is not added twice.
    uint64_t lowestVcn = a.U64(0x10);
    // Segments must arrive in ascending VCN order. With 100 clusters covered, a segment at 100 is
    // appended directly, one at 150 follows a sparse run of 50, and one at 0 is dropped. If the
    // segment at 100 came first, it would leave a gap of 100 clusters, and the segment at 0 would
    // then be dropped.
    uint64_t covered = ClustersCovered(record.runs);
    if (lowestVcn < covered) return;
    if (lowestVcn > covered) record.runs.push_back({0, lowestVcn - covered});
    record.runs.insert(record.runs.end(), runs.begin(), runs.end());
}

void ParseMftAttributes(std::span<const uint8_t> record, RecordParse mode, MftRecordInfo& info,
                        AttributeListRefs* refs) {
    ByteView r(record);
    for (const MftAttribute& attribute : ListAttributes(record).attributes) {
        std::span<const uint8_t> bytes = r.Sub(attribute.offset, r.U32(attribute.offset + 4));
        ByteView a(bytes);
        switch (attribute.type) {
            case mft_attribute::kStandardInformation:
                TakeStandardInformation(ResidentValue(a, a.size()), info);
                break;
            case mft_attribute::kFileName:
                TakeFileName(ResidentValue(a, a.size()), info);
                break;
            case mft_attribute::kData:
            case mft_attribute::kIndexAllocation:
                if (mode == RecordParse::kData) {
                    DecodeDataAttribute(bytes, kMftRecordBytes - attribute.offset, info);
                } else {
                    TakeDataSize(a, mode, info);
                }
                break;
            case mft_attribute::kAttributeList:
                // The listed records are not read here; the caller gets their numbers or the
                // list's runs.
                if (refs != nullptr) TakeAttributeList(a, info, *refs);
                break;
            default:
                break;
        }
    }
}

std::vector<uint32_t> ListedExtensionRecords(std::span<const uint8_t> list, uint32_t self) {
    ByteView l(list);
    std::vector<uint32_t> records;
    // Entries are at least 24 bytes long, so the walk ends.
    for (uint64_t at = 0; l.Holds(at, 24);) {
        uint16_t length = l.U16(at + 4);
        if (length < 24) break;
        uint32_t type = l.U32(at);
        // This is the low half of the 64-bit file reference, which leaves out the sequence number
        // in its top 16 bits.
        uint32_t number = l.U32(at + 16);
        bool holdsData = type == mft_attribute::kData || type == mft_attribute::kIndexRoot ||
                         type == mft_attribute::kIndexAllocation;
        // One extension record can hold several listed attributes. With self 30, entries for 40,
        // 41, 30 and 40 give 40 and 41, in the order first met.
        if (holdsData && number != self && std::find(records.begin(), records.end(), number) == records.end()) {
            records.push_back(number);
        }
        at += length;
    }
    return records;
}

std::optional<MftSummary> SummarizeMftRecord(std::span<const uint8_t> record) {
    AttributeWalk walk = ListAttributes(record);
    if (!walk.endMet) return std::nullopt;
    ByteView r(record);
    MftSummary summary;
    for (const MftAttribute& attribute : walk.attributes) {
        ByteView a(r.Sub(attribute.offset, r.U32(attribute.offset + 4)));
        if (attribute.type == mft_attribute::kFileName) {
            ByteView value(ResidentValue(a, a.size()));
            // Unlike TakeFileName, this ignores the namespace: the last name that is not empty
            // stays.
            if (value.U8(64) != 0) summary.name = NameOf(value);
        } else if (attribute.type == mft_attribute::kData && a.U8(8) != 0) {
            auto bytes = RunListBytes(a, a.size());
            if (!bytes) continue;
            RunList runs;
            DecodeRunList(*bytes, runs);
            for (const DataRun& run : runs) {
                summary.clusterCount = SaturatingAdd(summary.clusterCount, run.length);
                // Sparse runs have start cluster 0, so the search goes on past them: {0, 16}
                // followed by {500, 8} gives a count of 24 and a first cluster of 500.
                if (summary.firstCluster == 0) summary.firstCluster = run.startCluster;
            }
        }
    }
    return summary;
}

}  // namespace velmora
