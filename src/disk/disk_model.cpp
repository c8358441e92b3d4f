/*
 * Derives the texts, notes and source paths shown or opened for a disk from its model entry, and
 * makes the two changes that must move a generation counter. The kind tests group the type bytes
 * that mean the same file system, and FileTypeText builds on them.
 */
#include "disk/disk_model.h"

#include <algorithm>

namespace velmora {

bool IsFat12Kind(FsKind kind) { return kind == fs_kind::kFat12; }
bool IsFat16Kind(FsKind kind) {
    return kind == fs_kind::kFat16Chs || kind == fs_kind::kFat16 || kind == fs_kind::kFat16Lba;
}
bool IsRootRegionFatKind(FsKind kind) { return IsFat12Kind(kind) || IsFat16Kind(kind); }
bool IsFat32Kind(FsKind kind) { return kind == fs_kind::kFat32 || kind == fs_kind::kFat32Lba; }
bool IsNtfsKind(FsKind kind) { return kind == fs_kind::kNtfs || kind == fs_kind::kNtfsAlt; }

std::string DiskKey(const DiskEntry& disk) {
    return disk.vendorId + disk.productId + disk.diskNumberText + disk.productRevision;
}

// Paths keep the order in which they are first met, and the empty path of an absent member is
// skipped.
std::vector<std::string> SourcePaths(const DiskEntry& disk) {
    std::vector<std::string> paths;
    auto add = [&](const std::string& path) {
        if (!path.empty() && std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
    };
    if (disk.entryKind != kGroupEntryKind) add(disk.path);
    for (const auto& partition : disk.partitions)
        for (const auto& [index, member] : partition.source.members) add(member.devicePath);
    return paths;
}

// The notes are string literals, so the pointers stay valid after the disk is gone.
std::vector<const char*> DiskNotes(const DiskEntry& disk) {
    std::vector<const char*> notes;
    // Its MBR slots are not listed: they mirror some of the GPT's entries.
    if (disk.hybridMbr) notes.push_back("GPT(混合MBR)");
    // An image file reports 0 and counts as 512, so a 4096-byte table in it gets a note, while a
    // 4096-byte table on a device reporting 4096 gets none.
    const uint32_t reported = disk.deviceSectorSize != 0 ? disk.deviceSectorSize : 512;
    if (disk.entryKind != kGroupEntryKind && disk.sectorSize != reported)
        notes.push_back(disk.sectorSize == 4096 ? "分区表为4096字节扇区" : "分区表为512字节扇区");
    return notes;
}

std::vector<std::string> PartitionRowTexts(const DiskEntry& disk) {
    std::vector<std::string> texts;
    for (const auto& part : disk.partitions) {
        // Looks only at rows already built, so of two partitions with the same mount point the
        // first keeps it and the second shows its name.
        bool shown = std::find(texts.begin(), texts.end(), part.driveLetter) != texts.end();
        texts.push_back(part.driveLetter.empty() || shown ? part.name : part.driveLetter);
    }
    // A GPT entry without a name of its own and without a volume the tests
    // recognise would show blank, and entries named alike ("Linux filesystem")
    // could not be told apart: such rows take their number.
    std::vector<std::string> unique = texts;
    // Counts in texts, not in the list being changed: "Data", "Data", "Boot" become "Partition0",
    // "Partition1", "Boot". Counting in unique would leave the second "Data" as it is.
    for (size_t i = 0; i < texts.size(); ++i) {
        if (texts[i].empty() || std::count(texts.begin(), texts.end(), texts[i]) > 1) {
            unique[i] = "Partition" + std::to_string(i);
        }
    }
    return unique;
}

// Pointers to the old entries or their trees dangle after this; a holder can tell by comparing the
// generation it remembered.
void ReplacePartitions(DiskEntry& disk, std::list<PartitionEntry> partitions) {
    disk.partitions = std::move(partitions);
    ++disk.partitionsGeneration;
}

void DropFoundFile(DiskEntry& disk, uint64_t sector) {
    // A sector without a found file leaves the counter alone, since nothing was invalidated.
    if (disk.FoundFileSectors.erase(sector) != 0) ++disk.foundFilesGeneration;
}

std::string FileTypeText(const PartitionEntry& partition) {
    if (IsFat12Kind(partition.kind)) return "FAT12";
    if (IsFat16Kind(partition.kind)) return "FAT16";
    if (IsFat32Kind(partition.kind)) return "FAT32";
    if (IsNtfsKind(partition.kind)) return "NTFS";
    if (partition.kind == fs_kind::kExfat) return "exFAT";
    if (partition.kind == fs_kind::kHfsFamily) return partition.fsName;
    if (partition.kind == fs_kind::kLinux) return partition.extVersion;
    return "";
}

}  // namespace velmora
