#include "fs/fat/fat_volume.h"

#include "disk/byte_view.h"
#include "fs/fat/fat_layout.h"
#include "fs/fat/fat_names.h"
#include "fs/fat/fat_walker.h"

namespace velmora {
namespace {

const char* const kRootName = "根目录";
const char* const kOrphanName = "零散目录";

void SetTopNode(FatNode& node, std::string name, uint32_t cluster) {
    node.name = std::move(name);
    node.SetKind(NodeKind::kDirectory);
    node.firstCluster = cluster;
    node.size = 0;
    node.parent = nullptr;
}

// A directory cluster found by a scan, named by its cluster number.
FatNode FoundFolder(uint32_t cluster) {
    FatNode node;
    SetTopNode(node, std::to_string(cluster), cluster);
    return node;
}

// Found sectors inside the partition that start a cluster, in order.
std::vector<uint64_t> ClusterStartsInside(const DiskEntry& disk, const PartitionEntry& p) {
    std::vector<uint64_t> starts;
    uint64_t end = p.startSector + p.sectorCount;
    for (auto it = disk.FoundDirectorySectors.upper_bound(p.startSector);
         it != disk.FoundDirectorySectors.end() && *it < end; ++it) {
        if (*it >= p.clusterBase && (*it - p.clusterBase) % p.sectorsPerCluster == 0) starts.push_back(*it);
    }
    return starts;
}

bool BuildNormal(FatWalker& walker, PartitionEntry& p, const FatSectorReader& sectors, bool fat32,
                 ProgressContext& progress) {
    FatTree& tree = p.fat;
    progress.SetRange(fat32 ? uint64_t{p.fatSectors} * 512 / 4 : p.fatSectors / 2, 1);
    if (!LoadFatTable(p, sectors)) return false;
    uint32_t rootCluster = fat32 ? p.fatLayout.rootCluster : 0;
    SetTopNode(tree.root, kRootName, rootCluster);
    tree.FatClusterMap.emplace(rootCluster, &tree.root);
    if (!fat32) {
        if (p.fatLayout.rootStart == 0) return false;
        walker.Walk(sectors.Read(p.startSector + p.fatLayout.rootStart,
                                 uint64_t{p.fatLayout.rootEntries} * kDirEntrySize),
                    tree.root);
        return true;
    }
    // The root folder's own chain; a chain that loops ends at its first repeat.
    std::set<uint32_t> chain;
    std::optional<uint32_t> c = rootCluster;
    for (; c && *c >= kFirstDataCluster && *c < walker.EntryCount() && chain.insert(*c).second && !walker.Stopped();
         c = NextFatCluster(p, *c)) {
        walker.Walk(walker.ReadCluster(*c), tree.root);
    }
    return true;
}

void BuildOrphan(FatWalker& walker, DiskEntry& disk, PartitionEntry& p, bool fat32, ProgressContext& progress) {
    FatTree& tree = p.fat;
    p.bytesPerSector = 512;
    SetTopNode(tree.root, kRootName, fat32 ? p.fatLayout.rootCluster : 1);
    tree.FatClusterMap.emplace(tree.root.firstCluster, &tree.root);
    SetTopNode(tree.orphan, kOrphanName, 0);
    tree.FatDeletedMap.emplace(0, &tree.orphan);
    auto starts = ClusterStartsInside(disk, p);
    progress.SetRange(starts.size(), 0);
    for (uint64_t sector : starts) {
        if (walker.Stopped()) break;
        uint64_t cluster = (sector - p.clusterBase) / p.sectorsPerCluster;
        if (cluster > UINT32_MAX || !walker.Visited().insert(static_cast<uint32_t>(cluster)).second) continue;
        auto bytes = walker.ReadCluster(cluster);
        if (!walker.CountFolder()) break;
        if (cluster == tree.root.firstCluster) {
            walker.Walk(bytes, tree.root);
            continue;
        }
        bool directory = !bytes.empty() && bytes[0] == '.';
        FatNode& placed = walker.Adopt(directory ? tree.root : tree.orphan, FoundFolder(static_cast<uint32_t>(cluster)),
                                       false, directory ? tree.FatClusterMap : tree.FatDeletedMap);
        walker.Walk(bytes, placed);
    }
}

void BuildRebuilt(FatWalker& walker, DiskEntry& disk, PartitionEntry& p, bool fat32, ProgressContext& progress) {
    FatTree& tree = p.fat;
    SetTopNode(tree.root, kRootName, fat32 ? p.fatLayout.rootCluster : 0);
    tree.FatClusterMap.emplace(tree.root.firstCluster, &tree.root);
    progress.SetRange(disk.FoundDirectorySectors.size(), 1);
    for (uint64_t sector : disk.FoundDirectorySectors) {
        if (sector < p.clusterBase || (sector - p.clusterBase) % p.sectorsPerCluster != 0) continue;
        uint64_t cluster = (sector - p.clusterBase) / p.sectorsPerCluster;
        if (cluster > walker.EntryCount()) continue;
        if (!walker.Visited().insert(static_cast<uint32_t>(cluster)).second) continue;
        auto bytes = walker.ReadCluster(cluster);
        progress.Step();
        if (progress.StopRequested()) break;
        ByteView view(bytes);
        bool accepted = view.U8(0) == '.' && view.U16(32) == 0x2E2E &&
                        (fat32 ? view.U32(28) == 0 && view.U32(60) == 0 : view.U16(52) == 0 && view.U16(60) == 0);
        if (!accepted) continue;
        walker.CountFound();
        FatNode& placed = walker.Adopt(tree.root, FoundFolder(static_cast<uint32_t>(cluster)), false, tree.FatClusterMap);
        walker.Walk(bytes, placed);
        if (walker.Stopped()) break;
    }
}

}  // namespace

FatBuildMode ChooseFatBuildMode(const DiskEntry& disk, const PartitionEntry& p) {
    auto first = disk.FoundDirectorySectors.upper_bound(p.startSector);
    if (first != disk.FoundDirectorySectors.end() && *first < p.startSector + p.sectorCount) return FatBuildMode::kOrphan;
    return p.origin == 1 ? FatBuildMode::kRebuilt : FatBuildMode::kNormal;
}

bool OpenFatVolume(PartitionEntry& partition, DiskEntry& disk, const VolumeReader& reader, bool fat32,
                   ProgressContext& progress) {
    ResetPartitionTree(partition);
    FatSectorReader sectors(reader, partition);
    bool derived = fat32 ? DeriveFat32Layout(partition, sectors) : DeriveFat16Layout(partition, sectors);
    if (!derived) return false;
    progress.SetStatus("");
    FatBuildMode mode = ChooseFatBuildMode(disk, partition);
    FatWalker walker(disk, partition, sectors, progress, {fat32, mode == FatBuildMode::kNormal});
    switch (mode) {
        case FatBuildMode::kNormal: return BuildNormal(walker, partition, sectors, fat32, progress);
        case FatBuildMode::kOrphan: BuildOrphan(walker, disk, partition, fat32, progress); return true;
        case FatBuildMode::kRebuilt: BuildRebuilt(walker, disk, partition, fat32, progress); return true;
    }
    return false;
}

namespace {

bool OpenWithOwnReader(PartitionEntry& partition, DiskEntry& disk, bool fat32, ProgressContext& progress) {
    auto reader = OpenVolume(disk, &partition, nullptr);
    return reader && OpenFatVolume(partition, disk, *reader, fat32, progress);
}

}  // namespace

bool OpenFat16Volume(PartitionEntry& partition, DiskEntry& disk, ProgressContext& progress) {
    return OpenWithOwnReader(partition, disk, false, progress);
}

bool OpenFat32Volume(PartitionEntry& partition, DiskEntry& disk, ProgressContext& progress) {
    return OpenWithOwnReader(partition, disk, true, progress);
}

}  // namespace velmora
