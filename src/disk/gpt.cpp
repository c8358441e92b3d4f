#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "disk/boot_sectors.h"
#include "disk/byte_view.h"
#include "disk/partition_parser.h"
#include "platform/text_encoding.h"

namespace velmora {
namespace {

// The array every tool writes unless told otherwise.
constexpr uint32_t kStandardEntries = 128;
// A larger array is read up to this size: a count beyond it is damage, and
// every entry walked may cost reads.
constexpr uint64_t kMaxArrayBytes = 1 << 20;
constexpr uint32_t kMinEntrySize = 128;
constexpr uint32_t kMaxEntrySize = 4096;
constexpr size_t kNameUnits = 36;

// Tests the volume at the entry's first sector, whatever its type says; the
// family found gives the name its suffix.
void IdentifyVolume(PartitionParser& parser, PartitionEntry& entry) {
    auto head = parser.ReadSectors(entry.startSector, 2048);
    std::string number = std::to_string(parser.counter);
    switch (ProbeVolume(parser, entry, head, fs_kind::kNone)) {
        case VolumeFamily::kFat32:
            entry.kind = fs_kind::kFat32;  // a GPT has no LBA variant to keep
            entry.name += "(fat)" + number;
            break;
        case VolumeFamily::kFat16:
        case VolumeFamily::kFat12: entry.name += "(fat)" + number; break;
        case VolumeFamily::kNtfs: entry.name += "(NTFS)" + number; break;
        case VolumeFamily::kExfat: entry.name += "(exFat)" + number; break;
        case VolumeFamily::kExt:
            entry.name += parser.NumberedName();
            entry.sectorCount = ExtVolumeSectors(std::span<const uint8_t>(head).subspan(2 * kSectorSize, 1024),
                                                 parser.SectorsLeft(entry.startSector));
            break;
        case VolumeFamily::kHfs:
        case VolumeFamily::kUnknown: break;
    }
}

// CRC-32 as the GPT stores it (the reflected polynomial 0xEDB88320, as zip).
constexpr std::array<uint32_t, 256> kCrcTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        table[i] = crc;
    }
    return table;
}();

uint32_t Crc32(std::span<const uint8_t> bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : bytes) crc = kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

constexpr uint32_t kMinHeaderSize = 92;

// Bytes from one of the table's sectors on as read, and whether every byte
// could be read (no I/O error, no stall, not past the end of the disk).
struct SectorRead {
    std::vector<uint8_t> bytes;
    bool complete = false;
};

SectorRead ReadChecked(const PartitionParser& parser, uint64_t block, size_t bytes) {
    SectorRead read{std::vector<uint8_t>(bytes, 0), false};
    if (block > UINT64_MAX / parser.disk.sectorSize) return read;
    read.complete = parser.device.ReadAt(block * parser.disk.sectorSize, read.bytes).Complete();
    return read;
}

bool UsableEntrySize(uint32_t entrySize) {
    return entrySize >= kMinEntrySize && entrySize <= kMaxEntrySize && entrySize % 8 == 0;
}

// How many of the entries the header at headerSector claims are walked (its
// entry size usable). Up to 128 are taken as claimed. Of a larger array
// (sgdisk --resize-table makes one) only the entries that fit where an array
// may lie: before the first usable sector (at 40) when it starts before it,
// as the primary's does, else before the header, as the backup's does; never
// fewer than 128, never more than kMaxArrayBytes hold. Sectors of blockBytes.
uint32_t WalkedEntries(ByteView header, uint64_t headerSector, uint64_t blockBytes) {
    uint32_t count = header.U32(80);
    uint32_t entrySize = header.U32(84);
    if (count <= kStandardEntries) return count;
    uint64_t arraySector = header.U64(72);
    uint64_t firstUsable = header.U64(40);
    uint64_t end = arraySector < firstUsable ? firstUsable : headerSector;
    uint64_t roomSectors = end > arraySector ? end - arraySector : 0;
    uint64_t roomBytes = std::min(roomSectors, kMaxArrayBytes / blockBytes) * blockBytes;
    uint64_t fit = std::max<uint64_t>(roomBytes / entrySize, kStandardEntries);
    return static_cast<uint32_t>(std::min<uint64_t>({count, fit, kMaxArrayBytes / entrySize}));
}

struct EntryArray {
    uint32_t count = 0;  // the entries walked
    uint32_t entrySize = 0;
    std::vector<uint8_t> bytes;
};

// The header read at sector is whole and its signature, size (92 bytes to
// one sector), CRC-32 (over its size, with the CRC field at 16 taken as
// zero) and own position (at 24) check out.
bool IsIntactHeader(const SectorRead& headerRead, uint64_t sector) {
    if (!headerRead.complete) return false;
    ByteView header(headerRead.bytes);
    uint32_t headerSize = header.U32(12);
    if (!header.Matches(0, "EFI PART") || headerSize < kMinHeaderSize || headerSize > headerRead.bytes.size()) {
        return false;
    }
    std::vector<uint8_t> zeroed(headerRead.bytes.begin(), headerRead.bytes.begin() + headerSize);
    std::fill(zeroed.begin() + 16, zeroed.begin() + 20, 0);
    return Crc32(zeroed) == header.U32(16) && header.U64(24) == sector;
}

// The table of the header read at sector when the header and its entry array
// read whole and check out: the header intact, an entry count and size the
// walk accepts, and the array's CRC-32 (at 88, over count x size bytes
// from the sector at 72), which holds only when every entry claimed is walked.
std::optional<EntryArray> CheckedTable(const PartitionParser& parser, const SectorRead& headerRead, uint64_t sector) {
    if (!IsIntactHeader(headerRead, sector)) return std::nullopt;
    ByteView header(headerRead.bytes);
    uint32_t entrySize = header.U32(84);
    if (!UsableEntrySize(entrySize)) return std::nullopt;
    EntryArray table{WalkedEntries(header, sector, parser.disk.sectorSize), entrySize, {}};
    if (table.count != header.U32(80)) return std::nullopt;
    SectorRead array = ReadChecked(parser, header.U64(72), size_t{table.count} * table.entrySize);
    if (!array.complete || Crc32(array.bytes) != header.U32(88)) return std::nullopt;
    table.bytes = std::move(array.bytes);
    return table;
}

// Where a backup header may lie: the disk's last sector, where the tools put
// it, then the sector the primary header names at 32 (the two differ on a
// disk that grew after it was partitioned). Only sectors inside the disk.
std::vector<uint64_t> BackupSectors(const PartitionParser& parser, const SectorRead& primary, uint64_t headerSector) {
    std::vector<uint64_t> sectors;
    uint64_t diskSectors = parser.DiskBlocks();
    auto add = [&](uint64_t sector) {
        if (sector != headerSector && sector < diskSectors &&
            std::find(sectors.begin(), sectors.end(), sector) == sectors.end()) {
            sectors.push_back(sector);
        }
    };
    if (diskSectors > 0) add(diskSectors - 1);
    add(ByteView(primary.bytes).U64(32));
    return sectors;
}

// The table as the primary header gives it, with nothing checked but the
// bounds of the walk: what is read when neither copy of the table checks out.
std::optional<EntryArray> UncheckedTable(const PartitionParser& parser, const SectorRead& primary,
                                         uint64_t headerSector) {
    ByteView header(primary.bytes);
    uint32_t entrySize = header.U32(84);
    if (!UsableEntrySize(entrySize)) return std::nullopt;
    EntryArray table{WalkedEntries(header, headerSector, parser.disk.sectorSize), entrySize, {}};
    table.bytes = parser.ReadBlocks(header.U64(72), size_t{table.count} * table.entrySize);
    return table;
}

bool IsUnused(std::span<const uint8_t> type) {
    return std::all_of(type.begin(), type.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace

bool HasIntactGptHeader(const PartitionParser& parser, uint64_t block) {
    return IsIntactHeader(ReadChecked(parser, block, parser.disk.sectorSize), block);
}

bool ReadGuidPartitionTable(PartitionParser& parser, uint64_t headerSector) {
    const uint32_t blockBytes = parser.disk.sectorSize;
    SectorRead primary = ReadChecked(parser, headerSector, blockBytes);
    std::optional<EntryArray> table = CheckedTable(parser, primary, headerSector);
    if (!table) {
        for (uint64_t sector : BackupSectors(parser, primary, headerSector)) {
            if ((table = CheckedTable(parser, ReadChecked(parser, sector, blockBytes), sector))) break;
        }
    }
    // Neither copy checks out: the primary is still read as it stands (a
    // damaged table whose backup is gone is better offered than hidden).
    if (!table) table = UncheckedTable(parser, primary, headerSector);
    if (!table) return false;
    for (uint32_t i = 0; i < table->count; ++i) {
        ByteView entry(std::span<const uint8_t>(table->bytes).subspan(size_t{i} * table->entrySize, table->entrySize));
        uint64_t firstSector = entry.U64(32);
        uint64_t lastSector = entry.U64(40);
        // Unused slots (a deleted partition leaves one) are holes, not the
        // table's end; they take no number, as empty MBR slots take none.
        if (IsUnused(entry.Sub(0, 16)) || firstSector == 0) continue;
        if (lastSector < firstSector) continue;
        auto start = parser.ToSectors(firstSector), count = parser.ToSectors(lastSector - firstSector + 1);
        if (!start || !count) continue;
        PartitionEntry part;
        auto nameBytes = entry.Sub(56, kNameUnits * 2);
        part.name = platform::Utf16LeToUtf8(nameBytes.first(platform::Utf16LeLength(nameBytes, kNameUnits) * 2));
        part.startSector = *start;
        part.sectorCount = *count;
        IdentifyVolume(parser, part);
        parser.disk.partitions.push_back(std::move(part));
        ++parser.counter;
    }
    return true;
}

}  // namespace velmora
