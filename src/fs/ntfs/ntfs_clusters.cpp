#include "fs/ntfs/ntfs_clusters.h"

#include <algorithm>

#include "disk/boot_sectors.h"

namespace velmora {

std::vector<uint8_t> ReadNtfsSectors(const VolumeReader& reader, uint64_t absoluteSector, uint64_t bytes) {
    return ReadVolumeSectors(reader, absoluteSector, bytes);
}

void ReadNtfsSectors(const VolumeReader& reader, uint64_t absoluteSector, uint64_t bytes,
                     std::vector<uint8_t>& buffer) {
    ReadVolumeSectors(reader, absoluteSector, bytes, buffer);
}

uint64_t NtfsClusterBytes(const PartitionEntry& partition) { return uint64_t{partition.sectorsPerCluster} * kSectorSize; }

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
    if (!sector || __builtin_mul_overflow(*sector, uint64_t{kSectorSize}, &position)) return std::nullopt;
    return position;
}

void ForEachFileExtent(const PartitionEntry& partition, const RunList& runs, uint64_t size,
                       const std::function<bool(const FileExtent&)>& visit) {
    uint64_t clusterBytes = NtfsClusterBytes(partition);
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

std::optional<uint64_t> MftRecordSector(const PartitionEntry& p, const MftLayout& mft, uint64_t n) {
    const uint64_t recordSectors = std::max<uint64_t>(mft.recordBytes / kSectorSize, 1);
    uint64_t remaining = n;
    uint64_t base = p.mftStartSector;
    for (const DataRun& run : mft.runs) {
        uint64_t sectors;
        if (__builtin_mul_overflow(run.length, uint64_t{p.sectorsPerCluster}, &sectors)) return std::nullopt;
        uint64_t records = sectors / recordSectors;
        if (remaining < records) {
            auto start = NtfsClusterSector(p, run.startCluster);
            if (!start) return std::nullopt;
            base = *start;
            break;
        }
        remaining -= records;
    }
    uint64_t offset, sector;
    if (__builtin_mul_overflow(remaining, recordSectors, &offset) || __builtin_add_overflow(base, offset, &sector))
        return std::nullopt;
    return sector;
}

}  // namespace velmora
