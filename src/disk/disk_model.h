// The in-memory model every part of the system works on: the disks known,
// each with its partitions and volumes. Positions are absolute 512-byte
// sectors unless a field says otherwise; texts are UTF-8.
#pragma once

#include <compare>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "disk/partition_tree_slot.h"

namespace velmora {

// File system or partition type, in the values of MBR type bytes: what the
// volume's boot sector or superblock shows, or the slot's type byte where no
// test recognises it.
using FsKind = uint8_t;

namespace fs_kind {
constexpr FsKind kNone = 0;
constexpr FsKind kFat12 = 1;
constexpr FsKind kFat16Chs = 4;
constexpr FsKind kExfat = 5;  // never an extended partition in an entry
constexpr FsKind kFat16 = 6;
constexpr FsKind kNtfs = 7;
constexpr FsKind kFat32 = 11;
constexpr FsKind kFat32Lba = 12;
constexpr FsKind kNtfsAlt = 13;
constexpr FsKind kFat16Lba = 14;
constexpr FsKind kHfsFamily = 25;
constexpr FsKind kLinux = 131;
}  // namespace fs_kind

// PartitionEntry::origin: where an entry of the disk list comes from.
namespace partition_origin {
constexpr uint32_t kTable = 0;       // a partition table
constexpr uint32_t kRebuilt = 1;     // rebuilt by a scan from the traces of a file system
constexpr uint32_t kBootSector = 2;  // found by a scan from its boot sector
}  // namespace partition_origin

bool IsFat12Kind(FsKind kind);
bool IsFat16Kind(FsKind kind);
// FAT12 and FAT16: a root folder region after the FATs, opened by one engine.
bool IsRootRegionFatKind(FsKind kind);
bool IsFat32Kind(FsKind kind);
bool IsNtfsKind(FsKind kind);

struct VolumeMember {
    uint8_t memberIndex = 0;
    uint8_t memberDiskId[16] = {};
    std::string devicePath;  // empty when the member drive is not present
    uint64_t startSector = 0;
    uint64_t sectorCount = 0;
};

// How a partition's sectors are read: kind 0 reads the holding disk directly;
// 1 striped, 2 spanned, 3 striped with rotating parity across the members.
struct VolumeSource {
    uint8_t sourceKind = 0;
    uint16_t stripeSectors = 128;
    std::map<uint8_t, VolumeMember> members;
};

// Where the first FAT and the root folder lie, kept with the partition so a
// later opening does not need the boot sector again.
struct FatVolumeLayout {
    uint32_t reservedSectors = 0;  // the first FAT, relative to the partition start
    uint32_t fatCount = 0;
    uint64_t rootStart = 0;  // FAT16: relative to the partition start
    uint32_t rootEntries = 0;  // FAT16
    uint32_t rootCluster = 0;  // FAT32
};

// Owns the tree an engine built into it, and is copied only while it holds
// none (see PartitionTreeSlot).
struct PartitionEntry {
    std::string diskPath;
    std::string fsName;
    uint32_t hfsFlavor = 0;  // 1 HFS, 2 HFS+ only, 4 HFS+ inside an HFS wrapper
    std::string label;
    std::string driveLetter;  // here: the mount point of a mounted partition
    std::string name;
    std::string extVersion;
    uint64_t sectorCount = 0;
    uint64_t startSector = 0;
    uint8_t tableLevel = 1;  // 1 primary, 2 logical inside an extended partition
    uint32_t sectorsPerCluster = 8;
    uint64_t clusterBase = 0;
    FsKind kind = fs_kind::kNone;
    uint32_t bytesPerSector = 512;
    uint32_t origin = partition_origin::kTable;
    uint32_t fatSectors = 0;  // one FAT copy; 0 until derived
    FatVolumeLayout fatLayout;
    uint64_t mftStartSector = 0;  // NTFS: absolute sector of the MFT's first record
    VolumeSource source;
    PartitionTreeSlot tree;  // what the engine opening the partition built
};

struct FoundMftArea {
    uint64_t startSector = 0;
    uint32_t count = 0;
    auto operator<=>(const FoundMftArea&) const = default;
};

// A run of sectors a found file's bytes lie in.
struct FoundPiece {
    uint64_t startSector = 0;
    uint64_t sectors = 0;
    bool operator==(const FoundPiece&) const = default;
};

struct FoundFile {
    FoundFile() = default;
    FoundFile(uint32_t size, std::string name, std::vector<FoundPiece> pieces = {})
        : size(size), name(std::move(name)), pieces(std::move(pieces)) {}

    uint32_t size = 0;
    std::string name;
    // Where its bytes lie, in file order, when they do not follow one another
    // from its start sector (a fragmented file put back together; the first
    // piece starts there); the size ends the last piece. Empty: one run.
    std::vector<FoundPiece> pieces;
    // It was ended where another file found inside it starts: it may go on
    // in sectors further on.
    bool possiblyFragmented = false;
};

struct LvmSegment {
    uint32_t startExtent = 0;
    uint32_t extentCount = 0;
    std::string segText;
    uint32_t stripeCount = 0;
    std::string pvId;
    uint64_t pvStartExtent = 0;
};

struct LvmLogicalVolume {
    std::string lvName;
    uint8_t lvFlag = 0;
    std::string lvText1, lvText2, lvText3;
    uint64_t lvSectors = 0;
    uint32_t segmentCount = 0;
    std::string lvText4;
    std::list<LvmSegment> segments;
};

// DiskEntry::entryKind of an entry that stands for a dynamic-disk group.
constexpr uint32_t kGroupEntryKind = 2;

// Copied only while none of its partitions holds a tree.
struct DiskEntry {
    std::string path;            // what is opened to read the disk
    std::string diskNumberText;  // the drive number; empty for image files
    std::string productId;
    std::string vendorId;        // for an image file: the file name
    std::string productRevision;
    uint64_t sizeBytes = 0;
    uint32_t cylinders = 0;
    uint32_t tracksPerCylinder = 0;
    uint32_t sectorsPerTrack = 0;
    uint32_t fixedMedia = 0;
    // A list: appending keeps every entry, and so every tree, where it is.
    std::list<PartitionEntry> partitions;
    // Moves on when the partitions are replaced (ReplacePartitions), which
    // drops every entry and tree of the old list.
    uint64_t partitionsGeneration = 0;
    std::set<uint64_t> FoundDirectorySectors;
    std::set<FoundMftArea> FoundMftAreas;
    uint32_t foundFilesCount = 0;
    std::string foundFilesName;
    std::map<uint64_t, FoundFile> FoundFileSectors;
    // Moves on when a found file is dropped (DropFoundFile); finds added
    // leave the others where they are.
    uint64_t foundFilesGeneration = 0;
    bool findsCapped = false;  // the last scan found more volumes than one scan may list
    // The MBR holds slots beside its 0xEE one; its GPT gave the partitions.
    bool hybridMbr = false;
    // The sector its partition table counts in, 512 or 4096: what the device
    // reports, unless the table shows the other (a drive partitioned in a USB
    // enclosure and attached directly) or the user chose it. Positions in the
    // model stay 512-byte sectors whatever this is.
    uint32_t sectorSize = 512;
    // What the device reports; 0 for an image file, which carries none.
    uint32_t deviceSectorSize = 0;
    bool sectorSizeChosen = false;  // sectorSize was given, not found
    uint32_t apmEntryCount = 0;
    uint32_t blockSize = 512;
    uint32_t entryKind = 0;  // 0 physical drive or image file, 2 dynamic-disk group
    std::string memberDiskId;
    std::string groupId;
    std::list<LvmLogicalVolume> logicalVolumes;
    uint64_t peStart = 0;
    uint32_t peCount = 0;
    uint32_t reserved1 = 0;
    uint32_t extentSize = 0;
    uint64_t devSize = 0;
    uint64_t reserved2 = 0;
    uint32_t reserved3 = 0;
};

// Owns every disk by value; entries never move once appended.
using DiskList = std::list<DiskEntry>;

// vendorId + productId + diskNumberText + productRevision: the row text and
// the key by which windows find their disk again.
std::string DiskKey(const DiskEntry& disk);

// What reading disk opens: its device or image file (a dynamic-disk group
// has none of its own) and the member drives of its volumes, each once.
std::vector<std::string> SourcePaths(const DiskEntry& disk);

// The disk list's first-column text of each partition, in list order: the
// drive letter (mount point), or the name when that is empty or an earlier
// partition of the disk already shows it; "Partition" and the row's number
// (its place in the list, from 0) where that text is empty or another row's
// too.
std::vector<std::string> PartitionRowTexts(const DiskEntry& disk);

// Puts partitions in place of the disk's.
void ReplacePartitions(DiskEntry& disk, std::list<PartitionEntry> partitions);

// Drops the found file that starts at sector, if any.
void DropFoundFile(DiskEntry& disk, uint64_t sector);

// The disk list's notes in a disk's file-type column, as message ids:
// "GPT(混合MBR)" for a hybrid MBR, and "分区表为4096字节扇区" or
// "分区表为512字节扇区" where the table counts in other sectors than the
// device reports (512 for an image file, which reports none).
std::vector<const char*> DiskNotes(const DiskEntry& disk);

// The disk list's file-type column for a partition.
std::string FileTypeText(const PartitionEntry& partition);

}  // namespace velmora
