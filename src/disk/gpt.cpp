#include <array>

#include "disk/apple_map.h"
#include "disk/boot_sectors.h"
#include "disk/byte_view.h"
#include "disk/partition_parser.h"
#include "disk/volume_label.h"
#include "platform/text_encoding.h"

namespace velmora {
namespace {

constexpr uint32_t kMaxEntries = 128;
constexpr uint32_t kMinEntrySize = 128;
constexpr uint32_t kMaxEntrySize = 4096;
constexpr size_t kNameUnits = 36;

using TypeGuid = std::array<uint8_t, 16>;

// Type identifiers as stored: the first three fields little-endian.
constexpr TypeGuid kBasicData = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                 0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
constexpr TypeGuid kHfsPlus = {0x00, 0x53, 0x46, 0x48, 0x00, 0x00, 0xAA, 0x11,
                               0xAA, 0x11, 0x00, 0x30, 0x65, 0x43, 0xEC, 0xAC};
constexpr TypeGuid kEfiSystem = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                 0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};

bool HasProbedType(std::span<const uint8_t> entry) {
    for (const TypeGuid& guid : {kBasicData, kHfsPlus, kEfiSystem}) {
        if (std::equal(guid.begin(), guid.end(), entry.begin())) return true;
    }
    return false;
}

// Tests the volume at the entry's first sector; the first test that holds
// decides the kind, the name suffix and the label.
void IdentifyVolume(PartitionParser& parser, PartitionEntry& entry) {
    auto head = parser.ReadSectors(entry.startSector, 2048);
    std::span<const uint8_t> boot(head.data(), kSectorSize);
    std::span<const uint8_t> superblock(head.data() + 2 * kSectorSize, 1024);
    std::string number = std::to_string(parser.counter);
    auto fileSystem = [&](FsKind kind, const char* suffix) {
        entry.kind = kind;
        entry.name += suffix + number;
        entry.label = ReadVolumeLabel(parser.device, entry.startSector, kind);
    };
    if (IsFat32BootSector(boot)) {
        fileSystem(fs_kind::kFat32, "(fat)");
    } else if (IsFat16BootSector(boot)) {
        fileSystem(fs_kind::kFat16, "(fat)");
    } else if (IsNtfsBootSector(boot)) {
        fileSystem(fs_kind::kNtfs, "(NTFS)");
    } else if (IsExfatBootSector(boot)) {
        fileSystem(fs_kind::kExfat, "(exFat)");
    } else if (IsExtSuperblock(superblock)) {
        entry.kind = fs_kind::kLinux;
        entry.name += parser.NumberedName();
        entry.extVersion = ExtVersionName(superblock);
        entry.sectorCount = ExtVolumeSectors(superblock, parser.SectorsLeft(entry.startSector));
        entry.label = ExtVolumeName(superblock);
    } else if (HfsSignatureKind(superblock) != 0) {
        // HFSX is known by its kind alone.
        if (!SetHfsVolume(superblock, parser.disk.path, entry)) entry.kind = fs_kind::kHfsFamily;
    }
}

}  // namespace

bool ReadGuidPartitionTable(PartitionParser& parser, uint64_t headerSector) {
    auto headerBytes = parser.ReadSectors(headerSector, kSectorSize);
    ByteView header(headerBytes);
    uint64_t arraySector = header.U64(72);
    uint32_t count = header.U32(80);
    uint32_t entrySize = header.U32(84);
    if (count > kMaxEntries) return false;
    if (entrySize < kMinEntrySize || entrySize > kMaxEntrySize || entrySize % 8 != 0) return false;
    auto array = parser.ReadSectors(arraySector, size_t{count} * entrySize);
    for (uint32_t i = 0; i < count; ++i) {
        ByteView entry(std::span<const uint8_t>(array).subspan(size_t{i} * entrySize, entrySize));
        uint64_t firstSector = entry.U64(32);
        uint64_t lastSector = entry.U64(40);
        if (firstSector == 0) break;
        if (lastSector < firstSector) continue;
        PartitionEntry part;
        auto nameBytes = entry.Sub(56, kNameUnits * 2);
        part.name = platform::Utf16LeToUtf8(nameBytes.first(platform::Utf16LeLength(nameBytes, kNameUnits) * 2));
        part.startSector = firstSector;
        part.sectorCount = lastSector - firstSector + 1;
        if (HasProbedType(entry.Sub(0, 16))) IdentifyVolume(parser, part);
        parser.disk.partitions.push_back(part);
        ++parser.counter;
    }
    return true;
}

}  // namespace velmora
