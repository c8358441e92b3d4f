/*
 * Picks the FAT width from the partition's kind, has the volume opened into partition.fat and
 * returns the name of the type used. TopNodes and VisitChildren then walk that tree without
 * copying nodes, so they are of use only after BuildPartitionTree has returned for the same
 * partition.
 */
#include "cli/partition_tree.h"

#include "fs/fat/fat_volume.h"
#include "fs/fat/format_scan.h"

namespace velmora::cli {

std::string BuildPartitionTree(DiskEntry& disk, PartitionEntry& partition, ProgressContext& progress,
                               bool formatScan) {
    bool fat16 = IsFat16Kind(partition.kind), fat32 = IsFat32Kind(partition.kind);
    if (!fat16 && !fat32) {
        std::string type = FileTypeText(partition);
        throw CommandFailure("partition " + partition.name + " cannot be browsed (file type " +
                             (type.empty() ? std::to_string(partition.kind) : type) + ")");
    }
    platform::OpenError error;
    auto reader = OpenVolume(disk, &partition, &error);
    if (!reader) throw CommandFailure("cannot open " + error.message);
    if (formatScan) {
        // The directory sectors it records make the tree build from them.
        ScanFormattedFat(disk, &partition, *reader, progress, partition.startSector, partition.sectorCount);
        // Ends the scan's own progress before the same context is handed on to OpenFatVolume.
        progress.Close();
    }
    if (!OpenFatVolume(partition, disk, *reader, fat32, progress)) {
        throw CommandFailure("partition " + partition.name + ": no FAT volume could be made out");
    }
    return fat32 ? "FAT32" : "FAT16";
}

// The pointers lead into partition itself, so they must not outlive it. The root comes first even
// when it is empty; the orphan node is added only when it has children.
std::vector<const FatNode*> TopNodes(const PartitionEntry& partition) {
    std::vector<const FatNode*> tops{&partition.fat.root};
    if (!partition.fat.orphan.children.empty()) tops.push_back(&partition.fat.orphan);
    return tops;
}

// Visits a child before that child's own children, and never the starting node itself.
void VisitChildren(const FatNode& node, bool recursive, const std::function<void(const FatNode&)>& visit) {
    for (const auto& child : node.children) {
        visit(child);
        if (recursive) VisitChildren(child, true, visit);
    }
}

const char* StatusText(NodeKind kind) {
    switch (kind) {
        case NodeKind::kDeletedDirectory: return "已删除文件夹";
        case NodeKind::kDeletedFile: return "已删除文件";
        case NodeKind::kDirectory: return "正常文件夹";
        case NodeKind::kFile: return "正常文件";
        default: return "";
    }
}

}  // namespace velmora::cli
