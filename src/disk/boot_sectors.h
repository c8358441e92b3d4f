// Recognising volumes by their first sectors. Each boot-sector test takes the
// first 512 bytes of the volume and also requires the 0xAA55 signature at 510.
// The fields read from a boot sector that passed its test count 512-byte
// sectors, whatever size the volume's own sectors have.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velmora {

constexpr uint32_t kSectorSize = 512;
// The largest sector a disk or a FAT, NTFS or exFAT volume has.
constexpr uint32_t kMaxSectorSize = 4096;
// Where a FAT32 volume keeps the copy of its boot sector, in its own sectors
// from its start.
constexpr uint64_t kFat32BackupBootSector = 6;
// Where an exFAT volume keeps the copy of its boot region, in exFAT sectors.
constexpr uint64_t kExfatBackupBootRegion = 12;

bool HasBootSignature(std::span<const uint8_t> sector);
// The bytes per sector of a FAT or NTFS boot sector (the 16-bit field at 11):
// a power of two from 512 to 4096, or 0.
uint32_t BootSectorBytes(std::span<const uint8_t> boot);
bool IsNtfsBootSector(std::span<const uint8_t> sector);
bool IsFat32BootSector(std::span<const uint8_t> sector);
bool IsFat16BootSector(std::span<const uint8_t> sector);
bool IsFat12BootSector(std::span<const uint8_t> sector);
bool IsExfatBootSector(std::span<const uint8_t> sector);

// The largest NTFS cluster, 2 MiB, in 512-byte sectors.
constexpr uint32_t kMaxNtfsClusterSectors = 4096;
// Whether an NTFS volume can have clusters of that many sectors: a power of
// two up to kMaxNtfsClusterSectors.
bool IsNtfsClusterSize(uint64_t sectors);

// Fields of a boot sector that passed its test, 0 when they do not fit.
uint64_t NtfsTotalSectors(std::span<const uint8_t> boot);
// Byte 13 holds the count up to 128 of the volume's sectors; clusters above
// 64 KiB are stored as a negative power of two (0xF8: 2^8 sectors). nullopt
// when that gives no cluster size NTFS can have.
std::optional<uint32_t> NtfsSectorsPerCluster(std::span<const uint8_t> boot);
uint64_t Fat32TotalSectors(std::span<const uint8_t> boot);
// Where the copy of a FAT32 boot sector lies, from the volume's start.
uint64_t Fat32BackupOffset(std::span<const uint8_t> boot);
// exFAT counts in sectors of 2^(byte 108) bytes: these are converted to
// 512-byte sectors, and are 0 for a sector size exFAT does not have.
uint64_t ExfatTotalSectors(std::span<const uint8_t> boot);
uint64_t ExfatFatOffset(std::span<const uint8_t> boot);
uint64_t ExfatBackupOffset(std::span<const uint8_t> boot);
// Where the volume was placed when formatted (its partition's start), as the
// volume records it; FAT records it as its hidden sectors (32-bit at 28).
uint64_t ExfatPartitionOffset(std::span<const uint8_t> boot);
// FAT12 and FAT16: the 32-bit total, or the 16-bit one when that is 0.
uint64_t Fat16TotalSectors(std::span<const uint8_t> boot);
// The absolute sector of the MFT, or of its mirror, of an NTFS volume starting
// at start; nullopt for an unusable cluster size or a sector past 64 bits.
std::optional<uint64_t> MftSector(std::span<const uint8_t> boot, uint64_t start);
std::optional<uint64_t> MftMirrorSector(std::span<const uint8_t> boot, uint64_t start);

// The first sector of a FAT: the media entry and the end-of-chain entry.
bool IsFat32TableStart(std::span<const uint8_t> sector);
bool IsFat16TableStart(std::span<const uint8_t> sector);
bool IsExfatTableStart(std::span<const uint8_t> sector);

// MFT records are a power of two from one 512-byte stride to 4096 bytes.
constexpr uint32_t kMinMftRecordBytes = 512;
constexpr uint32_t kMaxMftRecordBytes = 4096;
// What a volume with no boot sector to say otherwise is taken to have.
constexpr uint32_t kDefaultMftRecordBytes = 1024;
// Whether bytes is such a size.
bool IsMftRecordSize(uint64_t bytes);
// The MFT record size an NTFS boot sector declares at byte 64: a positive
// value counts clusters, a negative one is 2^-n bytes. 0 when that is no
// size a record can have.
uint32_t NtfsMftRecordBytes(std::span<const uint8_t> boot);
// The size a record's header gives itself (its allocated size at 0x1C), 0
// when that is no size a record can have.
uint32_t StoredMftRecordBytes(std::span<const uint8_t> record);

// Checks the first recordBytes bytes of record as an MFT record of that size
// (signature, update-sequence offset and count, the sequence number at the
// end of every 512-byte stride) and then applies its fixup in place.
bool CheckMftRecord(std::span<uint8_t> record, uint32_t recordBytes);

// On the 1024 bytes of an ext2/3/4 superblock.
bool IsExtSuperblock(std::span<const uint8_t> superblock);
// "EXT2", "EXT3" or "EXT4" from the superblock's feature words.
std::string ExtVersionName(std::span<const uint8_t> superblock);
// (1024 << log) × blocks / 512, clamped to diskSectors.
uint64_t ExtVolumeSectors(std::span<const uint8_t> superblock, uint64_t diskSectors);
// The volume name at 120, up to its first zero byte, at most 16 bytes.
std::string ExtVolumeName(std::span<const uint8_t> superblock);

// On the 1024 bytes at volume byte 1024: 1 HFS, 2 HFS+, 3 HFSX, 4 HFS+ inside
// an HFS wrapper, 0 none.
int HfsSignatureKind(std::span<const uint8_t> header);

// The HFS volume name at 36 of the master directory block: a length byte and
// at most 27 characters, as PrintableAscii.
std::string HfsVolumeName(std::span<const uint8_t> header);

// Text of an Apple name field: printable ASCII kept, any other byte becomes
// "?" (Mac-encoded names are not converted, and never reach the model as
// invalid UTF-8).
std::string PrintableAscii(std::span<const uint8_t> bytes);

}  // namespace velmora
