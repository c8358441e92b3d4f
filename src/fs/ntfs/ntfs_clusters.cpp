#include "fs/ntfs/ntfs_clusters.h"

#include <algorithm>

namespace velmora {

std::vector<uint8_t> ReadNtfsSectors(const VolumeReader& reader, const PartitionEntry& partition,
                                     uint64_t absoluteSector, uint64_t bytes) {
    return ReadVolumeSectors(reader, partition.bytesPerSector, absoluteSector, bytes);
}

void ReadNtfsSectors(const VolumeReader& reader, const PartitionEntry& partition, uint64_t absoluteSector,
                     uint64_t bytes, std::vector<uint8_t>& buffer) {
    ReadVolumeSectors(reader, partition.bytesPerSector, absoluteSector, bytes, buffer);
}

std::optional<uint64_t> NtfsClusterSector(const PartitionEntry& partition, uint64_t cluster) {
    uint64_t sector;
    if (__builtin_mul_overflow(cluster, uint64_t{partition.sectorsPerCluster}, &sector) ||
        __builtin_add_overflow(sector, partition.startSector, &sector))
        return std::nullopt;
    return sector;
}

std::optional<uint64_t> NtfsClusterPosition(const PartitionEntry& partition, uint64_t cluster) {
    auto sector = NtfsClusterSector(partition, cluster);
    uint64_t position;
    if (!sector || __builtin_mul_overflow(*sector, uint64_t{partition.bytesPerSector}, &position)) return std::nullopt;
    return position;
}

void ForEachFileExtent(const PartitionEntry& partition, const RunList& runs, uint64_t size,
                       const std::function<bool(const FileExtent&)>& visit) {
    uint64_t clusterBytes = uint64_t{partition.sectorsPerCluster} * partition.bytesPerSector;
    uint64_t offset = 0;
    for (const DataRun& run : runs) {
        if (offset >= size) return;
        uint64_t runBytes;
        if (__builtin_mul_overflow(run.length, clusterBytes, &runBytes)) runBytes = UINT64_MAX;
        FileExtent extent{offset, std::min(runBytes, size - offset), run.startCluster == 0, 0, run.startCluster};
        if (!extent.sparse) {
            auto position = NtfsClusterPosition(partition, run.startCluster);
            if (!position) return;
            extent.volumePosition = *position;
        }
        if (extent.length != 0 && !visit(extent)) return;
        offset = runBytes > UINT64_MAX - offset ? UINT64_MAX : offset + runBytes;
    }
}

std::optional<uint64_t> MftRecordSector(const PartitionEntry& p, const RunList& runs, uint64_t n) {
    uint64_t remaining = n;
    uint64_t base = p.mftStartSector;
    for (const DataRun& run : runs) {
        uint64_t sectors;
        if (__builtin_mul_overflow(run.length, uint64_t{p.sectorsPerCluster}, &sectors)) return std::nullopt;
        uint64_t records = sectors / 2;
        if (remaining < records) {
            auto start = NtfsClusterSector(p, run.startCluster);
            if (!start) return std::nullopt;
            base = *start;
            break;
        }
        remaining -= records;
    }
    uint64_t sector;
    if (__builtin_add_overflow(base, 2 * remaining, &sector) || remaining > UINT64_MAX / 2) return std::nullopt;
    return sector;
}

}  // namespace velmora
