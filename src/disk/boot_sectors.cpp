#include "disk/boot_sectors.h"

#include "disk/byte_view.h"

namespace velmora {
namespace {

// The absolute sector of a cluster of the NTFS volume starting at start.
std::optional<uint64_t> ClusterSector(std::span<const uint8_t> boot, uint64_t start, uint64_t cluster) {
    auto perCluster = NtfsSectorsPerCluster(boot);
    uint64_t offset = 0, sector = 0;
    if (!perCluster || __builtin_mul_overflow(uint64_t{*perCluster}, cluster, &offset) ||
        __builtin_add_overflow(start, offset, &sector)) {
        return std::nullopt;
    }
    return sector;
}

// What every FAT boot sector holds, in any geometry the format allows:
// sectors of 512 to 4096 bytes, a cluster of a power of two up to 128
// sectors, the boot sector reserved, one or two FATs and a media descriptor
// (0xF0, 0xF8-0xFF).
bool HasFatParameters(ByteView b) {
    uint8_t perCluster = b.U8(13), fats = b.U8(16), media = b.U8(21);
    return BootSectorBytes(b.Sub(0, 13)) != 0 && perCluster != 0 && (perCluster & (perCluster - 1)) == 0 && b.U16(14) != 0 &&
           (fats == 1 || fats == 2) && (media == 0xF0 || media >= 0xF8);
}

// FAT12 and FAT16 keep a root folder region and a 16-bit FAT length.
bool IsRootRegionBootSector(std::span<const uint8_t> sector, std::string_view type) {
    ByteView b(sector);
    return HasBootSignature(sector) && HasFatParameters(b) && b.U16(17) != 0 && b.U16(22) != 0 &&
           b.Matches(54, type);
}

// A count of the volume's sectors in 512-byte sectors; 0 when that does not
// fit.
uint64_t InSectors(uint64_t count, uint64_t factor) {
    uint64_t sectors = 0;
    return __builtin_mul_overflow(count, factor, &sectors) ? 0 : sectors;
}

// 512-byte sectors per sector of a FAT or NTFS volume.
uint64_t SectorFactor(std::span<const uint8_t> boot) { return BootSectorBytes(boot) / kSectorSize; }

// 512-byte sectors per exFAT sector; 0 outside 512 to 4096 bytes.
uint64_t ExfatSectorFactor(ByteView b) {
    uint8_t shift = b.U8(108);
    return shift >= 9 && shift <= 12 ? uint64_t{1} << (shift - 9) : 0;
}

// The 64-bit field at offset, a count of the volume's sectors, in 512-byte
// sectors; 0 when that does not fit.
uint64_t ExfatSectorsField(std::span<const uint8_t> boot, uint64_t offset) {
    ByteView b(boot);
    return InSectors(b.U64(offset), ExfatSectorFactor(b));
}

}  // namespace

bool HasBootSignature(std::span<const uint8_t> sector) { return ByteView(sector).U16(510) == 0xAA55; }

uint32_t BootSectorBytes(std::span<const uint8_t> boot) {
    uint32_t bytes = ByteView(boot).U16(11);
    return bytes >= kSectorSize && bytes <= kMaxSectorSize && (bytes & (bytes - 1)) == 0 ? bytes : 0;
}

bool IsNtfsBootSector(std::span<const uint8_t> sector) {
    ByteView b(sector);
    return HasBootSignature(sector) && BootSectorBytes(sector) != 0 && b.U8(16) == 0 && b.U16(17) == 0 &&
           b.U16(22) == 0 && b.Matches(3, "NTFS");
}

bool IsFat32BootSector(std::span<const uint8_t> sector) {
    ByteView b(sector);
    return HasBootSignature(sector) && HasFatParameters(b) && b.U16(50) <= 6 && b.U32(17) == 0 &&
           b.U16(22) == 0 && b.U32(36) != 0 && b.Matches(82, "FAT32");
}

bool IsFat16BootSector(std::span<const uint8_t> sector) { return IsRootRegionBootSector(sector, "FAT16"); }

bool IsFat12BootSector(std::span<const uint8_t> sector) { return IsRootRegionBootSector(sector, "FAT12"); }

bool IsExfatBootSector(std::span<const uint8_t> sector) {
    ByteView b(sector);
    if (!HasBootSignature(sector) || !b.Matches(3, "EXFAT") || !b.Holds(11, 53)) return false;
    // exFAT keeps these bytes zero, where FAT has its parameter block, so one nonzero byte rejects
    // the sector.
    for (uint64_t i = 11; i < 64; ++i) {
        if (b.U8(i) != 0) return false;
    }
    return true;
}

uint64_t NtfsTotalSectors(std::span<const uint8_t> boot) { return InSectors(ByteView(boot).U64(40), SectorFactor(boot)); }

uint64_t Fat32TotalSectors(std::span<const uint8_t> boot) { return InSectors(ByteView(boot).U32(32), SectorFactor(boot)); }

uint64_t Fat32BackupOffset(std::span<const uint8_t> boot) { return kFat32BackupBootSector * SectorFactor(boot); }

uint64_t ExfatTotalSectors(std::span<const uint8_t> boot) { return ExfatSectorsField(boot, 72); }

uint64_t ExfatFatOffset(std::span<const uint8_t> boot) {
    ByteView b(boot);
    return uint64_t{b.U32(80)} * ExfatSectorFactor(b);
}

uint64_t ExfatBackupOffset(std::span<const uint8_t> boot) {
    return kExfatBackupBootRegion * ExfatSectorFactor(ByteView(boot));
}

uint64_t ExfatPartitionOffset(std::span<const uint8_t> boot) { return ExfatSectorsField(boot, 64); }

bool IsFat32TableStart(std::span<const uint8_t> sector) {
    ByteView fat(sector);
    return fat.U32(0) == 0x0FFFFFF8 && (fat.U32(4) == 0xFFFFFFFF || fat.U32(4) == 0x0FFFFFFF);
}

bool IsFat16TableStart(std::span<const uint8_t> sector) {
    ByteView fat(sector);
    return fat.U32(0) == 0x7FFFFFF8 || fat.U32(0) == 0xFFFFFFF8;
}

bool IsExfatTableStart(std::span<const uint8_t> sector) {
    ByteView fat(sector);
    return fat.U32(0) == 0xFFFFFFF8 && fat.U32(4) == 0xFFFFFFFF;
}

uint64_t Fat16TotalSectors(std::span<const uint8_t> boot) {
    ByteView b(boot);
    return InSectors(b.U32(32) != 0 ? b.U32(32) : b.U16(19), SectorFactor(boot));
}

bool IsNtfsClusterSize(uint64_t sectors) {
    return sectors != 0 && sectors <= kMaxNtfsClusterSectors && (sectors & (sectors - 1)) == 0;
}

std::optional<uint32_t> NtfsSectorsPerCluster(std::span<const uint8_t> boot) {
    uint32_t stored = ByteView(boot).U8(13);
    // 0x81 to 0xF3 would give clusters past 2 MiB.
    uint64_t sectors = (stored <= 0x80 ? stored : stored >= 0xF4 ? 1u << (256 - stored) : 0) * SectorFactor(boot);
    if (!IsNtfsClusterSize(sectors)) return std::nullopt;
    return static_cast<uint32_t>(sectors);
}

std::optional<uint64_t> MftSector(std::span<const uint8_t> boot, uint64_t start) {
    return ClusterSector(boot, start, ByteView(boot).U64(48));
}

std::optional<uint64_t> MftMirrorSector(std::span<const uint8_t> boot, uint64_t start) {
    return ClusterSector(boot, start, ByteView(boot).U64(56));
}

bool IsMftRecordSize(uint64_t bytes) {
    return bytes >= kMinMftRecordBytes && bytes <= kMaxMftRecordBytes && (bytes & (bytes - 1)) == 0;
}

uint32_t NtfsMftRecordBytes(std::span<const uint8_t> boot) {
    auto stored = static_cast<int8_t>(ByteView(boot).U8(64));
    auto perCluster = NtfsSectorsPerCluster(boot);
    uint64_t bytes = 0;
    if (stored < 0 && stored >= -31) bytes = uint64_t{1} << -stored;
    else if (stored > 0 && perCluster) bytes = uint64_t{*perCluster} * kSectorSize * static_cast<uint64_t>(stored);
    return IsMftRecordSize(bytes) ? static_cast<uint32_t>(bytes) : 0;
}

uint32_t StoredMftRecordBytes(std::span<const uint8_t> record) {
    uint32_t bytes = ByteView(record).U32(0x1C);
    return IsMftRecordSize(bytes) ? bytes : 0;
}

bool CheckMftRecord(std::span<uint8_t> record, uint32_t recordBytes) {
    ByteView b(record);
    if (!IsMftRecordSize(recordBytes) || !b.Holds(0, recordBytes)) return false;
    if (!b.Matches(0, "FILE") && !b.Matches(0, "FHLD")) return false;
    uint8_t offset = b.U8(4);
    if (offset != 0x30 && offset != 0x2A) return false;
    // The sequence number, then one original word per stride.
    uint32_t strides = recordBytes / kSectorSize;
    if (b.U16(6) != strides + 1 || offset + 2 * (strides + 1) > recordBytes) return false;
    uint16_t sequence = b.U16(offset);
    for (uint32_t i = 0; i < strides; ++i)
        if (b.U16(i * kSectorSize + 510) != sequence) return false;
    // The last two bytes of each stride were replaced by the sequence number;
    // the update-sequence array keeps the originals.
    for (uint32_t i = 0; i < strides; ++i) {
        record[i * kSectorSize + 510] = record[offset + 2 + 2 * i];
        record[i * kSectorSize + 511] = record[offset + 3 + 2 * i];
    }
    return true;
}

// A group's blocks and inodes are each mapped by one block of bits, so
// neither count can pass 8 x the block size; the last group may be partial,
// so a small volume's blocks per group may exceed its block count.
bool IsExtSuperblock(std::span<const uint8_t> superblock) {
    ByteView b(superblock);
    if (!b.Holds(0, 1024)) return false;
    uint32_t logBlockSize = b.U32(24);
    if (logBlockSize > 6) return false;  // blocks up to 64 KiB
    uint64_t bitsPerBlock = (uint64_t{1024} << logBlockSize) * 8;
    uint64_t blocks = (static_cast<uint64_t>(b.U32(336)) << 32) | b.U32(4);
    uint64_t freeBlocks = (static_cast<uint64_t>(b.U32(344)) << 32) | b.U32(12);
    uint32_t blocksPerGroup = b.U32(32), inodesPerGroup = b.U32(40);
    return b.U16(56) == 0xEF53 && b.U32(72) == 0 && b.U16(88) >= 128 && blocksPerGroup != 0 &&
           blocksPerGroup <= bitsPerBlock && inodesPerGroup != 0 && inodesPerGroup <= bitsPerBlock &&
           b.U32(44) != 0 && b.U32(48) != 0 && b.U32(16) < b.U32(0) && freeBlocks < blocks && b.U32(20) < blocks;
}

std::string ExtVersionName(std::span<const uint8_t> superblock) {
    ByteView b(superblock);
    if ((b.U32(92) & 0x4) == 0) return "EXT2";
    return (b.U32(96) & 0x40) ? "EXT4" : "EXT3";
}

uint64_t ExtVolumeSectors(std::span<const uint8_t> superblock, uint64_t diskSectors) {
    ByteView b(superblock);
    // The mask keeps the shift at 31 or less. A log of 2 gives 4096-byte blocks, so 1000000 blocks
    // make 8000000 sectors.
    uint64_t blockBytes = uint64_t{1024} << (b.U32(24) & 31);
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(blockBytes, static_cast<uint64_t>(b.U32(4)), &bytes)) return diskSectors;
    return std::min(bytes / kSectorSize, diskSectors);
}

std::string ExtVolumeName(std::span<const uint8_t> superblock) {
    ByteView b(superblock);
    std::string name;
    for (uint64_t i = 0; i < 16 && b.U8(120 + i) != 0; ++i) name.push_back(static_cast<char>(b.U8(120 + i)));
    return name;
}

int HfsSignatureKind(std::span<const uint8_t> header) {
    ByteView b(header);
    if (b.Matches(0, "BD")) {
        // A zero at 124 means no embedded volume; an unknown embedded signature yields 0 rather
        // than plain HFS.
        if (b.U16(124) == 0) return 1;
        if (b.Matches(124, "H+")) return 4;
        return 0;
    }
    if (b.Matches(0, "H+")) return 2;
    if (b.Matches(0, "HX")) return 3;
    return 0;
}

std::string HfsVolumeName(std::span<const uint8_t> header) {
    ByteView b(header);
    return PrintableAscii(b.Sub(37, std::min<unsigned>(b.U8(36), 27)));
}

std::string PrintableAscii(std::span<const uint8_t> bytes) {
    std::string text;
    for (uint8_t c : bytes) text.push_back(c < 0x80 && c >= 0x20 ? static_cast<char>(c) : '?');
    return text;
}

}  // namespace velmora
