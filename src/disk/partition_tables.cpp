#include "disk/partition_tables.h"

#include <set>

#include "disk/apple_map.h"
#include "disk/boot_sectors.h"
#include "disk/byte_view.h"
#include "disk/dynamic_disk.h"
#include "disk/lvm_label.h"
#include "disk/partition_parser.h"
#include "disk/table_sector_size.h"
#include "disk/volume_identity.h"
#include "disk/volume_label.h"

namespace velmora {
namespace {

constexpr uint8_t kTypeExtendedChs = 0x05;
constexpr uint8_t kTypeExtendedLba = 0x0F;
constexpr uint8_t kTypeDynamicDisk = 0x42;
constexpr uint8_t kTypeGptProtective = 0xEE;
constexpr uint8_t kTypeLinux = 0x83;

// Damaged or hostile chains can link back or fan out; these bound the walk.
constexpr size_t kMaxLogicalPartitions = 256;
constexpr size_t kMaxExtendedRecords = 1024;

struct Slot {
    uint8_t type;
    uint32_t start;
    uint32_t count;
    bool IsExtended() const { return type == kTypeExtendedChs || type == kTypeExtendedLba; }
    bool IsEmpty() const { return type == 0 || count == 0; }
};

// Slots are 16 bytes each from byte 446, so slot 1 begins at 462, with its type at 466, first
// sector at 470 and sector count at 474.
Slot SlotAt(ByteView sector, int index) {
    uint64_t at = 446 + 16 * static_cast<uint64_t>(index);
    return Slot{sector.U8(at + 4), sector.U32(at + 8), sector.U32(at + 12)};
}

bool IsVolumeBootSector(ByteView sector) {
    uint8_t first = sector.U8(0), second = sector.U8(1);
    return (first == 0xEB && sector.U8(2) == 0x90 && second != 0x48 && second != 0x63) ||
           (first == 0xE9 && BootSectorBytes(sector.Sub(0, 13)) != 0);
}

// A volume that starts in sector 0 of the disk: only a boot sector can stand
// there, beside the jump the caller saw.
void AddSectorZeroVolume(PartitionParser& parser, const std::vector<uint8_t>& buffer) {
    std::span<const uint8_t> boot(buffer.data(), kSectorSize);
    PartitionEntry entry;
    entry.name = "Partition0";
    VolumeFamily family = IdentifyVolume(buffer);
    switch (family) {
        case VolumeFamily::kNtfs: entry.sectorCount = NtfsTotalSectors(boot); break;
        case VolumeFamily::kFat32: entry.sectorCount = Fat32TotalSectors(boot); break;
        case VolumeFamily::kFat16:
        case VolumeFamily::kFat12: entry.sectorCount = Fat16TotalSectors(boot); break;
        case VolumeFamily::kExfat: entry.sectorCount = ExfatTotalSectors(boot); break;
        default: family = VolumeFamily::kUnknown; break;
    }
    entry.kind = FamilyKind(family, fs_kind::kNone);
    entry.label = ReadVolumeLabel(parser.device, 0, entry.kind);
    parser.disk.partitions.push_back(std::move(entry));
}

// A disk without a boot signature: an LVM2 physical volume, one volume from
// sector 0, or an Apple disk.
void ReadUnsignedDisk(PartitionParser& parser, const std::vector<uint8_t>& buffer) {
    uint32_t blockSize = parser.disk.blockSize;
    // With 512-byte blocks this asks for 2048 bytes, exactly what the caller reads, and it keeps
    // the superblock span below inside the buffer.
    if (buffer.size() < 2ull * blockSize + 1024) return;
    ByteView first(buffer);
    if (ReadLvmLabel(first.Sub(blockSize, blockSize), parser.device, parser.disk)) return;
    std::span<const uint8_t> superblock(buffer.data() + 2ull * blockSize, 1024);
    if (!IsExtSuperblock(superblock)) {
        if (first.Matches(0, "ER")) {
            ReadAppleMap(buffer, parser.disk, parser.device);
        } else {
            ReadWholeDiskHfs(superblock, parser.disk);
        }
        return;
    }
    PartitionEntry entry;
    entry.name = "Partition0";
    entry.kind = fs_kind::kLinux;
    entry.extVersion = ExtVersionName(superblock);
    entry.sectorCount = ExtVolumeSectors(superblock, parser.SectorsLeft(0));
    entry.label = ExtVolumeName(superblock);
    parser.disk.partitions.push_back(std::move(entry));
}

// An entry for an MBR or EBR slot starting at block (in the table's
// sectors): its type byte gives the kind only where the volume at its start
// is not recognised.
PartitionEntry SlotEntry(PartitionParser& parser, uint64_t block, const Slot& slot, uint8_t tableLevel) {
    PartitionEntry entry;
    entry.name = parser.NumberedName();
    const uint64_t start = block * parser.Factor();  // 32-bit sums: no overflow
    entry.startSector = start;
    entry.sectorCount = uint64_t{slot.count} * parser.Factor();
    entry.tableLevel = tableLevel;
    ProbeVolume(parser, entry, parser.ReadSectors(start, 2048), slot.type);
    return entry;
}

// An MBR with a 0xEE slot, beside other slots (a hybrid MBR, as dual-boot
// tools leave it) or not covering the disk, over an intact GPT header at
// sector 1: the GPT is the table, and the other slots, which mirror some of
// its entries, are not listed. False, with nothing appended, where the MBR
// must be walked.
bool ReadGptBehindProtectiveSlot(PartitionParser& parser, ByteView mbr) {
    bool protective = false, others = false;
    for (int i = 0; i < 4; ++i) {
        Slot slot = SlotAt(mbr, i);
        if (slot.IsEmpty()) continue;
        (slot.type == kTypeGptProtective ? protective : others) = true;
    }
    if (!protective || !HasIntactGptHeader(parser, 1) || !ReadGuidPartitionTable(parser, 1)) return false;
    parser.disk.hybridMbr = others;
    return true;
}

bool IsGptPointer(const PartitionParser& parser, const Slot& slot) {
    if (slot.type != kTypeGptProtective) return false;
    if (slot.count >= 0xFFFFFFF8u) return true;
    // The protective slot written by Linux tools and the UEFI rules on disks
    // below 2 TiB: from sector 1 to the disk's last sector.
    return slot.start == 1 && 1 + uint64_t{slot.count} >= parser.DiskBlocks();
}

class ExtendedWalk {
public:
    ExtendedWalk(PartitionParser& parser, uint32_t extendedStart) : parser_(parser), start_(extendedStart) {}

    void Run() {
        visited_.insert(start_);
        ++recordsRead_;
        // The first record of an extended partition is taken without testing
        // its signature.
        auto record = parser_.ReadBlocks(start_, kSectorSize);
        for (int i = 0; i < 4; ++i) {
            Slot slot = SlotAt(record, i);
            if (slot.IsEmpty()) continue;
            if (slot.IsExtended()) {
                ++parser_.counter;
                Follow(slot.start);
                --parser_.counter;
            } else if (HasRoom()) {
                AddLogical(uint64_t{start_} + slot.start, slot);
            }
        }
    }

private:
    bool HasRoom() const { return logicals_ < kMaxLogicalPartitions; }

    void AddLogical(uint64_t start, const Slot& slot) {
        parser_.disk.partitions.push_back(SlotEntry(parser_, start, slot, 2));
        ++logicals_;
    }

    // Links are relative to the start of the extended partition; every
    // position of the walk is in the table's sectors.
    void Follow(uint32_t link) {
        uint32_t sector = start_ + link;  // summed in 32 bits, as the table stores it
        if (!HasRoom() || recordsRead_ >= kMaxExtendedRecords || !visited_.insert(sector).second) return;
        ++recordsRead_;
        auto record = parser_.ReadBlocks(sector, kSectorSize);
        if (!HasBootSignature(record)) return;
        for (int i = 0; i < 4; ++i) {
            Slot slot = SlotAt(record, i);
            if (slot.IsEmpty()) continue;
            if (slot.IsExtended()) {
                Follow(slot.start);
            } else if (HasRoom()) {
                AddLogical(uint64_t{start_} + link + slot.start, slot);
                ++parser_.counter;
            }
        }
    }

    PartitionParser& parser_;
    uint32_t start_;
    std::set<uint32_t> visited_;
    size_t logicals_ = 0;
    size_t recordsRead_ = 0;
};

}  // namespace

VolumeFamily ProbeVolume(PartitionParser& parser, PartitionEntry& entry, std::span<const uint8_t> head,
                         FsKind typeKind) {
    VolumeFamily family = IdentifyVolume(head);
    entry.kind = FamilyKind(family, typeKind);
    auto superblock = head.subspan(2 * kSectorSize, 1024);
    if (family == VolumeFamily::kHfs) {
        // HFSX is known by its kind alone.
        SetHfsVolume(superblock, parser.disk.path, entry);
        return family;
    }
    if (family == VolumeFamily::kExt || (family == VolumeFamily::kUnknown && typeKind == kTypeLinux)) {
        // A Linux slot whose superblock fails the test still takes the
        // version its feature words give.
        entry.extVersion = ExtVersionName(superblock);
    }
    entry.label = family == VolumeFamily::kExt ? ExtVolumeName(superblock)
                                               : ReadVolumeLabel(parser.device, entry.startSector, entry.kind);
    return family;
}

uint64_t PartitionParser::SectorsLeft(uint64_t start) const {
    if (disk.sizeBytes == 0) return UINT64_MAX;
    // A start at or past the end gives 0 instead of a wrapped difference: of 1000 sectors, start
    // 990 leaves 10.
    return start < DiskSectors() ? DiskSectors() - start : 0;
}

std::vector<uint8_t> PartitionParser::ReadSectors(uint64_t sector, size_t bytes) const {
    // A byte offset that does not fit 64 bits yields zeros of the requested length, not a read at
    // a wrapped position.
    if (sector > UINT64_MAX / kSectorSize) return std::vector<uint8_t>(bytes, 0);
    return device.ReadBytes(sector * kSectorSize, bytes);
}

std::optional<uint64_t> PartitionParser::ToSectors(uint64_t blocks) const {
    uint64_t sectors = 0;
    if (__builtin_mul_overflow(blocks, Factor(), &sectors) || sectors > UINT64_MAX / kSectorSize) return std::nullopt;
    return sectors;
}

std::vector<uint8_t> PartitionParser::ReadBlocks(uint64_t block, size_t bytes) const {
    auto sector = ToSectors(block);
    return sector ? ReadSectors(*sector, bytes) : std::vector<uint8_t>(bytes, 0);
}

void ReadPartitionTables(DiskList& disks, DiskEntry& disk, const platform::DeviceHandle& device) {
    if (!disk.sectorSizeChosen) disk.sectorSize = FindTableSectorSize(device, disk.sizeBytes, disk.deviceSectorSize);
    PartitionParser parser{disks, disk, device};
    auto buffer = device.ReadBytes(0, 2048);
    ByteView first(buffer);
    if (!HasBootSignature(buffer)) {
        ReadUnsignedDisk(parser, buffer);
        return;
    }
    if (IsVolumeBootSector(first)) {
        AddSectorZeroVolume(parser, buffer);
        return;
    }
    if (ReadGptBehindProtectiveSlot(parser, first)) return;
    for (int i = 0; i < 4; ++i) {
        Slot slot = SlotAt(first, i);
        if (slot.IsEmpty() || slot.IsExtended()) continue;
        if (IsGptPointer(parser, slot)) {
            if (!ReadGuidPartitionTable(parser, slot.start)) return;
        } else if (slot.type == kTypeDynamicDisk) {
            // The volumes live in the dynamic-disk database; the slot itself is no entry.
            ReadDynamicDisk(parser.disks, disk, device);
        } else {
            disk.partitions.push_back(SlotEntry(parser, slot.start, slot, 1));
            ++parser.counter;
        }
    }
    for (int i = 0; i < 4; ++i) {
        Slot slot = SlotAt(first, i);
        if (slot.IsExtended() && slot.count != 0) ExtendedWalk(parser, slot.start).Run();
    }
}

}  // namespace velmora
