/*
 * Tries the clusters that share the low 16 bits of the entry's first cluster, lowest upper half
 * first, and copies the file's size from those that match the type. The caller finishes the first
 * match's file, while later matches are opened and finished here. Accepted starts go into
 * save.claimed, which later searches in the same walk respect.
 */
#include "save/first_cluster_search.h"

#include <vector>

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
    uint64_t fatBytes = static_cast<uint64_t>(partition.fatSectors) * partition.bytesPerSector;
    // A group takes 65536 * 2 = 131072 bytes of FAT16 entries, or 65536 * 4 = 262144 of FAT32.
    if (IsFat16Kind(partition.kind)) return fatBytes / 131072;
    if (IsFat32Kind(partition.kind)) return fatBytes / 262144;
    return 0;
}

}  // namespace

CopyOutcome SearchFirstCluster(FatSaveContext& save, platform::OutputFile& file, const std::string& path,
                               const std::string& extension, const FatNode& node) {
    CopyOutcome first;
    uint64_t clusterBytes = FatClusterBytes(save.partition);
    // Also bounds the buffer allocated below.
    if (clusterBytes == 0 || clusterBytes > kMaxClusterBytes) return first;
    uint64_t entries = FatEntryCount(save.partition);
    std::vector<uint8_t> cluster(static_cast<size_t>(clusterBytes));
    bool firstFilled = false;
    // The inclusive bound gives one pass even for zero groups and covers a partly filled last
    // group.
    for (uint64_t upper = 0; upper <= ClusterGroups(save.partition); ++upper) {
        if (save.progress.Stopped()) break;
        // A stored cluster of 5 gives 5, 65541, 131077 and so on.
        uint64_t candidate = upper * 65536 + (node.firstCluster & 0xFFFF);
        // Without a known FAT size only the stored cluster is tried; with one
        // a candidate must be a cluster of the FAT.
        if (entries > 0 && candidate >= entries) break;
        if (candidate < kFirstDataCluster || save.claimed.count(static_cast<uint32_t>(candidate))) continue;
        auto position = FatClusterPosition(save.partition, candidate);
        if (!position || *position >= save.source.end) continue;
        save.source.reader.ReadVolume(*position, cluster);
        if (!MatchesTypeSignature(extension, ByteView(cluster), node.size, save.options.family)) continue;

        std::optional<platform::OutputFile> numbered;
        if (firstFilled) {
            numbered = OpenSaveOutput(save.progress, path);
            // The candidate stays unclaimed when its output cannot be opened.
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
