#include "fs/fat/fat_volume.h"

#include <algorithm>

#include "disk/boot_sectors.h"
#include "disk/byte_view.h"
#include "fs/fat/fat_file_data.h"
#include "fs/fat/fat_layout.h"
#include "fs/fat/fat_names.h"
#include "fs/fat/fat_walker.h"
#include "fs/fat/format_scan.h"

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

// FAT entry 0 holds the media descriptor (0xF0 or 0xF8 to 0xFF) with every
// higher bit set; a FAT that was zeroed or overwritten does not.
bool HasMediaMark(ByteView table, bool fat32) {
    uint8_t media = table.U8(0);
    if (media != 0xF0 && media < 0xF8) return false;
    return fat32 ? (table.U32(0) & 0x0FFFFF00) == 0x0FFFFF00 : table.U8(1) == 0xFF;
}

// bytes from sector on lie inside the partition and read without a gap.
bool ReadsInFull(const FatSectorReader& sectors, const PartitionEntry& p, uint64_t sector, uint64_t bytes) {
    uint64_t end;
    if (bytes == 0 || sector <= p.startSector ||
        __builtin_add_overflow(sector, (bytes + kSectorSize - 1) / kSectorSize, &end) ||
        (p.sectorCount != 0 && end > p.startSector + p.sectorCount)) {
        return false;
    }
    VolumeRead read;
    return sectors.Read(sector, bytes, &read).size() == bytes && read.Complete();
}

// Whether the tree can grow from the root folder through the FAT: the FAT is
// located and loads (it stays loaded), its first entry carries the media
// mark, and the root folder lies inside the partition and reads in full (on
// FAT32 its first cluster, which the FAT must hold in use). A volume rebuilt
// from traces has no root of its own to start from.
bool CanWalkFromRoot(const PartitionEntry& p, FatTree& tree, const FatSectorReader& sectors, bool fat32) {
    if (p.origin == 1 || !LoadFatTable(p, sectors, tree.fatTable) || !HasMediaMark(tree.fatTable, fat32)) return false;
    const FatVolumeLayout& layout = p.fatLayout;
    if (!fat32) {
        return layout.rootStart != 0 &&
               ReadsInFull(sectors, p, p.startSector + layout.rootStart, uint64_t{layout.rootEntries} * kDirEntrySize);
    }
    uint32_t root = layout.rootCluster;
    if (root < kFirstDataCluster || root >= FatEntryCount(p) ||
        (ByteView(tree.fatTable).U32(uint64_t{root} * 4) & 0x0FFFFFFF) == 0) {
        return false;
    }
    auto sector = ClusterSector(p, root);
    return sector && ReadsInFull(sectors, p, *sector, FatClusterBytes(p));
}

// Walks each found cluster that no walk reached yet, without the FAT, into
// the folder place(cluster, its bytes) gives it.
template <class Place>
void WalkFoundClusters(FatWalker& walker, const PartitionEntry& p, const std::vector<uint64_t>& starts, Place place) {
    for (uint64_t sector : starts) {
        if (walker.Stopped()) break;
        uint64_t cluster = (sector - p.clusterBase) / p.sectorsPerCluster;
        if (cluster > UINT32_MAX || !walker.Visited().insert(static_cast<uint32_t>(cluster)).second) continue;
        auto bytes = walker.ReadCluster(cluster);
        if (!walker.CountFolder()) break;
        walker.Walk(bytes, place(static_cast<uint32_t>(cluster), bytes));
    }
}

// Once per build: the tree is renewed before each.
void SetOrphanNode(FatTree& tree) {
    if (tree.orphan.name == kOrphanName) return;
    SetTopNode(tree.orphan, kOrphanName, 0);
}

// The FAT was loaded by CanWalkFromRoot; false when it could not be.
bool BuildNormal(FatWalker& walker, PartitionEntry& p, const FatSectorReader& sectors, bool fat32,
                 ProgressContext& progress) {
    FatTree& tree = walker.Tree();
    progress.SetRange(fat32 ? uint64_t{p.fatSectors} * kSectorSize / 4 : p.fatSectors / 2, 1);
    if (tree.fatTable.empty()) return false;
    uint32_t rootCluster = fat32 ? p.fatLayout.rootCluster : 0;
    SetTopNode(tree.root, kRootName, rootCluster);
    if (!fat32) {
        if (p.fatLayout.rootStart == 0) return false;
        walker.Walk(sectors.Read(p.startSector + p.fatLayout.rootStart,
                                 uint64_t{p.fatLayout.rootEntries} * kDirEntrySize),
                    tree.root);
        return true;
    }
    // The root folder's own chain; it ends where it loops or runs into a
    // folder already walked.
    std::optional<uint32_t> c = rootCluster;
    std::vector<uint8_t> carry;
    for (; c && *c >= kFirstDataCluster && *c < walker.EntryCount() && walker.Visited().insert(*c).second &&
           !walker.Stopped();
         c = NextFatCluster(p, *c)) {
        walker.WalkNext(walker.ReadCluster(*c), tree.root, carry);
    }
    return true;
}

// The found directory clusters the tree from the root did not reach (formatted
// over, or cut off from their parents) become numbered folders under
// "零散目录", walked as orphan mode walks them.
void AddUnreachedFolders(FatWalker& walker, const DiskEntry& disk, PartitionEntry& p) {
    auto starts = ClusterStartsInside(disk, p);
    // The sectors before the data area (the FAT16 root folder) were walked.
    auto dataStart = ClusterSector(p, kFirstDataCluster);
    std::erase_if(starts, [&](uint64_t sector) { return !dataStart || sector < *dataStart; });
    if (starts.empty() || walker.Stopped()) return;
    FatTree& tree = walker.Tree();
    SetOrphanNode(tree);
    walker.StopUsingFat();
    WalkFoundClusters(walker, p, starts, [&](uint32_t cluster, const std::vector<uint8_t>&) -> FatNode& {
        return walker.Adopt(tree.orphan, FoundFolder(cluster), false);
    });
}

// Clusters tested per read of the sweep below, at most 1 MiB.
uint64_t SweepBlockClusters(const PartitionEntry& p) {
    return std::max<uint64_t>(1, (uint64_t{1} << 20) / FatClusterBytes(p));
}

// A folder's first cluster found by the sweep below, and the cluster its ".."
// entry names.
struct WaitingCluster {
    uint32_t cluster, parent;
};

// Whether a cluster the sweep found is a folder's first one to hold back
// (it joins waiting): its ".." names a free cluster that lies ahead of the
// sweep or waits itself, which, walked, may take it as its sub-folder.
bool WaitsForParent(FatWalker& walker, const PartitionEntry& p, ByteView bytes, uint32_t cluster,
                    std::vector<WaitingCluster>& waiting) {
    if (bytes.U8(0) != '.') return false;
    const uint32_t parent = uint32_t{bytes.U16(52)} << 16 | bytes.U16(58);
    if (!IsFreeCluster(p, parent) || walker.Visited().count(parent) ||
        (parent <= cluster && !std::ranges::binary_search(waiting, parent, {}, &WaitingCluster::cluster))) {
        return false;
    }
    waiting.push_back({cluster, parent});
    return true;
}

// Every free cluster that no walk reached and whose first sector passes the
// format scan's directory test holds entries no folder leads to: a later
// cluster of a deleted folder whose chain jumped, a stale one of a folder long
// gone, or the first cluster of a deleted folder whose own entry was
// overwritten. Each becomes a numbered folder under "零散目录", read on into
// the free clusters after it and walked as found clusters are; one that waits
// for its parent comes at the end, unless its parent took it. The runs of
// free clusters are read up to 1 MiB at a time, up to the end of the volume
// or of the data, and the sweep has its own range, of clusters passed.
void SweepFreeDirectoryClusters(FatWalker& walker, PartitionEntry& p, ProgressContext& progress) {
    FatTree& tree = walker.Tree();
    const uint64_t clusterBytes = FatClusterBytes(p);
    if (walker.Stopped() || tree.fatTable.empty() || clusterBytes < kSectorSize) return;
    walker.StopUsingFat();
    const uint64_t limit = FatVolumeClusterLimit(p), block = SweepBlockClusters(p);
    walker.Report();
    progress.SetRange(limit, 1);
    auto place = [&](uint32_t cluster, std::vector<uint8_t> bytes) {
        walker.Visited().insert(cluster);
        auto run = walker.ReadOnFreeClusters(cluster, std::move(bytes));
        SetOrphanNode(tree);
        FatNode& node = walker.Adopt(tree.orphan, FoundFolder(cluster), false);
        if (walker.CountFolder()) walker.Walk(run, node);
    };
    std::vector<WaitingCluster> waiting;  // in cluster order
    std::vector<uint8_t> bytes;
    for (uint64_t c = kFirstDataCluster; c < limit && !walker.Stopped();) {
        // At most a block of clusters in use, then at most a block of free ones.
        const uint64_t from = c;
        c += ClustersWhileFree(p, c, std::min(block, limit - c), false);
        const uint64_t count = ClustersWhileFree(p, c, std::min(block, limit - c), true);
        if (count > 0) {
            auto sector = ClusterSector(p, c);
            if (!sector) break;
            walker.Sectors().Read(*sector, count * clusterBytes, bytes);
        }
        for (uint64_t i = 0; i < count && (i + 1) * clusterBytes <= bytes.size() && !walker.Stopped(); ++i) {
            const uint8_t* at = bytes.data() + i * clusterBytes;
            const uint32_t cluster = static_cast<uint32_t>(c + i);
            if (!IsFatDirectorySector(std::span<const uint8_t, 512>(at, 512)) || walker.Visited().count(cluster) ||
                WaitsForParent(walker, p, ByteView(std::span<const uint8_t>(at, 512)), cluster, waiting)) {
                continue;
            }
            place(cluster, std::vector<uint8_t>(at, at + clusterBytes));
        }
        c += count;
        // A read cut short met the end of the image: nothing lies beyond.
        if (!walker.Step(c - from) || bytes.size() < count * clusterBytes) break;
    }
    // Those no parent took; first the ones whose parent was not waiting too,
    // which may take the others.
    for (bool parentWaited : {false, true}) {
        for (const auto& w : waiting) {
            if (walker.Stopped()) return;
            if (std::ranges::binary_search(waiting, w.parent, {}, &WaitingCluster::cluster) == parentWaited &&
                !walker.Visited().count(w.cluster)) {
                place(w.cluster, walker.ReadCluster(w.cluster));
            }
        }
    }
}

void BuildOrphan(FatWalker& walker, DiskEntry& disk, PartitionEntry& p, bool fat32, ProgressContext& progress) {
    FatTree& tree = walker.Tree();
    SetTopNode(tree.root, kRootName, fat32 ? p.fatLayout.rootCluster : 1);
    SetOrphanNode(tree);
    auto starts = ClusterStartsInside(disk, p);
    progress.SetRange(starts.size(), 0);
    WalkFoundClusters(walker, p, starts, [&](uint32_t cluster, const std::vector<uint8_t>& bytes) -> FatNode& {
        if (cluster == tree.root.firstCluster) return tree.root;
        bool directory = !bytes.empty() && bytes[0] == '.';
        return walker.Adopt(directory ? tree.root : tree.orphan, FoundFolder(cluster), false);
    });
}

void BuildRebuilt(FatWalker& walker, DiskEntry& disk, PartitionEntry& p, bool fat32, ProgressContext& progress) {
    FatTree& tree = walker.Tree();
    SetTopNode(tree.root, kRootName, fat32 ? p.fatLayout.rootCluster : 0);
    progress.SetRange(disk.FoundDirectorySectors.size(), 1);
    for (uint64_t sector : disk.FoundDirectorySectors) {
        if (sector < p.clusterBase || (sector - p.clusterBase) % p.sectorsPerCluster != 0) continue;
        uint64_t cluster = (sector - p.clusterBase) / p.sectorsPerCluster;
        if (cluster > walker.EntryCount()) continue;
        if (!walker.Visited().insert(static_cast<uint32_t>(cluster)).second) continue;
        auto bytes = walker.ReadCluster(cluster);
        if (!walker.Step()) break;
        ByteView view(bytes);
        bool accepted = view.U8(0) == '.' && view.U16(32) == 0x2E2E &&
                        (fat32 ? view.U32(28) == 0 && view.U32(60) == 0 : view.U16(52) == 0 && view.U16(60) == 0);
        if (!accepted) continue;
        walker.CountFound();
        FatNode& placed = walker.Adopt(tree.root, FoundFolder(static_cast<uint32_t>(cluster)), false);
        walker.Walk(bytes, placed);
        if (walker.Stopped()) break;
    }
}

}  // namespace

FatBuildMode ChooseFatBuildMode(const DiskEntry& disk, const PartitionEntry& p, bool canWalkFromRoot) {
    if (canWalkFromRoot) return FatBuildMode::kNormal;
    auto first = disk.FoundDirectorySectors.upper_bound(p.startSector);
    if (first != disk.FoundDirectorySectors.end() && *first < p.startSector + p.sectorCount) return FatBuildMode::kOrphan;
    return p.origin == 1 ? FatBuildMode::kRebuilt : FatBuildMode::kNormal;
}

bool OpenFatVolume(PartitionEntry& partition, DiskEntry& disk, const VolumeReader& reader, bool fat32,
                   ProgressContext& progress) {
    BadRangeWatch badRanges(progress);
    FatTree& tree = partition.tree.Renew<FatTree>();
    FatSectorReader sectors(reader, partition);
    bool derived = fat32 ? DeriveFat32Layout(partition, sectors) : DeriveFat16Layout(partition, sectors);
    if (!derived) return false;
    progress.SetStatus(StatusId::kNone);
    FatBuildMode mode = ChooseFatBuildMode(disk, partition, CanWalkFromRoot(partition, tree, sectors, fat32));
    // Only the walk from the root follows the FAT; without it files are read
    // as they lie.
    if (mode != FatBuildMode::kNormal) tree.fatTable = {};
    FatWalker walker(disk, partition, tree, sectors, progress, {fat32, mode == FatBuildMode::kNormal});
    bool built = true;
    switch (mode) {
        case FatBuildMode::kNormal:
            built = BuildNormal(walker, partition, sectors, fat32, progress);
            if (built) {
                AddUnreachedFolders(walker, disk, partition);
                SweepFreeDirectoryClusters(walker, partition, progress);
            }
            break;
        case FatBuildMode::kOrphan: BuildOrphan(walker, disk, partition, fat32, progress); break;
        case FatBuildMode::kRebuilt: BuildRebuilt(walker, disk, partition, fat32, progress); break;
    }
    walker.Report();
    return built;
}

namespace {

bool OpenWithOwnReader(PartitionEntry& partition, DiskEntry& disk, bool fat32, ProgressContext& progress,
                       const DeviceOpener& open) {
    auto reader = OpenVolume(disk, &partition, nullptr, open);
    return reader && OpenFatVolume(partition, disk, *reader, fat32, progress);
}

}  // namespace

bool OpenFat16Volume(PartitionEntry& partition, DiskEntry& disk, ProgressContext& progress, const DeviceOpener& open) {
    return OpenWithOwnReader(partition, disk, false, progress, open);
}

bool OpenFat32Volume(PartitionEntry& partition, DiskEntry& disk, ProgressContext& progress, const DeviceOpener& open) {
    return OpenWithOwnReader(partition, disk, true, progress, open);
}

}  // namespace velmora
