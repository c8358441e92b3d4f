/*
 * Turns a typed path or a partition's whole content into save items, adds up their size, checks it
 * against the target's free space and hands each item to its writer. An item stands for a FAT
 * node, an NTFS node, one found file or the group of found files. Sizing and writing test these
 * fields in the same order, so an item is counted as the kind it is written as. Nothing is written
 * before the space check passes, though the target folder may already have been made.
 */
#include "save/save_jobs.h"

#include <cstdio>
#include <variant>

#include "disk/saturating.h"
#include "fs/path_forms.h"
#include "fs/tree_paths.h"
#include "fs/tree_walk.h"
#include "platform/folders.h"
#include "platform/message_catalog.h"
#include "save/fat_save.h"
#include "save/ntfs_save.h"
#include "save/found_files_save.h"
#include "save/name_filter.h"
#include "save/output_files.h"

namespace velmora {
namespace {

// A null partition gives null, so callers need to test only the returned pointer.
const FatTree* FatTreeOf(const PartitionEntry* partition) {
    return partition ? partition->tree.Get<FatTree>() : nullptr;
}
const NtfsTree* NtfsTreeOf(const PartitionEntry* partition) {
    return partition ? partition->tree.Get<NtfsTree>() : nullptr;
}

// The same name test as in SaveFoundFiles, so files the filter leaves out take no room in the
// total.
bool FoundFileWanted(const FoundFile& file, const SaveOptions& options) {
    return options.nameFilter.empty() || MatchNameFilter(file.name, options.nameFilter);
}

// No file holds more than the disk can back (sparse holes take no room), so
// one hostile size cannot refuse a whole batch for want of space. A folder
// holds what the files below it hold.
template <class Node>
uint64_t TreeNodeSize(const Node& node, const SaveOptions& options, uint64_t diskBytes) {
    uint64_t total = 0;
    // Whether the walk goes below the node: only a folder's files count.
    auto count = [&](const Node& n, std::monostate) -> std::optional<std::monostate> {
        switch (n.Kind()) {
            case NodeKind::kDeletedFile:
            case NodeKind::kFile: {
                bool included = n.Kind() == NodeKind::kFile ? options.includeNormal : options.includeDeleted;
                bool passes = options.nameFilter.empty() || MatchNameFilter(n.name, options.nameFilter);
                // On a disk of 1000 bytes, a file claiming 5000 counts as 1000.
                if (included && passes) total = SaturatingAdd(total, std::min<uint64_t>(n.size, diskBytes));
                return std::nullopt;
            }
            case NodeKind::kDirectory:
            case NodeKind::kDeletedDirectory: return std::monostate{};
            default: return std::nullopt;
        }
    };
    // The node itself goes through count first: a file is added here and the walk is skipped,
    // while a folder adds nothing and sends the walk below it.
    if (count(node, {})) WalkBelow(node, std::monostate{}, count);
    return total;
}

template <class Field, class Value>
SaveItem ItemWith(Field SaveItem::*field, Value value) {
    SaveItem item;
    item.*field = value;
    return item;
}

// An unknown disk size, stored as 0, becomes the largest value, so it neither cuts file sizes to
// zero nor ends reads at the disk's start.
uint64_t DiskEndPosition(const DiskEntry& disk) { return disk.sizeBytes == 0 ? UINT64_MAX : disk.sizeBytes; }

}  // namespace

// Tries the found-files group, then a file inside it, then the partition's tree; nullopt when none
// of them has the path.
std::optional<SaveItem> FindSaveItem(const DiskEntry& disk, const PartitionEntry* partition,
                                     std::string_view typedPath) {
    const std::string fullPath = FullTreePath(disk, partition, typedPath);
    std::string_view path = fullPath;
    std::string group = FoundFilesGroupName(disk);
    FoundFileRange range = FoundRangeOf(partition);
    if (path == group) return ItemWith(&SaveItem::foundGroup, true);
    // The slash must follow the group's name directly, so a tree folder whose name only begins
    // with it is still looked up in the tree.
    if (path.size() > group.size() && path.starts_with(group) && path[group.size()] == '/') {
        std::string_view name = path.substr(group.size() + 1);
        // Among found files of one name the lowest start sector wins; without a match the tree
        // lookup below still runs.
        for (auto it = disk.FoundFileSectors.lower_bound(range.startSector);
             it != disk.FoundFileSectors.end() && it->first < range.endSector; ++it)
            if (it->second.name == name) return ItemWith(&SaveItem::foundSector, std::optional<uint64_t>(it->first));
    }
    SaveItem item;
    if (const FatTree* tree = FatTreeOf(partition)) item.node = FindTreeNode(tree->Tops(), path);
    if (const NtfsTree* tree = NtfsTreeOf(partition)) item.ntfsNode = FindTreeNode(tree->Tops(), path);
    if (!item.node && !item.ntfsNode) return std::nullopt;
    return item;
}

std::vector<SaveItem> TopSaveItems(const DiskEntry& disk, const PartitionEntry* partition) {
    std::vector<SaveItem> items;
    if (const FatTree* tree = FatTreeOf(partition)) {
        for (const FatNode* top : tree->Tops()) items.push_back(ItemWith(&SaveItem::node, top));
    }
    if (const NtfsTree* tree = NtfsTreeOf(partition)) {
        for (const NtfsNode* top : tree->Tops()) items.push_back(ItemWith(&SaveItem::ntfsNode, top));
    }
    FoundFileRange range = FoundRangeOf(partition);
    // The map is ordered by start sector, so testing the first entry at or after the range's start
    // tells whether the range holds any.
    auto first = disk.FoundFileSectors.lower_bound(range.startSector);
    if (first != disk.FoundFileSectors.end() && first->first < range.endSector) items.push_back(ItemWith(&SaveItem::foundGroup, true));
    return items;
}

uint64_t SaveItemSize(const DiskEntry& disk, const PartitionEntry* partition, const SaveItem& item,
                      const SaveOptions& options) {
    if (item.node) return TreeNodeSize(*item.node, options, DiskEndPosition(disk));
    if (item.ntfsNode) return TreeNodeSize(*item.ntfsNode, options, DiskEndPosition(disk));
    if (item.foundSector) {
        auto it = disk.FoundFileSectors.find(*item.foundSector);
        // A sector no longer in the map, or a name the filter rejects, counts as 0 bytes.
        return it != disk.FoundFileSectors.end() && FoundFileWanted(it->second, options) ? it->second.size : 0;
    }
    uint64_t total = 0;
    if (item.foundGroup) {
        FoundFileRange range = FoundRangeOf(partition);
        for (auto it = disk.FoundFileSectors.lower_bound(range.startSector);
             it != disk.FoundFileSectors.end() && it->first < range.endSector; ++it)
            if (FoundFileWanted(it->second, options)) total += it->second.size;
    }
    return total;
}

// Picks the unit so that one decimal still says something: 50 MiB is about 0.049 GiB, under 0.1,
// and shows as 50.0 MB; 2048 bytes show as 2.0 KB.
std::string SpaceMessageText(uint64_t totalBytes) {
    double gib = static_cast<double>(totalBytes) / (1ull << 30);
    double number = gib;
    const char* unit = " GB";
    if (gib > 0.0001 && gib < 0.1) {
        number = static_cast<double>(totalBytes) / (1ull << 20);
        unit = " MB";
    } else if (gib < 0.0001) {
        number = static_cast<double>(totalBytes) / (1ull << 10);
        unit = " KB";
    }
    char text[128];
    // The translated text serves as the format, so each translation must take the number first and
    // the unit second; text beyond the buffer is cut off.
    std::snprintf(text, sizeof text, platform::Translate("即将保存 %.1f%s,磁盘空间不够！"), number, unit);
    return text;
}

SaveResult SaveItems(const DiskEntry& disk, const PartitionEntry* partition, const VolumeReader& reader,
                     const std::vector<SaveItem>& items, const SaveOptions& options, ProgressContext& progress) {
    SaveResult result;
    if (items.empty()) {
        result.status = SaveStatus::kNothingToSave;
        return result;
    }
    for (const SaveItem& item : items)
        result.totalBytes = SaturatingAdd(result.totalBytes, SaveItemSize(disk, partition, item, options));
    std::optional<uint64_t> free;
    // The folder is made first because free space is asked of that very path; failure of either
    // step makes the target unusable.
    if (MakeDirectoryChain(options.targetFolder)) free = platform::FreeBytes(options.targetFolder);
    if (!free) {
        result.status = SaveStatus::kTargetUnusable;
        return result;
    }
    result.freeBytes = *free;
    // A single save must leave room over, a batch may fill the target exactly: 1000 bytes into
    // 1000 free is refused for the first and allowed for the second.
    bool enough = options.family == SaveFamily::kSingle ? result.totalBytes < *free : result.totalBytes <= *free;
    if (!enough) {
        result.status = SaveStatus::kNotEnoughSpace;
        return result;
    }

    BadRangeWatch badRanges(progress);
    progress.SetStatus(StatusId::kSavingFiles);
    if (options.family == SaveFamily::kBatch) progress.SetRange(100, 1);
    // Passes a hundredth of the total: 5000 bytes give 50, and totals below 100 give 0.
    SaveProgress saveProgress(progress, options.family, result.totalBytes / 100);
    FoundSaveContext found{{reader, DiskEndPosition(disk)}, options, saveProgress};
    for (const SaveItem& item : items) {
        if (saveProgress.Stopped()) break;
        if (item.node && FatTreeOf(partition)) {
            StartFatSave(reader, *partition, *item.node, options, saveProgress);
        } else if (item.ntfsNode && NtfsTreeOf(partition)) {
            // Built anew for each NTFS item, so each gets its own cluster bitmap, while all items
            // share one saveProgress.
            NtfsSaveContext save(reader, *partition, *NtfsTreeOf(partition), options, saveProgress);
            SaveNtfsNode(save, *item.ntfsNode, options.targetFolder);
        } else if (item.foundSector) {
            auto it = disk.FoundFileSectors.find(*item.foundSector);
            if (it != disk.FoundFileSectors.end()) SaveFoundFiles(found, options.targetFolder, it->first, it->second);
        } else if (item.foundGroup) {
            SaveFoundFileGroup(found, options.targetFolder, disk, FoundRangeOf(partition));
        }
    }
    saveProgress.Finish();
    result.counts = saveProgress.Counts();
    result.problems = saveProgress.Problems();
    result.pieced = saveProgress.Pieced();
    // Only a stop changes the status here; files that failed show in the counts and problems taken
    // above, which a stopped save returns too.
    if (saveProgress.Stopped()) result.status = SaveStatus::kStopped;
    progress.Close();
    return result;
}

}  // namespace velmora
