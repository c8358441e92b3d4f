// Builds disk images in memory, field by field, for the partition and volume
// parsers. Positions are 512-byte sectors unless a name says bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::test {

constexpr uint64_t kSector = 512;

class DiskImage {
public:
    explicit DiskImage(uint64_t sectors) : bytes_(sectors * kSector, 0) {}

    std::vector<uint8_t>& bytes() { return bytes_; }
    uint64_t sizeBytes() const { return bytes_.size(); }

    void Put8(uint64_t at, uint8_t value) { bytes_.at(at) = value; }
    void Put16(uint64_t at, uint16_t value) { PutLe(at, value, 2); }
    void Put32(uint64_t at, uint32_t value) { PutLe(at, value, 4); }
    void Put64(uint64_t at, uint64_t value) { PutLe(at, value, 8); }
    // Big-endian, width bytes.
    void PutBe(uint64_t at, uint64_t value, unsigned width) {
        for (unsigned i = 0; i < width; ++i) Put8(at + i, static_cast<uint8_t>(value >> (8 * (width - 1 - i))));
    }
    void PutBytes(uint64_t at, std::span<const uint8_t> data);
    void PutText(uint64_t at, std::string_view text);
    // UTF-16LE units, no terminator.
    void PutUtf16(uint64_t at, std::u16string_view text);
    // 0xAA55 at byte 510 of the sector.
    void Sign(uint64_t sector) { Put16(sector * kSector + 510, 0xAA55); }

private:
    void PutLe(uint64_t at, uint64_t value, unsigned width);
    std::vector<uint8_t> bytes_;
};

// --- MBR / EBR ---------------------------------------------------------------

struct MbrSlot {
    uint8_t type = 0;
    uint32_t start = 0;
    uint32_t count = 0;
};

// Writes slot index (0..3) of the record at recordSector.
void PutSlot(DiskImage& image, uint64_t recordSector, int index, const MbrSlot& slot);

// --- GPT ---------------------------------------------------------------------

using Guid = std::array<uint8_t, 16>;

// "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7" in its stored byte order (first three
// fields little-endian).
Guid GuidFromText(std::string_view text);

inline const Guid kBasicDataType = GuidFromText("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7");
inline const Guid kHfsPlusType = GuidFromText("48465300-0000-11AA-AA11-00306543ECAC");
inline const Guid kEfiSystemType = GuidFromText("C12A7328-F81F-11D2-BA4B-00A0C93EC93B");
inline const Guid kLinuxDataType = GuidFromText("0FC63DAF-8483-4772-8E79-3D69D8477DE4");

struct GptEntry {
    Guid type{};
    uint64_t first = 0;
    uint64_t last = 0;
    std::u16string name = {};
};

struct GptLayout {
    uint64_t headerSector = 1;
    uint64_t arraySector = 2;
    uint32_t entrySize = 128;
    uint32_t entryCount = 0;  // 0: the number of entries given
    // A backup header in the image's last sector, its array just before it.
    bool backup = false;
};

// A header (92 bytes, "EFI PART", with valid CRC-32s) and its entry array,
// each entry as given (an entry of zeros is an unused one).
void PutGpt(DiskImage& image, const GptLayout& layout, const std::vector<GptEntry>& entries);
// Writes the CRC-32s of the GPT header at headerSector again from what the
// image now holds: its entry array's (at 88, over count x size bytes, clipped
// to the image) and then its own (at 16). For tests that edit a table.
void SealGpt(DiskImage& image, uint64_t headerSector);

// --- FAT ---------------------------------------------------------------------

// A directory entry; attribute 0x08 makes it the volume label.
struct FatDirEntry {
    std::string name11;  // padded with blanks to 11 bytes
    uint8_t attributes = 0x20;
};

struct Fat16Volume {
    uint32_t totalSectors32 = 0;
    uint16_t totalSectors16 = 0;
    uint16_t reservedSectors = 4;
    uint16_t sectorsPerFat = 8;
    uint16_t rootEntries = 512;
    std::vector<FatDirEntry> root = {};
};
// Returns the sector where the root directory starts.
uint64_t PutFat16(DiskImage& image, uint64_t start, const Fat16Volume& volume);

struct Fat32Volume {
    uint32_t totalSectors = 0;
    uint16_t reservedSectors = 32;
    uint32_t sectorsPerFat = 16;
    uint8_t sectorsPerCluster = 8;
    uint32_t rootCluster = 2;
    std::vector<FatDirEntry> root = {};
};
uint64_t PutFat32(DiskImage& image, uint64_t start, const Fat32Volume& volume);

// --- NTFS --------------------------------------------------------------------

struct NtfsVolume {
    uint64_t totalSectors = 0;
    uint8_t sectorsPerCluster = 8;
    uint64_t mftCluster = 2;
    std::u16string label = {};
    // An attribute of this many bytes (multiple of 8, at least 16) ahead of
    // $VOLUME_NAME, to move the name across the first sector's end.
    uint32_t paddingAttribute = 0;
};

// A 1024-byte MFT record holding the attributes, protected by an update
// sequence (number 0x0102 at offset 0x30) the way it is stored on disk.
std::vector<uint8_t> MakeVolumeRecord(const NtfsVolume& volume);
// The boot sector, and the record at record 3 of the MFT.
void PutNtfs(DiskImage& image, uint64_t start, const NtfsVolume& volume);
void PutNtfsBoot(DiskImage& image, uint64_t start, const NtfsVolume& volume);
// Byte offset of MFT record 3 of the volume.
uint64_t NtfsVolumeRecordOffset(uint64_t start, const NtfsVolume& volume);

// --- exFAT -------------------------------------------------------------------

struct ExfatVolume {
    uint64_t totalSectors = 0;
    uint8_t sectorShift = 9;
    uint8_t clusterShift = 3;
    uint32_t heapOffset = 32;
    uint32_t rootCluster = 4;
    std::u16string label = {};  // none when empty
};
void PutExfat(DiskImage& image, uint64_t start, const ExfatVolume& volume);

// --- ext2/3/4 ----------------------------------------------------------------

// Defaults form a superblock IsExtSuperblock accepts.
struct ExtSuperblock {
    uint32_t inodes = 2048;
    uint32_t blocksLo = 1024;
    uint32_t blocksHi = 0;
    uint32_t freeBlocksLo = 100;
    uint32_t freeBlocksHi = 0;
    uint32_t freeInodes = 2000;
    uint32_t firstDataBlock = 1;
    uint32_t logBlockSize = 0;  // block size 1024 << this
    uint32_t blocksPerGroup = 512;
    uint32_t inodesPerGroup = 1024;
    uint32_t mountTime = 1700000000;
    uint32_t writeTime = 1700000000;
    uint16_t magic = 0xEF53;
    uint32_t creatorOs = 0;
    uint16_t inodeSize = 256;
    uint32_t compatFeatures = 0;
    uint32_t incompatFeatures = 0;
    std::string volumeName = {};  // at most 16 bytes
};
constexpr uint32_t kExtCompatJournal = 0x4;
constexpr uint32_t kExtIncompatExtents = 0x40;

std::vector<uint8_t> MakeExtSuperblock(const ExtSuperblock& fields);
// The superblock at byte 1024 of the volume.
void PutExt(DiskImage& image, uint64_t start, const ExtSuperblock& fields);

// --- HFS / HFS+ --------------------------------------------------------------

// 1024 bytes as found at volume byte 1024: signature at 0, HFS name (length
// byte and characters) at 36, embedded signature at 124.
std::vector<uint8_t> MakeHfsHeader(std::string_view signature, std::string_view embedded = {},
                                   std::string_view hfsName = {});
void PutHfs(DiskImage& image, uint64_t start, std::string_view signature, std::string_view embedded = {},
            std::string_view hfsName = {});


// An Apple partition map: the driver descriptor in block 0, and entries in
// blocks firstEntryBlock, +1, ..., each claiming the map holds mapCount.
struct AppleMapEntry {
    uint32_t first = 0;
    uint32_t blocks = 0;
    std::string name;
    std::string type;  // both written as given: 32 bytes leave no terminator
};
void PutAppleDescriptor(DiskImage& image, uint32_t blockSize, uint32_t blockCount);
void PutAppleMap(DiskImage& image, uint32_t blockSize, uint32_t mapCount, const std::vector<AppleMapEntry>& entries,
                 uint64_t firstEntryBlock = 1);

}  // namespace velmora::test
