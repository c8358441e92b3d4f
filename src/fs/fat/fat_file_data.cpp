/*
 * Turns a FAT node's first cluster into runs of consecutive clusters and reads them through a
 * VolumeReader. For a live file the read walks the loaded FAT link by link, and each run becomes
 * one positioned read into the next part of the buffer. Nodes without a usable chain are read in
 * one piece from their first cluster. A separate walk gathers free clusters upwards, bounded by
 * both the FAT and the partition end. Nothing is kept between calls; the partition's layout and
 * loaded FAT must already be set.
 */
#include "fs/fat/fat_file_data.h"

#include <algorithm>
#include <iterator>
#include <map>

#include "disk/byte_view.h"

namespace velmora {
bool FollowsFatChain(const PartitionEntry& partition, const FatNode& node) {
    const FatTree* tree = partition.tree.Get<FatTree>();
    if (node.Kind() != NodeKind::kFile || !tree || tree->fatTable.empty()) return false;
    const FatNode* top = &node;
    while (top->parent) top = top->parent;
    // Compared by address, so the node's parent links must lead into this partition's own tree.
    return top != &tree->orphan;
}

uint64_t FatVolumeClusterLimit(const PartitionEntry& partition) {
    uint64_t limit = FatEntryCount(partition);
    uint64_t end = 0;
    if (partition.sectorCount == 0 || partition.sectorsPerCluster == 0 ||
        __builtin_add_overflow(partition.startSector, partition.sectorCount, &end))
        return limit;
    // clusterBase is where cluster 0 would lie, so the quotient is already a cluster number: base
    // 1000, end 1800 and 8 sectors per cluster give 100, making 99 the last whole cluster.
    return end > partition.clusterBase ? std::min(limit, (end - partition.clusterBase) / partition.sectorsPerCluster) : 0;
}

bool ForEachChainRun(const PartitionEntry& partition, uint32_t first, uint64_t maxClusters,
                     const std::function<bool(ClusterRun)>& visit) {
    uint64_t entries = FatEntryCount(partition);
    if (first < kFirstDataCluster || first >= entries || maxClusters == 0) return false;
    // The runs passed, by first cluster; a step into one of them is a loop.
    std::map<uint32_t, uint32_t> passed;
    auto wasPassed = [&](uint32_t cluster) {
        auto after = passed.upper_bound(cluster);
        // The run before the upper bound starts at or below cluster, so the subtraction cannot
        // wrap. A run of 3 from 10 covers 12 (2 < 3) but not 13.
        return after != passed.begin() && cluster - std::prev(after)->first < std::prev(after)->second;
    };
    ClusterRun run{first, 1};
    uint32_t current = first;
    bool looped = false;
    for (uint64_t step = 1; step < maxClusters; ++step) {
        auto next = NextFatCluster(partition, current);
        if (!next) break;
        // The open run is not in passed yet, so it is checked by its own bounds.
        if ((*next >= run.first && *next <= current) || wasPassed(*next)) {
            looped = true;
            break;
        }
        if (*next == current + 1) {
            ++run.count;
        } else {
            if (!visit(run)) return false;
            passed[run.first] = run.count;
            run = {*next, 1};
        }
        current = *next;
    }
    visit(run);
    return looped;
}

FreeRunsOutcome ForEachFreeRun(const PartitionEntry& partition, uint32_t first, uint64_t maxClusters,
                               const std::function<bool(ClusterRun)>& visit) {
    FreeRunsOutcome outcome;
    uint64_t limit = FatVolumeClusterLimit(partition);
    uint64_t busy = 0;  // in use since the last free cluster
    std::optional<ClusterRun> run;
    for (uint64_t cluster = std::max<uint64_t>(first, kFirstDataCluster); cluster < limit && outcome.clusters < maxClusters;
         ++cluster) {
        if (!IsFreeCluster(partition, cluster)) {
            ++busy;
            continue;
        }
        if (run && busy == 0) {
            ++run->count;
        } else {
            if (run && !visit(*run)) return outcome;
            // Only gaps between two runs count: with 5, 6 and 9 free and 7, 8 in use, the runs are
            // {5,2} and {9,1}, and skipped is 2.
            if (run) outcome.skipped += busy;
            run = ClusterRun{static_cast<uint32_t>(cluster), 1};
            busy = 0;
        }
        ++outcome.clusters;
    }
    if (run) visit(*run);
    return outcome;
}

uint64_t ReadFatFileData(uint64_t count, const PartitionEntry& partition, const VolumeReader& reader,
                         const FatNode& node, std::span<uint8_t> buffer) {
    std::fill(buffer.begin(), buffer.end(), uint8_t{0});
    if (node.firstCluster < kFirstDataCluster || node.size == 0) return 0;
    uint64_t wanted = std::min<uint64_t>(count, node.size);
    // 700 wanted bytes become 1024, or 1000 if the buffer ends there.
    wanted = std::min<uint64_t>((wanted + 511) / 512 * 512, buffer.size());
    uint64_t clusterBytes = FatClusterBytes(partition);
    if (clusterBytes == 0) return 0;

    // Less than one cluster lies wholly in the first, so no link is needed.
    bool byChain = FollowsFatChain(partition, node) && wanted >= clusterBytes;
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
    // A chain that ends early gives less than wanted; the rest of the buffer stays zero.
    return placed;
}

}  // namespace velmora
