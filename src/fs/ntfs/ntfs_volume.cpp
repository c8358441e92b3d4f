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

bool TakeBootSector(PartitionEntry& p, std::span<const uint8_t> boot) {
    auto sectorsPerCluster = NtfsSectorsPerCluster(boot);
    if (!sectorsPerCluster) return false;
    p.bytesPerSector = BootSectorBytes(boot);
    p.sectorsPerCluster = *sectorsPerCluster;
    // An MFT cluster past 64-bit sectors places the MFT nowhere (0); the
    // mirror may still tell where it is.
    p.mftStartSector = MftSector(boot, p.startSector).value_or(0);
    return true;
}

// The boot sector, or its backup, whose geometry p took; nullopt when
// neither gives one.
std::optional<std::vector<uint8_t>> TakeBootOrBackup(PartitionEntry& p, const VolumeReader& reader) {
    auto boot = ReadNtfsSectors(reader, p.startSector, kSectorSize);
    if (IsNtfsBootSector(boot) && TakeBootSector(p, boot)) return boot;
    // The backup lies in the partition's last sector, of the size it
    // declares itself (1 to 8 512-byte sectors back from the end), or just
    // past the partition when the entry's size is the boot sector's own count
    // (a found volume).
    uint64_t end = p.startSector + p.sectorCount;
    for (uint64_t back : {1, 2, 4, 8, 0}) {
        if (back > p.sectorCount || (back == 0 && p.sectorCount == 0)) continue;
        auto backup = ReadNtfsSectors(reader, end - back, kSectorSize);
        bool own = back != 0 ? BootSectorBytes(backup) == back * kSectorSize : NtfsTotalSectors(backup) == p.sectorCount;
        if (IsNtfsBootSector(backup) && own && TakeBootSector(p, backup)) return backup;
    }
    return std::nullopt;
}

// The record size the boot sector declares; without one that can be, the
// size the record at the MFT's start gives itself.
uint32_t RecordBytes(const VolumeReader& reader, const PartitionEntry& p, std::span<const uint8_t> boot) {
    if (uint32_t declared = NtfsMftRecordBytes(boot)) return declared;
    uint32_t stored = StoredMftRecordBytes(ReadNtfsSectors(reader, p.mftStartSector, kSectorSize));
    return stored != 0 ? stored : kDefaultMftRecordBytes;
}

// The MFT's runs that its record 0, read through the runs of mft, names;
// none when record 0 is not there. With no runs it is read at the MFT's
// start.
RunList RecordZeroRuns(const VolumeReader& reader, const PartitionEntry& p, const MftLayout& mft) {
    MftRecordInfo zero;
    if (!ReadMftRecord(reader, 0, zero, p, mft)) return {};
    // The extension records of a fragmented MFT are looked for through runs
    // (as one run from its start while none are known); those that lie
    // further on are found through the runs this gives.
    if (!zero.dataGap.empty()) {
        MftRecordInfo again;
        if (ReadMftRecord(reader, 0, again, p, {zero.runs, mft.recordBytes})) zero = std::move(again);
    }
    return std::move(zero.runs);
}

// Where the boot sector places the MFT wrongly, or its record 0 is lost, the
// copy of record 0 in the mirror still names the MFT's runs; the MFT's start
// becomes where they begin. None when the mirror holds no record 0.
RunList MirroredMftRuns(const VolumeReader& reader, PartitionEntry& p, std::span<const uint8_t> boot,
                        uint32_t& recordBytes) {
    auto mirror = MftMirrorSector(boot, p.startSector);
    if (!mirror) return {};
    p.mftStartSector = *mirror;
    recordBytes = RecordBytes(reader, p, boot);
    RunList mirrored = RecordZeroRuns(reader, p, {{}, recordBytes});
    auto start = mirrored.empty() ? std::nullopt : NtfsClusterSector(p, mirrored.front().startCluster);
    if (!start) return {};
    p.mftStartSector = *start;
    // The MFT's own record 0 may name more: runs its attribute list holds,
    // which the copy cannot follow.
    RunList own = RecordZeroRuns(reader, p, {mirrored, recordBytes});
    return own.empty() ? mirrored : own;
}

// Clusters right behind the MFT's only run that hold records: the MFT went on
// growing there while its record 0 still names one run.
uint64_t ProbeRecordClusters(const PartitionEntry& p, const VolumeReader& reader, uint64_t firstCluster,
                             uint32_t recordBytes) {
    uint64_t clusterBytes = NtfsClusterBytes(p);
    if (clusterBytes < recordBytes) return 0;
    uint64_t partitionEnd = p.startSector + p.sectorCount;
    uint64_t count = 0;
    for (;;) {
        auto sector = NtfsClusterSector(p, firstCluster + count);
        if (!sector || *sector >= partitionEnd) return count;
        uint64_t clusters = std::min(std::max<uint64_t>(kProbeBytes / clusterBytes, 1),
                                     (partitionEnd - *sector) / p.sectorsPerCluster);
        if (clusters == 0) return count;
        auto bytes = ReadNtfsSectors(reader, *sector, clusters * clusterBytes);
        for (uint64_t c = 0; c < clusters; ++c, ++count) {
            if (!CheckMftRecord(std::span(bytes).subspan(c * clusterBytes, recordBytes), recordBytes)) return count;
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

MftLocation LocateMft(PartitionEntry& p, const VolumeReader& reader, MftLayout& mft) {
    auto boot = TakeBootOrBackup(p, reader);
    if (!boot) p.bytesPerSector = kSectorSize;
    std::span<const uint8_t> bootBytes = boot ? std::span<const uint8_t>(*boot) : std::span<const uint8_t>();
    // 0 when neither the boot sector nor a scan placed the MFT.
    uint64_t placed = p.mftStartSector;
    mft.recordBytes = RecordBytes(reader, p, bootBytes);
    mft.runs = placed != 0 ? RecordZeroRuns(reader, p, {{}, mft.recordBytes}) : RunList{};
    if (mft.runs.empty() && boot) mft.runs = MirroredMftRuns(reader, p, *boot, mft.recordBytes);
    if (mft.runs.empty()) {
        p.mftStartSector = placed;
        return boot ? MftLocation::kNoMft : MftLocation::kNoBootSector;
    }
    if (mft.runs.size() == 1) {
        const DataRun only = mft.runs.front();
        uint64_t next;
        if (only.startCluster != 0 && !__builtin_add_overflow(only.startCluster, only.length, &next)) {
            if (uint64_t count = ProbeRecordClusters(p, reader, next, mft.recordBytes)) mft.runs.push_back({next, count});
        }
    }
    return MftLocation::kFound;
}

bool AcceptMftRecord(std::span<uint8_t> record, uint32_t n, RecordMode mode, MftRecordInfo& info) {
    return record.size() <= kMaxMftRecordBytes && CheckMftRecord(record, static_cast<uint32_t>(record.size())) &&
           TakeRecordIdentity(record, n, mode, info);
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
                   const MftLayout& mft) {
    auto sector = MftRecordSector(partition, mft, n);
    if (!sector) return false;
    auto record = ReadNtfsSectors(reader, *sector, mft.recordBytes);
    if (!AcceptMftRecord(record, n, RecordMode::kBase, info)) return false;
    AttributeListRefs refs;
    TakeMftAttributes(record, RecordParse::kData, info, &refs);
    MergeExtensionRecords(reader, partition, mft, refs, RecordParse::kData, info);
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
        // Found by a scan, the record is read at the size it gives itself.
        auto record = ReadNtfsSectors(reader, sector, kMaxMftRecordBytes);
        uint32_t bytes = StoredMftRecordBytes(record);
        record.resize(bytes);
        if (!CheckMftRecord(record, bytes)) {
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

// ReadScannedMftRecord compares this with the size the tree build stored through the same
// function, so both have to keep using one rule. A file size of 0 falls back to the allocated
// size: 0 and 4096 give 4096, 1500 and 4096 give 1500.
uint64_t NtfsNodeSize(const MftRecordInfo& info) { return info.fileSize != 0 ? info.fileSize : info.allocatedSize; }

bool ReadNodeRecord(const VolumeReader& reader, const PartitionEntry& partition, const NtfsNode& node,
                    MftRecordInfo& info, bool* noRecord) {
    auto n = static_cast<uint32_t>(node.recordNumber);
    const NtfsTree* tree = partition.tree.Get<NtfsTree>();
    bool read;
    if (!tree) read = ReadMftRecord(reader, n, info, partition, {});
    else if (tree->scannedRecordPositions.empty()) read = ReadMftRecord(reader, n, info, partition, tree->mft);
    else read = ReadScannedMftRecord(reader, n, info, partition, node, RecordMode::kBase, noRecord);
    if (read && node.IsStream() && !TakeStreamAsData(node.StreamName(), info))
        info.dataGap = "its record no longer holds this stream";
    return read;
}

}  // namespace velmora
