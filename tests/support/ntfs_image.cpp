/*
 * Builds an NTFS volume in memory and fills it with records, fragmented files and nested folders.
 * The constructor lays down the boot sectors, $MFT and the root folder; PutRecord and PutCluster
 * then turn record positions and cluster numbers into offsets in the shared image. PutPiecedFile
 * and NestedFolders are built on these two and on MftRecordBuilder. Reader works on a copy of the
 * image made at the call, so everything it should see has to be placed first.
 */
#include "support/ntfs_image.h"

#include <algorithm>

#include "platform/device_handle.h"

namespace velmora::test {

namespace {

// Rounds up to whole clusters of 4 records, with 16 clusters as the minimum: 64 records take 16,
// 65 take 17.
uint64_t MftClustersFor(uint64_t records) {
    return std::max(HandNtfsVolume::kMftClusters,
                    (records + HandNtfsVolume::kRecordsPerCluster - 1) / HandNtfsVolume::kRecordsPerCluster);
}

}  // namespace

// image_ is sized from mftClusters_, which must therefore stay declared before it. For 100 records
// the MFT has 25 clusters, 9 more than the minimum, which adds 72 sectors.
HandNtfsVolume::HandNtfsVolume(uint64_t records)
    : mftClusters_(MftClustersFor(records)), image_(kSectors + (mftClusters_ - kMftClusters) * kSectorsPerCluster) {
    uint64_t sectors = image_.sizeBytes() / kSector;
    // The last sector holds the backup boot sector and is not counted in the volume's total.
    NtfsVolume volume{.totalSectors = sectors - 1, .sectorsPerCluster = kSectorsPerCluster, .mftCluster = kMftCluster};
    PutNtfsBoot(image_, 0, volume);
    image_.PutBytes((sectors - 1) * kSector, std::span(image_.bytes()).first(kSector));
    PutRecord(0, NamedRecord(0, 1, 5, "$MFT")
                     .NonResident({.runs = EncodeRuns({{kMftCluster, mftClusters_}}),
                                   .realSize = mftClusters_ * kClusterBytes})
                     .End()
                     .Build());
    // The root is its own parent (5), which is where a walk up the parents ends.
    PutRecord(5, NamedRecord(5, 3, 5, ".").End().Build());
}

// Each record takes two sectors from sector 32 on, so position 5 is sector 42. The number stored
// inside the record is not consulted and may differ from n.
void HandNtfsVolume::PutRecord(uint64_t n, const std::vector<uint8_t>& record) {
    image_.PutBytes((kMftCluster * kSectorsPerCluster + 2 * n) * kSector, record);
}

void HandNtfsVolume::PutCluster(uint64_t cluster, std::span<const uint8_t> bytes) {
    image_.PutBytes(cluster * kClusterBytes, bytes);
}

PartitionEntry HandNtfsVolume::Partition() const {
    PartitionEntry partition;
    partition.kind = fs_kind::kNtfs;
    partition.name = "Partition0";
    partition.sectorCount = image_.sizeBytes() / kSector;
    return partition;
}

VolumeReader HandNtfsVolume::Reader() {
    return VolumeReader(std::make_shared<const platform::DeviceHandle>(
        platform::DeviceHandle::FromBytes(std::vector<uint8_t>(image_.bytes()))));
}

// Left without End so the caller can add attributes. The four standard times differ from each
// other, which exposes a parser that mixes up the fields.
MftRecordBuilder NamedRecord(uint32_t number, uint16_t flags, uint64_t parent, const std::string& name, uint64_t t) {
    MftRecordBuilder record({.flags = flags, .recordNumber = number});
    record.StandardInformation({t, t + 1, t + 2, t + 3});
    record.FileName({.parentReference = parent, .name = name, .nameNamespace = 1, .times = {t, t, t, t}});
    return record;
}

std::vector<uint8_t> PutPiecedFile(HandNtfsVolume& volume, const PiecedFile& file) {
    constexpr uint64_t kPieceClusters = 2;
    const uint64_t pieces = file.extensions.size() + 1;
    // One extension makes two pieces, 16384 - 100 = 16284 bytes, so the file ends inside its last
    // cluster.
    std::vector<uint8_t> bytes(pieces * kPieceClusters * HandNtfsVolume::kClusterBytes - 100);
    // i * 31 alone repeats every 256 bytes and would make all clusters alike; i / 4096 sets
    // neighbouring clusters apart, and the record number sets files apart.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + i / 4096 + file.record);
    auto pieceCluster = [&](uint64_t i) { return file.firstCluster + i * (kPieceClusters + 1); };
    for (uint64_t i = 0; i < pieces; ++i) {
        uint64_t at = i * kPieceClusters * HandNtfsVolume::kClusterBytes;
        volume.PutCluster(pieceCluster(i), std::span(bytes).subspan(at, std::min<uint64_t>(bytes.size() - at, kPieceClusters * HandNtfsVolume::kClusterBytes)));
    }
    std::vector<AttributeListEntry> entries{{0x10, file.record}};
    // back() requires at least one extension when the name is to live there.
    entries.push_back({0x30, file.nameInExtension ? file.extensions.back() : file.record});
    entries.push_back({0x80, file.record});
    for (uint64_t i = 0; i < file.extensions.size(); ++i)
        entries.push_back({0x80, file.extensions[i], (i + 1) * kPieceClusters});

    MftRecordBuilder base({.flags = file.flags, .recordSequence = file.sequence, .recordNumber = file.record});
    base.StandardInformation({1, 2, 3, 4});
    FileNameAttribute name{.parentReference = file.parent, .name = file.name, .realSize = bytes.size()};
    if (!file.nameInExtension) base.FileName(name);
    if (file.listCluster == 0) {
        base.AttributeList(entries);
    } else {
        // The list is built in a scratch record to get its bytes. FixedUp is needed because Build
        // replaces the bytes at 510 and 1022, which may fall within the list; at + 24 skips the
        // resident header.
        MftRecordBuilder listBytes;
        uint32_t at = listBytes.NextOffset();
        listBytes.AttributeList(entries);
        std::vector<uint8_t> plain = FixedUp(listBytes.End().Build());
        volume.PutCluster(file.listCluster, std::span(plain).subspan(at + 24, entries.size() * 32));
        base.NonResident({.runs = EncodeRuns({{file.listCluster, 1}}), .realSize = entries.size() * 32, .type = 0x20});
    }
    base.NonResident({.runs = EncodeRuns({{pieceCluster(0), kPieceClusters}}), .realSize = bytes.size()});
    volume.PutRecord(file.record, base.End().Build());
    // A file reference holds the sequence number in its top 16 bits and the record number below:
    // record 40 with sequence 1 is 0x0001000000000028. A baseSequence unlike sequence yields
    // extensions that do not match their base.
    uint64_t baseReference = uint64_t{file.baseSequence} << 48 | file.record;
    for (uint64_t i = 0; i < file.extensions.size(); ++i) {
        MftRecordBuilder extension({.flags = file.flags, .baseReference = baseReference, .recordNumber = file.extensions[i]});
        if (file.nameInExtension && i + 1 == file.extensions.size()) extension.FileName(name);
        // Only the piece at VCN 0 stores the sizes: later ones say 0.
        extension.NonResident({.runs = EncodeRuns({{pieceCluster(i + 1), kPieceClusters}}), .realSize = 0,
                               .lowestVcn = (i + 1) * kPieceClusters});
        volume.PutRecord(file.extensions[i], extension.End().Build());
    }
    return bytes;
}

// The folder at depth d has record number 32 + d - 1 and the previous record as its parent.
// Entries of fileDepths count from 1, since 0 would name record 31 and not the root.
HandNtfsVolume NestedFolders(uint32_t depth, std::span<const uint32_t> fileDepths, bool reversed) {
    HandNtfsVolume volume(kFirstNestedRecord + depth + fileDepths.size());
    for (uint32_t d = 1; d <= depth; ++d) {
        uint32_t record = kFirstNestedRecord + d - 1;
        // Only the position changes, not the stored number: with depth 3, records 32, 33 and 34
        // land at positions 34, 33 and 32.
        uint32_t position = reversed ? kFirstNestedRecord + depth - d : record;
        volume.PutRecord(position, NamedRecord(record, 3, d == 1 ? 5 : record - 1, "d").End().Build());
    }
    uint32_t record = kFirstNestedRecord + depth;
    for (uint32_t d : fileDepths) {
        std::string text = std::to_string(d);
        volume.PutRecord(record, NamedRecord(record, 1, kFirstNestedRecord + d - 1, "f" + text + ".txt")
                                     .ResidentData(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()))
                                     .End()
                                     .Build());
        ++record;
    }
    return volume;
}

}  // namespace velmora::test
