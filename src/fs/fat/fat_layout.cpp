#include "fs/fat/fat_layout.h"

#include <algorithm>
#include <new>

#include "disk/boot_sectors.h"
#include "disk/byte_view.h"
#include "fs/fat/fat_names.h"
#include "fs/fat/fat_tree.h"

namespace velmora {
namespace {

// A cluster is at most 128 of the volume's sectors: 64 KiB on 512-byte
// sectors, 512 KiB on 4096-byte ones.
constexpr uint32_t kMaxSectorsPerCluster = 128 * (kMaxSectorSize / kSectorSize);
// A layout rebuilt without a boot sector counts 512-byte sectors, so a
// cluster found by the search is at most 64 KiB.
constexpr uint32_t kMaxSearchedSectorsPerCluster = 128;
// A FAT copy is never read beyond this, whatever the volume claims.
constexpr uint64_t kMaxFatBytes = 1ull << 30;

constexpr uint64_t kFat16StartWindow = 36;
constexpr uint64_t kFat16LengthWindow = 2048;
constexpr uint64_t kFat32StartBlock = 38, kFat32StartBlocks = 100;
constexpr uint64_t kFat32LengthBlock = 2050, kFat32LengthBlocks = 5;
constexpr uint64_t kSearchChunk = 4096, kSearchChunks = 1024;

bool IsFat16Signature(ByteView sector) {
    uint32_t first = sector.U32(0);
    return sector.size() >= 4 && (first == 0xFFFFFFF8u || first == 0x7FFFFFF8u);
}

bool IsFat32Signature(ByteView sector) {
    uint32_t second = sector.U32(4);
    return sector.size() >= 8 && sector.U32(0) == 0x0FFFFFF8u && (second == 0xFFFFFFFFu || second == 0x0FFFFFFFu);
}

using Signature = bool (*)(ByteView);

// The first sector at or after partition-relative sector from, within count
// sectors read in blocks of block sectors, that carries the signature: its
// distance from `from` counted from 1.
std::optional<uint64_t> FindSignature(const FatSectorReader& sectors, const PartitionEntry& p, uint64_t from,
                                      uint64_t block, uint64_t blocks, Signature test) {
    for (uint64_t b = 0; b < blocks; ++b) {
        uint64_t first = from + b * block;
        auto bytes = sectors.Read(p.startSector + first, block * kSectorSize);
        ByteView view(bytes);
        for (uint64_t i = 0; i < block; ++i) {
            if (test(view.Sub(i * kSectorSize, kSectorSize))) return b * block + i + 1;
        }
        if (bytes.size() < block * kSectorSize) break;  // the device ended
    }
    return std::nullopt;
}

// The two FAT copies that follow a lost boot sector: the first one's sector
// relative to the partition start, and its distance to the second.
struct FatCopies {
    uint32_t start = 0;
    uint32_t length = 0;
};

std::optional<FatCopies> FindFatCopies(const FatSectorReader& sectors, const PartitionEntry& p, bool fat32) {
    Signature test = fat32 ? IsFat32Signature : IsFat16Signature;
    auto start = fat32 ? FindSignature(sectors, p, 1, kFat32StartBlock, kFat32StartBlocks, test)
                       : FindSignature(sectors, p, 1, kFat16StartWindow, 1, test);
    if (!start) return std::nullopt;
    auto length = fat32 ? FindSignature(sectors, p, *start + 1, kFat32LengthBlock, kFat32LengthBlocks, test)
                        : FindSignature(sectors, p, *start + 1, kFat16LengthWindow, 1, test);
    if (!length) return std::nullopt;
    return FatCopies{static_cast<uint32_t>(*start), static_cast<uint32_t>(*length)};
}

// A volume a scan rebuilt from traces comes with its cluster size and base.
bool CameWithClusterGeometry(const PartitionEntry& p) { return p.origin == 1 && p.clusterBase != 0; }

// The FAT length of a volume rebuilt from traces, which a scan result file
// does not keep, found again as the scan found it, and nothing else: its
// cluster geometry stays as the scan gave it. Two FAT copies that lie before
// the data area give it; a volume rebuilt from its directory clusters alone
// has none there and gets the FAT its clusters need.
bool SetRebuiltFatSectors(PartitionEntry& p, const FatSectorReader& sectors, bool fat32) {
    auto dataStart = ClusterSector(p, kFirstDataCluster);
    if (!dataStart || p.sectorsPerCluster == 0) return false;
    auto copies = FindFatCopies(sectors, p, fat32);
    if (copies && *dataStart > p.startSector && copies->start + 2ull * copies->length <= *dataStart - p.startSector) {
        p.fatSectors = copies->length;
        return true;
    }
    uint64_t end, bytes;
    if (__builtin_add_overflow(p.startSector, p.sectorCount, &end) || end <= p.clusterBase) return false;
    if (__builtin_mul_overflow((end - p.clusterBase) / p.sectorsPerCluster, uint64_t{fat32 ? 4u : 2u}, &bytes)) {
        bytes = UINT64_MAX;
    }
    p.fatSectors = static_cast<uint32_t>(std::min<uint64_t>(bytes / kSectorSize, UINT32_MAX));
    return true;
}

bool IsDirectoryProbe(ByteView sector) { return sector.U8(0) == '.' && sector.U16(32) == 0x2E2E; }

// A directory cluster found P sectors into the data area that names itself
// cluster C (> 2) tells the cluster size: P / (C - 2).
std::optional<uint32_t> SearchClusterSize(const FatSectorReader& sectors, const PartitionEntry& p,
                                          uint64_t dataStart) {
    for (uint64_t chunk = 0; chunk < kSearchChunks; ++chunk) {
        uint64_t first = dataStart + 1 + chunk * kSearchChunk;
        if (p.sectorCount != 0 && first >= p.sectorCount) break;
        auto bytes = sectors.Read(p.startSector + first, kSearchChunk * kSectorSize);
        ByteView view(bytes);
        for (uint64_t i = 0; (i + 1) * kSectorSize <= bytes.size(); ++i) {
            ByteView sector(view.Sub(i * kSectorSize, kSectorSize));
            if (!IsDirectoryProbe(sector)) continue;
            uint64_t cluster = uint64_t{sector.U16(20)} << 16 | sector.U16(26);
            if (cluster <= 2) continue;
            uint64_t perCluster = (first - dataStart + i) / (cluster - 2);
            if (perCluster == 0 || perCluster > kMaxSearchedSectorsPerCluster) return std::nullopt;
            return static_cast<uint32_t>(perCluster);
        }
        if (bytes.size() < kSearchChunk * kSectorSize) break;
    }
    return std::nullopt;
}

// Fills the sectors of the first FAT that could not be read (read's gaps)
// from the copy at secondStart; what the second copy cannot give stays zero.
void TakeFromSecondCopy(const FatSectorReader& sectors, uint64_t secondStart, const VolumeRead& read,
                        std::vector<uint8_t>& table) {
    for (const auto& gap : read.gaps) {
        if (gap.cause != platform::ReadFaultCause::kUnreadable && gap.cause != platform::ReadFaultCause::kStalled)
            continue;
        // Device gaps are whole sectors; a partial one is widened.
        uint64_t from = gap.offset / kSectorSize * kSectorSize;
        uint64_t to = std::min<uint64_t>(table.size(), gap.offset + gap.length);
        if (from >= to) continue;
        VolumeRead second;
        auto copy = sectors.Read(secondStart + from / kSectorSize, to - from, &second);
        // The ranges between the second copy's own gaps.
        uint64_t at = 0;
        auto take = [&](uint64_t end) {
            end = std::min<uint64_t>(end, copy.size());
            if (at < end) std::copy(copy.begin() + static_cast<ptrdiff_t>(at), copy.begin() + static_cast<ptrdiff_t>(end),
                                    table.begin() + static_cast<ptrdiff_t>(from + at));
        };
        for (const auto& hole : second.gaps) {
            take(hole.offset);
            at = hole.offset + hole.length;
        }
        take(copy.size());
    }
}

// The FAT the partition's tree loaded; empty when none is.
std::span<const uint8_t> LoadedFat(const PartitionEntry& p) {
    const FatTree* tree = p.tree.Get<FatTree>();
    return tree ? std::span<const uint8_t>(tree->fatTable) : std::span<const uint8_t>();
}

bool UsableClusterSize(uint32_t perCluster) { return perCluster != 0 && perCluster <= kMaxSectorsPerCluster; }

// clusterBase keeps the first value ever derived.
bool SetClusterBase(PartitionEntry& p, uint64_t dataStart) {
    if (p.clusterBase != 0) return true;
    uint64_t base;
    if (__builtin_add_overflow(p.startSector, dataStart, &base) || base < 2ull * p.sectorsPerCluster) return false;
    p.clusterBase = base - 2ull * p.sectorsPerCluster;
    return true;
}

// A count of the volume's own sectors from a boot sector, in 512-byte sectors
// (factor of them per volume sector), saturated at what the field holds.
uint32_t InSectors(uint64_t volumeSectors, uint32_t factor) {
    return static_cast<uint32_t>(std::min<uint64_t>(volumeSectors * factor, UINT32_MAX));
}

// The FAT32 boot sector, or the copy of it six of the volume's sectors on
// when the first is lost: the copy's place depends on the sector size it
// declares, so each size is tried and must be the one the copy names.
std::vector<uint8_t> Fat32BootSector(const FatSectorReader& sectors, const PartitionEntry& p) {
    auto boot = sectors.Read(p.startSector, kSectorSize);
    if (boot.size() == kSectorSize && IsFat32BootSector(boot)) return boot;
    for (uint32_t bytes = kSectorSize; bytes <= kMaxSectorSize; bytes *= 2) {
        auto backup = sectors.Read(p.startSector + kFat32BackupBootSector * (bytes / kSectorSize), kSectorSize);
        if (backup.size() == kSectorSize && IsFat32BootSector(backup) && BootSectorBytes(backup) == bytes)
            return backup;
    }
    return boot;
}

}  // namespace

std::vector<uint8_t> FatSectorReader::Read(uint64_t absoluteSector, uint64_t bytes, VolumeRead* outcome) const {
    std::vector<uint8_t> buffer;
    Read(absoluteSector, bytes, buffer, outcome);
    return buffer;
}

void FatSectorReader::Read(uint64_t absoluteSector, uint64_t bytes, std::vector<uint8_t>& buffer,
                           VolumeRead* outcome) const {
    VolumeRead read;
    ReadVolumeSectors(reader_, absoluteSector, bytes, buffer, &read);
    buffer.resize(read.ReachedEnd(bytes));
    if (outcome) *outcome = std::move(read);
}

bool DeriveFat16Layout(PartitionEntry& p, const FatSectorReader& sectors) {
    auto boot = sectors.Read(p.startSector, kSectorSize);
    ByteView b(boot);
    FatVolumeLayout& layout = p.fatLayout;
    bool fat12 = IsFat12Kind(p.kind);
    // The root folder fills whole sectors of the volume.
    uint32_t rootSectorBytes = kSectorSize;
    if (boot.size() == kSectorSize && (fat12 ? IsFat12BootSector(boot) : IsFat16BootSector(boot))) {
        p.bytesPerSector = BootSectorBytes(boot);
        const uint32_t factor = p.bytesPerSector / kSectorSize;
        rootSectorBytes = p.bytesPerSector;
        p.sectorsPerCluster = InSectors(b.U8(13), factor);
        layout.reservedSectors = InSectors(b.U16(14), factor);
        layout.fatCount = b.U8(16);
        p.fatSectors = InSectors(b.U16(22), factor);
        layout.rootEntries = b.U16(17);
        layout.rootStart = layout.reservedSectors + uint64_t{layout.fatCount} * p.fatSectors;
    } else if (fat12) {
        // The searches look for 16-bit FAT entries.
        return false;
    } else if (p.fatSectors == 0 && CameWithClusterGeometry(p)) {
        if (!SetRebuiltFatSectors(p, sectors, false)) return false;
    } else if (p.fatSectors == 0) {
        p.bytesPerSector = kSectorSize;
        layout.rootEntries = 512;
        auto copies = FindFatCopies(sectors, p, false);
        if (!copies) return false;
        layout.reservedSectors = copies->start;
        p.fatSectors = copies->length;
        layout.fatCount = 2;
        layout.rootStart = layout.reservedSectors + 2ull * p.fatSectors;
        if (p.sectorsPerCluster == 0) {
            auto perCluster = SearchClusterSize(sectors, p, layout.rootStart + 32);
            if (!perCluster) return false;
            p.sectorsPerCluster = *perCluster;
        }
    }
    if (!UsableClusterSize(p.sectorsPerCluster)) return false;
    uint64_t rootSectors = (uint64_t{layout.rootEntries} * kDirEntrySize + rootSectorBytes - 1) / rootSectorBytes;
    return SetClusterBase(p, layout.rootStart + rootSectors * (rootSectorBytes / kSectorSize));
}

bool DeriveFat32Layout(PartitionEntry& p, const FatSectorReader& sectors) {
    // A volume whose first sector is lost (and found through its backup) still
    // has the same fields in the backup.
    auto boot = Fat32BootSector(sectors, p);
    ByteView b(boot);
    FatVolumeLayout& layout = p.fatLayout;
    if (boot.size() == kSectorSize && IsFat32BootSector(boot)) {
        p.bytesPerSector = BootSectorBytes(boot);
        const uint32_t factor = p.bytesPerSector / kSectorSize;
        p.sectorsPerCluster = InSectors(b.U8(13), factor);
        layout.reservedSectors = InSectors(b.U16(14), factor);
        layout.fatCount = b.U8(16);
        p.fatSectors = InSectors(b.U32(36), factor);
        layout.rootCluster = b.U32(44);
    } else if (p.fatSectors == 0 && CameWithClusterGeometry(p)) {
        if (!SetRebuiltFatSectors(p, sectors, true)) return false;
    } else if (p.fatSectors == 0) {
        p.bytesPerSector = kSectorSize;
        layout.rootCluster = 2;
        layout.fatCount = 2;
        auto copies = FindFatCopies(sectors, p, true);
        if (!copies) return false;
        layout.reservedSectors = copies->start;
        p.fatSectors = copies->length;
        auto perCluster = SearchClusterSize(sectors, p, layout.reservedSectors + 2ull * p.fatSectors);
        if (!perCluster) return false;
        p.sectorsPerCluster = *perCluster;
    }
    if (!UsableClusterSize(p.sectorsPerCluster)) return false;
    return SetClusterBase(p, layout.reservedSectors + uint64_t{layout.fatCount} * p.fatSectors);
}

// One FAT copy, capped at the partition and at what is ever held in memory.
static uint64_t FatBytes(const PartitionEntry& p) {
    uint64_t bytes = std::min(uint64_t{p.fatSectors} * kSectorSize, kMaxFatBytes);
    if (p.sectorCount != 0 && p.sectorCount < kMaxFatBytes) bytes = std::min(bytes, p.sectorCount * kSectorSize);
    return bytes;
}

// Bits of one FAT entry as the kind reads it; 0 for kinds without a FAT.
static unsigned FatEntryBits(FsKind kind) {
    if (IsFat12Kind(kind)) return 12;
    if (IsFat16Kind(kind)) return 16;
    if (IsFat32Kind(kind)) return 32;
    return 0;
}

// Entry cluster of a FAT of entries of bits: FAT12 packs two entries into
// three bytes; FAT32 uses the low 28 bits.
static uint32_t FatEntryIn(ByteView table, unsigned bits, uint64_t cluster) {
    switch (bits) {
        case 12: {
            uint16_t pair = table.U16(cluster * 3 / 2);
            return cluster % 2 != 0 ? pair >> 4 : pair & 0x0FFFu;
        }
        case 16: return table.U16(cluster * 2);
        case 32: return table.U32(cluster * 4) & 0x0FFFFFFF;
        default: return 0;
    }
}

// Entry cluster of the partition's loaded FAT.
static uint32_t FatEntry(const PartitionEntry& p, uint64_t cluster) {
    return FatEntryIn(ByteView(LoadedFat(p)), FatEntryBits(p.kind), cluster);
}

unsigned FatEntryWidth(FsKind kind) {
    unsigned bits = FatEntryBits(kind);
    return bits % 8 == 0 ? bits / 8 : 0;
}

uint64_t FatEntryCount(const PartitionEntry& p) {
    unsigned bits = FatEntryBits(p.kind);
    if (bits == 0) return 0;
    uint64_t bytes = FatBytes(p);
    if (auto table = LoadedFat(p); !table.empty()) bytes = std::min<uint64_t>(bytes, table.size());
    return bytes * 8 / bits;
}

std::optional<uint32_t> NextFatCluster(const PartitionEntry& p, uint32_t cluster) {
    unsigned bits = FatEntryBits(p.kind);
    if (bits == 0) return std::nullopt;
    uint32_t next = FatEntry(p, cluster);
    // At and above the bad-cluster mark (0xFF7, 0xFFF7, 0x0FFFFFF7) there are no links.
    uint32_t lastLink = (bits == 32 ? 0x0FFFFFFFu : (1u << bits) - 1) - 9;
    if (next < kFirstDataCluster || next > lastLink || next >= FatEntryCount(p)) return std::nullopt;
    return next;
}

bool IsFreeCluster(const PartitionEntry& p, uint64_t cluster) {
    if (LoadedFat(p).empty() || cluster < kFirstDataCluster || cluster >= FatEntryCount(p)) return false;
    return FatEntry(p, cluster) == 0;
}

uint64_t ClustersWhileFree(const PartitionEntry& p, uint64_t cluster, uint64_t count, bool free) {
    // The table is looked up once: a sweep asks for every cluster.
    const ByteView table(LoadedFat(p));
    const unsigned bits = FatEntryBits(p.kind);
    const uint64_t entries = FatEntryCount(p);
    uint64_t n = 0;
    for (uint64_t c = cluster; n < count; ++n, ++c) {
        bool isFree = table.size() != 0 && c >= kFirstDataCluster && c < entries && FatEntryIn(table, bits, c) == 0;
        if (isFree != free) break;
    }
    return n;
}

bool LoadFatTable(const PartitionEntry& p, const FatSectorReader& sectors, std::vector<uint8_t>& table) {
    // A FAT that was never located is not read from sector 0.
    if (p.fatSectors == 0 || p.fatLayout.reservedSectors == 0) return false;
    uint64_t bytes = FatBytes(p);
    uint64_t first = p.startSector + p.fatLayout.reservedSectors;
    VolumeRead read;
    try {
        table = sectors.Read(first, bytes, &read);
    } catch (const std::bad_alloc&) {
        table = {};
        return false;
    }
    table.resize(bytes, 0);
    if (p.fatLayout.fatCount >= 2) TakeFromSecondCopy(sectors, first + p.fatSectors, read, table);
    return true;
}

std::optional<uint64_t> ClusterSector(const PartitionEntry& p, uint64_t cluster) {
    uint64_t offset, sector;
    if (__builtin_mul_overflow(cluster, uint64_t{p.sectorsPerCluster}, &offset) ||
        __builtin_add_overflow(p.clusterBase, offset, &sector)) {
        return std::nullopt;
    }
    return sector;
}

std::optional<uint64_t> FatClusterPosition(const PartitionEntry& p, uint64_t cluster) {
    auto sector = ClusterSector(p, cluster);
    uint64_t position;
    if (!sector || __builtin_mul_overflow(*sector, uint64_t{kSectorSize}, &position)) return std::nullopt;
    return position;
}

uint64_t FatClusterBytes(const PartitionEntry& p) { return uint64_t{p.sectorsPerCluster} * kSectorSize; }

}  // namespace velmora
