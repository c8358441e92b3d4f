/*
 * Turns a file's first cluster into bytes by following the loaded FAT or by reading straight on
 * from that cluster. ReadFatFileData picks the way through FollowsFatChain; on the chain path,
 * ForEachChainRun merges neighbouring clusters so that each run costs one volume read. Nothing is
 * kept between calls.
 */
#include "fs/fat/fat_file_data.h"

#include <algorithm>

#include "disk/byte_view.h"

namespace velmora {
uint64_t FatClusterBytes(const PartitionEntry& partition) {
    return static_cast<uint64_t>(partition.bytesPerSector) * partition.sectorsPerCluster;
}

bool FollowsFatChain(const PartitionEntry& partition, const FatNode& node) {
    const FatTree* tree = partition.tree.Get<FatTree>();
    if (node.Kind() != NodeKind::kFile || !tree || tree->fatTable.empty()) return false;
    const FatNode* top = &node;
    while (top->parent) top = top->parent;
    return top != &tree->orphan;
}

void ForEachChainRun(const PartitionEntry& partition, uint32_t first, uint64_t maxClusters,
                     const std::function<bool(ClusterRun)>& visit) {
    uint64_t entries = FatEntryCount(partition);
    if (first < kFirstDataCluster || first >= entries || maxClusters == 0) return;
    ClusterRun run{first, 1};
    uint32_t current = first;
    // step counts clusters already taken, the first included, so maxClusters 3 allows two link
    // lookups.
    for (uint64_t step = 1; step < entries && step < maxClusters; ++step) {
        auto next = NextFatCluster(partition, current);
        if (!next) break;
        // The chain 5, 6, 7, 10 gives the runs {5, 3} and {10, 1}.
        if (*next == current + 1) {
            ++run.count;
        } else {
            if (!visit(run)) return;
            run = {*next, 1};
        }
        current = *next;
    }
    // The last run is still open when the loop ends, so it is handed over here.
    visit(run);
}

uint64_t ReadFatFileData(uint64_t count, const PartitionEntry& partition, const VolumeReader& reader,
                         const FatNode& node, std::span<uint8_t> buffer) {
    std::fill(buffer.begin(), buffer.end(), uint8_t{0});
    if (node.firstCluster < kFirstDataCluster || node.size == 0) return 0;
    uint64_t wanted = std::min<uint64_t>(count, node.size);
    // 700 bytes become 1024, or 1000 if the buffer holds no more.
    wanted = std::min<uint64_t>((wanted + 511) / 512 * 512, buffer.size());
    uint64_t clusterBytes = FatClusterBytes(partition);
    if (clusterBytes == 0) return 0;

    // A request shorter than a cluster lies wholly in the first one, so no link is needed.
    bool byChain = FollowsFatChain(partition, node) && wanted >= clusterBytes;
    if (!byChain) {
        auto position = FatClusterPosition(partition, node.firstCluster);
        if (!position) return 0;
        // Unreadable bytes stay zero and still count in the returned length.
        reader.ReadVolume(*position, buffer.first(wanted));
        return wanted;
    }
    uint64_t placed = 0;
    ForEachChainRun(partition, node.firstCluster, (wanted + clusterBytes - 1) / clusterBytes, [&](ClusterRun run) {
        auto position = FatClusterPosition(partition, run.first);
        if (!position) return false;
        // With 4096-byte clusters and 10240 bytes wanted, a run of three is cut from 12288 to
        // 10240.
        uint64_t length = std::min<uint64_t>(uint64_t{run.count} * clusterBytes, wanted - placed);
        reader.ReadVolume(*position, buffer.subspan(placed, length));
        placed += length;
        return placed < wanted;
    });
    // Less than wanted when the chain ends early; the rest of the buffer stays zero.
    return placed;
}

}  // namespace velmora
