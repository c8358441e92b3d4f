#include "save/first_cluster_search.h"

#include <algorithm>
#include <vector>

#include "disk/boot_sectors.h"
#include "disk/byte_view.h"
#include "fs/fat/fat_file_data.h"
#include "save/output_files.h"
#include "save/save_output.h"
#include "save/type_signatures.h"

namespace velmora {
namespace {

// A candidate cluster larger than this is no cluster of a sound volume.
constexpr uint64_t kMaxClusterBytes = 32ull << 20;

// How many 65536-cluster groups one FAT copy addresses.
uint64_t ClusterGroups(const PartitionEntry& partition) {
    uint64_t fatBytes = uint64_t{partition.fatSectors} * kSectorSize;
    if (IsFat16Kind(partition.kind)) return fatBytes / 131072;
    if (IsFat32Kind(partition.kind)) return fatBytes / 262144;
    return 0;
}

bool FreeFatEntry(ByteView fat, unsigned width, uint64_t cluster) {
    return width == 2 ? fat.U16(cluster * 2) == 0 : (fat.U32(cluster * 4) & 0x0FFFFFFF) == 0;
}

// Clusters that belong to the node's folder for certain: the folder's own and
// its siblings', less the deleted files whose stored cluster may itself have
// lost its upper half.
std::vector<uint64_t> FolderClusters(const FatNode& node) {
    std::vector<uint64_t> near;
    if (!node.parent) return near;
    if (node.parent->firstCluster >= kFirstDataCluster) near.push_back(node.parent->firstCluster);
    for (const FatNode& sibling : node.parent->children)
        if (&sibling != &node && sibling.firstCluster >= kFirstDataCluster &&
            (sibling.Kind() != NodeKind::kDeletedFile || sibling.firstCluster > 0xFFFF))
            near.push_back(sibling.firstCluster);
    return near;
}

uint64_t Distance(uint64_t cluster, const std::vector<uint64_t>& near) {
    uint64_t nearest = UINT64_MAX;
    for (uint64_t other : near) nearest = std::min(nearest, cluster > other ? cluster - other : other - cluster);
    return near.empty() ? 0 : nearest;
}

}  // namespace

std::optional<uint32_t> DeletedFileStart(const PartitionEntry& partition, const FatNode& node) {
    uint64_t limit = FatVolumeClusterLimit(partition);
    uint64_t clusterBytes = FatClusterBytes(partition);
    if (!IsFat32Kind(partition.kind) || node.firstCluster > 0xFFFF || limit <= 0x10000 || clusterBytes == 0)
        return node.firstCluster;
    uint64_t needed = std::max<uint64_t>(1, (uint64_t{node.size} + clusterBytes - 1) / clusterBytes);
    const FatTree* tree = partition.tree.Get<FatTree>();
    bool fatLoaded = tree && !tree->fatTable.empty();
    ByteView fat(fatLoaded ? std::span<const uint8_t>(tree->fatTable) : std::span<const uint8_t>());
    unsigned width = FatEntryWidth(partition.kind);
    std::vector<uint64_t> near = FolderClusters(node);

    std::optional<uint32_t> best;
    uint64_t bestDistance = UINT64_MAX;
    // From the top candidate down, so that the free clusters above each are
    // counted in one pass over the FAT; the lower wins a tie.
    uint64_t top = node.firstCluster;
    while (top + 0x10000 < limit) top += 0x10000;
    uint64_t freeAbove = 0, counted = limit;
    for (uint64_t candidate = top; candidate >= kFirstDataCluster && candidate < limit; candidate -= 0x10000) {
        if (fatLoaded) {
            // Once enough are free above one candidate, they are above every lower one.
            for (uint64_t at = candidate; at < counted && freeAbove < needed; ++at) freeAbove += FreeFatEntry(fat, width, at);
            counted = candidate;
            if (!FreeFatEntry(fat, width, candidate) || freeAbove < needed) continue;
        } else if (candidate + needed > limit) {
            continue;
        }
        if (uint64_t distance = Distance(candidate, near); distance <= bestDistance) {
            best = static_cast<uint32_t>(candidate);
            bestDistance = distance;
        }
    }
    return best;
}

CopyOutcome SearchFirstCluster(FatSaveContext& save, platform::OutputFile& file, const std::string& path,
                               const std::string& extension, const FatNode& node) {
    CopyOutcome first;
    uint64_t clusterBytes = FatClusterBytes(save.partition);
    if (clusterBytes == 0 || clusterBytes > kMaxClusterBytes) return first;
    uint64_t entries = FatEntryCount(save.partition);
    // Deletion frees a file's clusters: with the FAT to go by, a candidate it
    // marks in use holds some live file now and is not read at all, which on
    // a large full volume spares most of the thousand reads.
    const FatTree* tree = save.partition.tree.Get<FatTree>();
    bool skipBusy = save.options.useFat && node.Kind() == NodeKind::kDeletedFile && tree && !tree->fatTable.empty();
    std::vector<uint8_t> cluster(static_cast<size_t>(clusterBytes));
    bool firstFilled = false;
    for (uint64_t upper = 0; upper <= ClusterGroups(save.partition); ++upper) {
        if (save.progress.Stopped()) break;
        uint64_t candidate = upper * 65536 + (node.firstCluster & 0xFFFF);
        // Without a known FAT size only the stored cluster is tried; with one
        // a candidate must be a cluster of the FAT.
        if (entries > 0 && candidate >= entries) break;
        if (candidate < kFirstDataCluster || save.claimed.count(static_cast<uint32_t>(candidate))) continue;
        if (skipBusy && !IsFreeCluster(save.partition, candidate)) continue;
        auto position = FatClusterPosition(save.partition, candidate);
        if (!position || *position >= save.source.end) continue;
        save.source.reader.ReadVolume(*position, cluster);
        if (!MatchesTypeSignature(extension, ByteView(cluster), node.size, save.options.family)) continue;

        std::optional<platform::OutputFile> numbered;
        if (firstFilled) {
            numbered = OpenSaveOutput(save.progress, path);
            if (!numbered) continue;
        }
        platform::OutputFile& target = firstFilled ? *numbered : file;
        CopyOutcome copy = CopyVolumeRange(save.source, *position, node.size, target, 0, node.size, save.progress);
        save.claimed.insert(static_cast<uint32_t>(candidate));
        if (firstFilled)
            FinishFatOutputFile(save, *numbered, node, copy);
        else
            first = copy;
        firstFilled = true;
    }
    return first;
}

}  // namespace velmora
