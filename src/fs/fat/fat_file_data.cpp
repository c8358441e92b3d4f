#include "fs/fat/fat_file_data.h"

#include <algorithm>

#include "disk/byte_view.h"

namespace velmora {
namespace {

constexpr uint32_t kFat32Mask = 0x0FFFFFFF;

// Entries at or above the bad-cluster mark are no links: 0xFFF7 marks a bad
// cluster, 0xFFF8 and above the chain's end.
uint32_t LastLinkValue(unsigned width) { return width == 2 ? 0xFFF6 : 0x0FFFFFF6; }

}  // namespace

unsigned FatEntryWidth(FsKind kind) {
    if (IsFat16Kind(kind)) return 2;
    if (IsFat32Kind(kind)) return 4;
    return 0;
}

uint64_t FatEntryCount(const PartitionEntry& partition) {
    unsigned width = FatEntryWidth(partition.kind);
    if (width == 0) return 0;
    uint64_t entries = static_cast<uint64_t>(partition.fatSectors) * partition.bytesPerSector / width;
    if (!partition.fat.fatTable.empty()) entries = std::min<uint64_t>(entries, partition.fat.fatTable.size() / width);
    return entries;
}

uint64_t FatClusterBytes(const PartitionEntry& partition) {
    return static_cast<uint64_t>(partition.bytesPerSector) * partition.sectorsPerCluster;
}

std::optional<uint64_t> FatClusterPosition(const PartitionEntry& partition, uint64_t cluster) {
    uint64_t sectors = 0;
    uint64_t position = 0;
    if (__builtin_mul_overflow(cluster, static_cast<uint64_t>(partition.sectorsPerCluster), &sectors) ||
        __builtin_add_overflow(sectors, partition.clusterBase, &sectors) ||
        __builtin_mul_overflow(sectors, static_cast<uint64_t>(partition.bytesPerSector), &position))
        return std::nullopt;
    return position;
}

void ForEachChainRun(const PartitionEntry& partition, uint32_t first, uint64_t maxClusters,
                     const std::function<bool(ClusterRun)>& visit) {
    unsigned width = FatEntryWidth(partition.kind);
    uint64_t entries = FatEntryCount(partition);
    if (width == 0 || first < kFirstDataCluster || first >= entries || maxClusters == 0) return;
    ByteView table(partition.fat.fatTable);
    ClusterRun run{first, 1};
    uint32_t current = first;
    for (uint64_t step = 1; step < entries && step < maxClusters; ++step) {
        uint32_t next = width == 2 ? table.U16(uint64_t{current} * 2) : table.U32(uint64_t{current} * 4) & kFat32Mask;
        if (next < kFirstDataCluster || next > LastLinkValue(width) || next >= entries) break;
        if (next == current + 1) {
            ++run.count;
        } else {
            if (!visit(run)) return;
            run = {next, 1};
        }
        current = next;
    }
    visit(run);
}

uint64_t ReadFatFileData(uint64_t count, const PartitionEntry& partition, const VolumeReader& reader,
                         const FatNode& node, std::span<uint8_t> buffer) {
    std::fill(buffer.begin(), buffer.end(), uint8_t{0});
    if (node.firstCluster < kFirstDataCluster || node.size == 0) return 0;
    uint64_t wanted = std::min<uint64_t>(count, node.size);
    wanted = std::min<uint64_t>((wanted + 511) / 512 * 512, buffer.size());
    uint64_t clusterBytes = FatClusterBytes(partition);
    if (clusterBytes == 0) return 0;

    bool byChain = node.Kind() == NodeKind::kFile && !partition.fat.fatTable.empty() && wanted >= clusterBytes;
    if (!byChain) {
        auto position = FatClusterPosition(partition, node.firstCluster);
        if (!position) return 0;
        reader.ReadVolume(*position, buffer.first(wanted));
        return wanted;
    }
    uint64_t placed = 0;
    ForEachChainRun(partition, node.firstCluster, (wanted + clusterBytes - 1) / clusterBytes, [&](ClusterRun run) {
        auto position = FatClusterPosition(partition, run.first);
        if (!position) return false;
        uint64_t length = std::min<uint64_t>(uint64_t{run.count} * clusterBytes, wanted - placed);
        reader.ReadVolume(*position, buffer.subspan(placed, length));
        placed += length;
        return placed < wanted;
    });
    return placed;
}

}  // namespace velmora
