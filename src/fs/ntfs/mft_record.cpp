#include "fs/ntfs/mft_record.h"

#include <algorithm>

#include "disk/byte_view.h"
#include "disk/saturating.h"
#include "platform/text_encoding.h"

namespace velmora {
namespace {

constexpr uint32_t kRootRecord = 5;
constexpr char kRootName[] = "根目录";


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
    bool root = info.recordNumber == kRootRecord;
    std::string name = root ? std::string(kRootName) : NameOf(value);
    // Win32 names (1, or 3 for a name that is also the DOS name) win; a DOS or
    // POSIX name is used only while no name has been taken.
    if (nameNamespace == 1 || nameNamespace == 3 || info.fnCreated == 0) {
        info.parentReference = value.U64(0);
        info.fnCreated = value.U64(8);
        info.fnModified = value.U64(16);
        info.fnMftChanged = value.U64(24);
        info.fnAccessed = value.U64(32);
        info.allocatedSize = value.U64(40);
        info.fileSize = std::max(info.fileSize, value.U64(48));
        info.fileNameFlags = value.U32(56);
        info.reparseValue = value.U32(60);
        info.nameLength = value.U8(64);
        info.nameNamespace = nameNamespace;
        if (root || info.nameLength != 0) info.name = name;
    }
    if (value.Holds(0, 66)) info.names.push_back({value.U64(0), nameNamespace, std::move(name)});
}

std::string AttributeName(ByteView attribute) {
    uint8_t units = attribute.U8(9);
    if (units == 0) return {};
    return platform::Utf16LeToUtf8(attribute.Sub(attribute.U16(0x0A), 2 * uint64_t{units}));
}

// One $DATA attribute, resident or a piece of a non-resident one, into its
// stream. Runs and resident bytes only when the record is read for its data.
void GatherData(ByteView attribute, uint64_t limit, RecordParse mode, MftRecordInfo& info) {
    MftStream& stream = StreamNamed(info, AttributeName(attribute));
    bool nonResident = attribute.U8(8) != 0;
    if (!nonResident) {
        std::span<const uint8_t> value = ResidentValue(attribute, limit);
        if (stream.sizesKnown && mode == RecordParse::kScanned) return;
        stream.nonResident = 0;
        stream.dataFlags = attribute.U16(0x0C);
        // The value length as stored; the bytes kept are those inside the record.
        stream.size = mode == RecordParse::kData ? attribute.U32(0x10) : value.size();
        stream.initializedSize = stream.size;
        stream.sizesKnown = true;
        if (mode == RecordParse::kData) stream.residentData.emplace(value.begin(), value.end());
        return;
    }
    DataExtent extent{attribute.U64(0x10), attribute.U64(0x18), {}};
    auto bytes = RunListBytes(attribute, limit);
    if (mode == RecordParse::kData) {
        if (bytes) DecodeRunList(*bytes, extent.runs);
        else extent.runs.push_back({0, 0});
    }
    // A piece that stores a run list but yields no run says nothing.
    if (mode == RecordParse::kData && bytes && extent.runs.empty()) return;
    stream.piecesMet = true;
    if (extent.lowestVcn == 0 && !(stream.sizesKnown && mode == RecordParse::kScanned)) {
        stream.nonResident = 1;
        stream.dataFlags = attribute.U16(0x0C);
        // A header without a run list stores no sizes worth taking.
        if (bytes) {
            stream.size = attribute.U64(0x30);
            stream.initializedSize = attribute.U64(0x38);
            stream.sizesKnown = true;
        }
    }
    if (mode == RecordParse::kData) stream.extents.push_back(std::move(extent));
}

void TakeAttributeList(ByteView attribute, AttributeListRefs& refs) {
    refs.present = true;
    if (attribute.U8(8) == 0) {
        std::span<const uint8_t> value = ResidentValue(attribute, attribute.size());
        refs.resident.assign(value.begin(), value.end());
        return;
    }
    refs.nonResident = true;
    if (auto runs = RunListBytes(attribute, attribute.size())) DecodeRunList(*runs, refs.nonResidentRuns);
    refs.nonResidentSize = attribute.U64(0x30);
}

// The runs of a stream's pieces in VCN order. A gap between pieces (one in
// a record that no longer belongs to the file) stays as zeros and is named;
// a piece that overlaps the clusters before it ends the runs, since the
// pieces can no longer be trusted.
void AssembleRuns(MftStream& stream) {
    std::stable_sort(stream.extents.begin(), stream.extents.end(),
                     [](const DataExtent& a, const DataExtent& b) { return a.lowestVcn < b.lowestVcn; });
    stream.runs.clear();
    uint64_t next = 0;
    for (const DataExtent& extent : stream.extents) {
        if (extent.runs == RunList{{0, 0}}) {
            // A header without a run list.
            if (stream.runs.empty()) stream.runs.push_back({0, 0});
            continue;
        }
        if (extent.lowestVcn < next) {
            stream.gap = "pieces of its data overlap";
            return;
        }
        if (extent.lowestVcn > next) {
            stream.gapClusters = SaturatingAdd(stream.gapClusters, extent.lowestVcn - next);
            stream.runs.push_back({0, extent.lowestVcn - next});
            if (stream.gap.empty()) stream.gap = "pieces of its data lie in MFT records that no longer belong to it";
        }
        stream.runs.insert(stream.runs.end(), extent.runs.begin(), extent.runs.end());
        next = SaturatingAdd(extent.lowestVcn, ClustersCovered(extent.runs));
    }
}

// A stream's data into the record's data fields (its sizes are the
// caller's).
void TakeData(MftStream& stream, MftRecordInfo& info) {
    info.nonResident = stream.nonResident;
    info.dataFlags = stream.dataFlags;
    info.runs = std::move(stream.runs);
    info.residentData = std::move(stream.residentData);
    info.dataGap = std::move(stream.gap);
    info.gapClusters = stream.gapClusters;
}

}  // namespace

MftStream& StreamNamed(MftRecordInfo& info, const std::string& name) {
    if (name.empty()) return info.gatheredData;
    for (MftStream& stream : info.streams)
        if (stream.name == name) return stream;
    MftStream& stream = info.streams.emplace_back();
    stream.name = name;
    return stream;
}

AttributeWalk ListAttributes(std::span<const uint8_t> record) {
    ByteView r(record);
    AttributeWalk walk;
    // Each step advances by at least 16 bytes, so the walk ends.
    for (uint64_t at = r.U16(0x14); r.Holds(at, 4);) {
        uint32_t type = r.U32(at);
        if (type == mft_attribute::kEnd) {
            walk.endMet = true;
            break;
        }
        uint32_t length = r.U32(at + 4);
        if (!r.Holds(at, 8) || length < 16 || !r.Holds(at, length)) break;
        walk.attributes.push_back({type, static_cast<uint32_t>(at)});
        at += length;
    }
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
    GatherData(a, limit, RecordParse::kData, record);
    AssembleDataStreams(RecordParse::kData, record);
}

void TakeMftAttributes(std::span<const uint8_t> record, RecordParse mode, MftRecordInfo& info,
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
                GatherData(a, record.size() - attribute.offset, mode, info);
                break;
            case mft_attribute::kIndexAllocation:
                // Only a folder's named index; an unnamed one counts as data.
                if (a.U8(9) == 0) GatherData(a, record.size() - attribute.offset, mode, info);
                break;
            case mft_attribute::kAttributeList:
                if (refs != nullptr) TakeAttributeList(a, *refs);
                break;
            default:
                break;
        }
    }
}

void AssembleDataStreams(RecordParse mode, MftRecordInfo& info) {
    if (mode == RecordParse::kData)
        for (MftStream& stream : info.streams) AssembleRuns(stream);
    MftStream& data = info.gatheredData;
    if (mode == RecordParse::kData) AssembleRuns(data);
    if (data.sizesKnown) {
        // The scan-based build compares sizes taken its own way.
        if (mode != RecordParse::kScanned || info.fileSize == 0) info.fileSize = data.size;
        info.initializedSize = data.nonResident != 0 ? data.initializedSize : UINT64_MAX;
    } else if (data.nonResident == 0 && data.piecesMet) {
        // Pieces without the one at VCN 0: where the file starts is unknown.
        if (data.gap.empty()) data.gap = "the start of its data lies in an MFT record that no longer belongs to it";
        data.nonResident = 1;
    }
    if (data.sizesKnown || data.piecesMet || !data.gap.empty()) TakeData(data, info);
}

bool TakeStreamAsData(const std::string& name, MftRecordInfo& info) {
    auto stream = std::find_if(info.streams.begin(), info.streams.end(),
                               [&](const MftStream& s) { return s.name == name; });
    bool found = stream != info.streams.end();
    MftStream taken = found ? std::move(*stream) : MftStream{};
    info.fileSize = taken.size;
    info.initializedSize = taken.nonResident != 0 ? taken.initializedSize : UINT64_MAX;
    TakeData(taken, info);
    info.streams.clear();
    return found;
}

bool HasLinkName(const MftRecordInfo& info, const std::string& name) {
    return std::any_of(info.names.begin(), info.names.end(), [&](const MftFileName& n) { return n.name == name; });
}

void ParseMftAttributes(std::span<const uint8_t> record, RecordParse mode, MftRecordInfo& info,
                        AttributeListRefs* refs) {
    TakeMftAttributes(record, mode, info, refs);
    AssembleDataStreams(mode, info);
}

AttributeListEntries ReadAttributeList(std::span<const uint8_t> list) {
    ByteView l(list);
    AttributeListEntries read;
    // Entries are at least 26 bytes long, so the walk ends.
    for (uint64_t at = 0; at < l.size();) {
        uint16_t length = l.U16(at + 4);
        uint8_t nameUnits = l.U8(at + 6);
        uint8_t nameOffset = l.U8(at + 7);
        if (length < 26 || !l.Holds(at, length) || (nameUnits != 0 && nameOffset + 2 * uint64_t{nameUnits} > length)) {
            read.complete = false;
            break;
        }
        ListedAttribute entry{l.U32(at), l.U64(at + 8), l.U64(at + 16), {}};
        if (nameUnits != 0) entry.name = platform::Utf16LeToUtf8(l.Sub(at + nameOffset, 2 * uint64_t{nameUnits}));
        read.entries.push_back(std::move(entry));
        at += length;
    }
    return read;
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
