#include "fs/ntfs/ntfs_volume.h"

#include <algorithm>

#include "disk/boot_sectors.h"
#include "disk/byte_view.h"
#include "fs/ntfs/mft_merge.h"

namespace velmora {
namespace {

// Bytes read at a time while probing for records beyond the MFT's run (one
// cluster when clusters are larger).
constexpr uint64_t kProbeBytes = 1ull << 20;

bool TakeBootSector(PartitionEntry& p, std::span<const uint8_t> boot, uint32_t bytesPerSector) {
    auto sectorsPerCluster = NtfsSectorsPerCluster(boot);
    if (!sectorsPerCluster) return false;
    p.bytesPerSector = bytesPerSector;
    p.sectorsPerCluster = *sectorsPerCluster;
    // An MFT cluster past 64-bit sectors places the MFT nowhere (0); the
    // mirror may still tell where it is.
    p.mftStartSector = MftSector(boot, p.startSector).value_or(0);
    return true;
}

// The boot sector, or its backup, whose geometry p took; nullopt when
// neither gives one.
std::optional<std::vector<uint8_t>> TakeBootOrBackup(PartitionEntry& p, const VolumeReader& reader) {
    auto boot = ReadNtfsSectors(reader, p, p.startSector, kSectorSize);
    if (IsNtfsBootSector(boot) && TakeBootSector(p, boot, kSectorSize)) return boot;
    if (p.sectorCount == 0) return std::nullopt;
    // The backup lies in the partition's last sector, or just past it when
    // the entry's size is the boot sector's own count (a found volume).
    uint64_t end = p.startSector + p.sectorCount;
    for (uint64_t sector : {end - 1, end}) {
        auto backup = ReadNtfsSectors(reader, p, sector, kSectorSize);
        bool own = sector < end || NtfsTotalSectors(backup) == p.sectorCount;
        if (IsNtfsBootSector(backup) && own && TakeBootSector(p, backup, ByteView(backup).U16(11))) return backup;
    }
    return std::nullopt;
}

// The MFT's runs that its record 0, read through runs, names; none when
// record 0 is not there. With no runs it is read at the MFT's start.
RunList RecordZeroRuns(const VolumeReader& reader, const PartitionEntry& p, const RunList& runs) {
    MftRecordInfo mft;
    if (!ReadMftRecord(reader, 0, mft, p, runs)) return {};
    // The extension records of a fragmented MFT are looked for through runs
    // (as one run from its start while none are known); those that lie
    // further on are found through the runs this gives.
    if (!mft.dataGap.empty()) {
        MftRecordInfo again;
        if (ReadMftRecord(reader, 0, again, p, mft.runs)) mft = std::move(again);
    }
    return std::move(mft.runs);
}

// Where the boot sector places the MFT wrongly, or its record 0 is lost, the
// copy of record 0 in the mirror still names the MFT's runs; the MFT's start
// becomes where they begin. None when the mirror holds no record 0.
RunList MirroredMftRuns(const VolumeReader& reader, PartitionEntry& p, std::span<const uint8_t> boot) {
    auto mirror = MftMirrorSector(boot, p.startSector);
    if (!mirror) return {};
    p.mftStartSector = *mirror;
    RunList mirrored = RecordZeroRuns(reader, p, {});
    auto start = mirrored.empty() ? std::nullopt : NtfsClusterSector(p, mirrored.front().startCluster);
    if (!start) return {};
    p.mftStartSector = *start;
    // The MFT's own record 0 may name more: runs its attribute list holds,
    // which the copy cannot follow.
    RunList own = RecordZeroRuns(reader, p, mirrored);
    return own.empty() ? mirrored : own;
}

// Clusters right behind the MFT's only run that hold records: the MFT went on
// growing there while its record 0 still names one run.
uint64_t ProbeRecordClusters(const PartitionEntry& p, const VolumeReader& reader, uint64_t firstCluster) {
    uint64_t clusterBytes = uint64_t{p.sectorsPerCluster} * p.bytesPerSector;
    if (clusterBytes < kMftRecordBytes) return 0;
    uint64_t partitionEnd = p.startSector + p.sectorCount;
    uint64_t count = 0;
    for (;;) {
        auto sector = NtfsClusterSector(p, firstCluster + count);
        if (!sector || *sector >= partitionEnd) return count;
        uint64_t clusters = std::min(std::max<uint64_t>(kProbeBytes / clusterBytes, 1),
                                     (partitionEnd - *sector) / p.sectorsPerCluster);
        if (clusters == 0) return count;
        auto bytes = ReadNtfsSectors(reader, p, *sector, clusters * clusterBytes);
        for (uint64_t c = 0; c < clusters; ++c, ++count) {
            if (!CheckMftRecord(std::span(bytes).subspan(c * clusterBytes, kMftRecordBytes))) return count;
        }
    }
}

// Whether a record is the one a node was built from: under one of its
// names, with the node's size (a stream node's, its stream's).
bool DescribesNode(const MftRecordInfo& record, const NtfsNode& node) {
    std::string link = node.LinkName();
    if (record.name != link && !HasLinkName(record, link)) return false;
    if (!node.IsStream()) return NtfsNodeSize(record) == node.size;
    return std::any_of(record.streams.begin(), record.streams.end(), [&](const MftStream& stream) {
        return stream.name == node.StreamName() && stream.size == node.size;
    });
}

void ResetFoundRecord(MftRecordInfo& info) {
    info.runs.clear();
    info.residentData.reset();
    info.parentReference = 0;
    info.fnCreated = info.fnModified = info.fnMftChanged = info.fnAccessed = 0;
    info.allocatedSize = 0;
    info.fileSize = 0;
    info.fileNameFlags = 0;
    info.reparseValue = 0;
    info.nameLength = 0;
    info.nameNamespace = 0;
    info.name.clear();
    info.nonResident = 0;
    info.initializedSize = UINT64_MAX;
    info.dataGap.clear();
    info.gapClusters = 0;
    info.names.clear();
    info.streams.clear();
    info.gatheredData = {};
}

}  // namespace

MftLocation LocateMft(PartitionEntry& p, const VolumeReader& reader, RunList& mftRuns) {
    auto boot = TakeBootOrBackup(p, reader);
    if (!boot) p.bytesPerSector = kSectorSize;
    // 0 when neither the boot sector nor a scan placed the MFT.
    uint64_t placed = p.mftStartSector;
    mftRuns = placed != 0 ? RecordZeroRuns(reader, p, {}) : RunList{};
    if (mftRuns.empty() && boot) mftRuns = MirroredMftRuns(reader, p, *boot);
    if (mftRuns.empty()) {
        p.mftStartSector = placed;
        return boot ? MftLocation::kNoMft : MftLocation::kNoBootSector;
    }
    if (mftRuns.size() == 1) {
        const DataRun only = mftRuns.front();
        uint64_t next;
        if (only.startCluster != 0 && !__builtin_add_overflow(only.startCluster, only.length, &next)) {
            if (uint64_t count = ProbeRecordClusters(p, reader, next)) mftRuns.push_back({next, count});
        }
    }
    return MftLocation::kFound;
}

bool AcceptMftRecord(std::span<uint8_t> record, uint32_t n, RecordMode mode, MftRecordInfo& info) {
    return CheckMftRecord(record) && TakeRecordIdentity(record, n, mode, info);
}

bool TakeRecordIdentity(std::span<const uint8_t> record, uint32_t n, RecordMode mode, MftRecordInfo& info) {
    if (mode == RecordMode::kExtension) return true;
    ByteView b(record);
    if (b.U8(4) == 0x30 && b.U32(0x2C) != n) return false;
    info.baseReference = b.U64(0x20);
    info.sequence = b.U16(0x10);
    info.recordNumber = n;
    if (auto kind = RecordFlagsKind(b.U16(0x16))) info.SetKind(*kind);
    return true;
}

bool ReadMftRecord(const VolumeReader& reader, uint32_t n, MftRecordInfo& info, const PartitionEntry& partition,
                   const RunList& runs) {
    auto sector = MftRecordSector(partition, runs, n);
    if (!sector) return false;
    auto record = ReadNtfsSectors(reader, partition, *sector, kMftRecordBytes);
    if (!AcceptMftRecord(record, n, RecordMode::kBase, info)) return false;
    AttributeListRefs refs;
    TakeMftAttributes(record, RecordParse::kData, info, &refs);
    MergeExtensionRecords(reader, partition, runs, refs, RecordParse::kData, info);
    return true;
}

bool ReadScannedMftRecord(const VolumeReader& reader, uint32_t n, MftRecordInfo& info,
                          const PartitionEntry& partition, const NtfsNode& expected, RecordMode mode,
                          bool* noRecord) {
    const NtfsTree* held = partition.tree.Get<NtfsTree>();
    if (!held) return false;
    const NtfsTree& tree = *held;
    auto primary = tree.scannedRecordPositions.find(n);
    if (primary == tree.scannedRecordPositions.end()) return false;
    auto [candidate, candidatesEnd] = tree.scannedRecordCandidates.equal_range(n);
    uint64_t sector = primary->second;
    for (;;) {
        auto record = ReadNtfsSectors(reader, partition, sector, kMftRecordBytes);
        if (!CheckMftRecord(record)) {
            if (noRecord) *noRecord = true;
            return false;
        }
        MftRecordInfo found;
        if (!TakeRecordIdentity(record, n, mode, found)) return false;
        // The node was built under the scan-based build's size rule; compare
        // under the same rule, then take the record for its data.
        MftRecordInfo summary = found;
        ParseMftAttributes(record, RecordParse::kScanned, summary, nullptr);
        if (DescribesNode(summary, expected)) {
            MftRecordInfo taken = info;
            if (mode == RecordMode::kBase) {
                taken.recordNumber = found.recordNumber;
                taken.baseReference = found.baseReference;
                taken.flags = found.flags;
            }
            ParseMftAttributes(record, RecordParse::kData, taken, nullptr);
            info = std::move(taken);
            return true;
        }
        ResetFoundRecord(info);
        if (candidate == candidatesEnd) return true;
        sector = (candidate++)->second;
    }
}

uint64_t NtfsNodeSize(const MftRecordInfo& info) { return info.fileSize != 0 ? info.fileSize : info.allocatedSize; }

bool ReadNodeRecord(const VolumeReader& reader, const PartitionEntry& partition, const NtfsNode& node,
                    MftRecordInfo& info, bool* noRecord) {
    auto n = static_cast<uint32_t>(node.recordNumber);
    const NtfsTree* tree = partition.tree.Get<NtfsTree>();
    bool read;
    if (!tree) read = ReadMftRecord(reader, n, info, partition, {});
    else if (tree->scannedRecordPositions.empty()) read = ReadMftRecord(reader, n, info, partition, tree->mftRuns);
    else read = ReadScannedMftRecord(reader, n, info, partition, node, RecordMode::kBase, noRecord);
    if (read && node.IsStream() && !TakeStreamAsData(node.StreamName(), info))
        info.dataGap = "its record no longer holds this stream";
    return read;
}

}  // namespace velmora
