#include "fs/ntfs/mft_merge.h"

#include <set>

#include "disk/boot_sectors.h"
#include "disk/byte_view.h"
#include "fs/ntfs/ntfs_clusters.h"

namespace velmora {
namespace {

// A list is at most 256 KiB on a healthy volume.
constexpr uint64_t kMaxAttributeListBytes = 4ull << 20;
// Distinct extension records read for one file.
constexpr size_t kMaxExtensionRecords = 65536;
constexpr uint64_t kReferenceRecordMask = 0xFFFFFFFFFFFFull;

struct ListBytes {
    std::vector<uint8_t> bytes;
    std::string problem;
};

ListBytes ReadListBytes(const VolumeReader& reader, const PartitionEntry& p, const AttributeListRefs& refs) {
    if (!refs.nonResident) return {refs.resident, {}};
    ListBytes list;
    uint64_t size = refs.nonResidentSize;
    if (size > kMaxAttributeListBytes) {
        list.problem = "its attribute list is longer than 4 MiB";
        size = kMaxAttributeListBytes;
    }
    list.bytes.assign(size, 0);
    uint64_t covered = 0;
    ForEachFileExtent(p, refs.nonResidentRuns, size, [&](const FileExtent& extent) {
        std::span<uint8_t> piece = std::span(list.bytes).subspan(extent.fileOffset, extent.length);
        if (!extent.sparse && reader.ReadVolume(extent.volumePosition, piece).MissingBytes() != 0 &&
            list.problem.empty())
            list.problem = "its attribute list could not be read whole";
        covered = extent.fileOffset + extent.length;
        return true;
    });
    if (covered < size) {
        list.bytes.resize(covered);
        if (list.problem.empty()) list.problem = "its attribute list could not be read whole";
    }
    return list;
}

// Whether an extension record still belongs to the file: it names the base
// record, with the sequence the base had while in use (deleting a record
// counts its sequence on by one).
bool BelongsTo(std::span<const uint8_t> record, const MftRecordInfo& base) {
    uint64_t reference = ByteView(record).U64(0x20);
    if ((reference & kReferenceRecordMask) != base.recordNumber) return false;
    auto sequence = static_cast<uint16_t>(reference >> 48);
    if (sequence == 0 || base.sequence == 0 || sequence == base.sequence) return true;
    bool deleted = base.Kind() == NodeKind::kDeletedFile || base.Kind() == NodeKind::kDeletedDirectory;
    return deleted && static_cast<uint16_t>(sequence + 1) == base.sequence;
}

void NameGap(MftStream& stream, std::string reason) {
    if (stream.gap.empty()) stream.gap = std::move(reason);
}

}  // namespace

void MergeExtensionRecords(const VolumeReader& reader, const PartitionEntry& partition, const MftLayout& mft,
                           const AttributeListRefs& refs, RecordParse mode, MftRecordInfo& info) {
    if (refs.present) {
        ListBytes bytes = ReadListBytes(reader, partition, refs);
        AttributeListEntries list = ReadAttributeList(bytes.bytes);
        if (!list.complete && bytes.problem.empty()) bytes.problem = "its attribute list is damaged";
        std::vector<uint32_t> records;
        std::set<uint32_t> seen{info.recordNumber};
        for (const ListedAttribute& entry : list.entries) {
            if (!seen.insert(entry.Record()).second) continue;
            if (records.size() == kMaxExtensionRecords) {
                if (bytes.problem.empty()) bytes.problem = "its attribute list names too many records";
                break;
            }
            records.push_back(entry.Record());
        }
        std::vector<uint8_t> record;
        for (uint32_t number : records) {
            auto sector = MftRecordSector(partition, mft, number);
            if (sector) ReadNtfsSectors(reader, *sector, mft.recordBytes, record);
            if (sector && CheckMftRecord(record, mft.recordBytes) && BelongsTo(record, info)) {
                TakeMftAttributes(record, mode, info, nullptr);
                continue;
            }
            for (const ListedAttribute& entry : list.entries) {
                if (entry.Record() == number && entry.type == mft_attribute::kData)
                    NameGap(StreamNamed(info, entry.name),
                            "part of its data was in MFT record " + std::to_string(number) +
                                ", which now belongs to another file");
            }
        }
        if (!bytes.problem.empty()) NameGap(StreamNamed(info, {}), bytes.problem);
    }
    AssembleDataStreams(mode, info);
}

}  // namespace velmora
