#include "disk/apple_map.h"

#include <algorithm>
#include <string_view>

#include "disk/boot_sectors.h"
#include "disk/byte_view.h"

namespace velmora {
namespace {

constexpr uint32_t kMinBlockSize = 512;
constexpr uint32_t kMaxBlockSize = 4096;
// A real map has a few dozen entries; this bounds what a damaged count reads.
constexpr uint32_t kMaxMapEntries = 1024;
constexpr uint64_t kNameField = 16;
constexpr uint64_t kTypeField = 48;
constexpr uint64_t kTextFieldBytes = 32;

bool IsValidBlockSize(uint32_t size) {
    return size >= kMinBlockSize && size <= kMaxBlockSize && (size & (size - 1)) == 0;
}

// A zero-terminated text field of a map entry, at most its 32 bytes.
std::span<const uint8_t> TextField(ByteView entry, uint64_t offset) {
    auto field = entry.Sub(offset, kTextFieldBytes);
    return field.first(std::find(field.begin(), field.end(), 0) - field.begin());
}

bool IsHfsType(std::string_view type) { return type == "Apple_HFS" || type == "Apple_HFSX" || type == "Apple_HFS+"; }

// Number of map entries that may be read: the first entry's count, capped,
// and cut to the blocks that lie inside the disk (when its size is known).
uint32_t UsableEntryCount(uint32_t claimed, uint64_t mapStart, uint32_t blockSize, uint64_t diskBytes) {
    uint64_t count = std::min(claimed, kMaxMapEntries);
    if (diskBytes == 0) return static_cast<uint32_t>(count);
    if (mapStart >= diskBytes) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(count, (diskBytes - mapStart) / blockSize));
}

}  // namespace

HfsName HfsNameOf(std::span<const uint8_t> header) {
    ByteView b(header);
    if (b.Matches(0, "BD")) return {HfsVolumeName(header), b.Matches(124, "H+") ? 4u : 1u};
    if (b.Matches(0, "H+")) return {"only hfs+", 2};
    if (b.Matches(0, "HX")) return {"HFSX", 3};
    return {};
}

HfsName ReadHfsName(const platform::DeviceHandle& device, uint64_t startSector) {
    uint64_t sector = 0, offset = 0;
    if (__builtin_add_overflow(startSector, 2, &sector) || __builtin_mul_overflow(sector, kSectorSize, &offset)) {
        return {};
    }
    return HfsNameOf(device.ReadBytes(offset, 1024));
}

bool SetHfsVolume(std::span<const uint8_t> header, const std::string& diskPath, PartitionEntry& entry) {
    HfsName hfs = HfsNameOf(header);
    const char* fsName = hfs.flavor == 1 ? "HFS" : hfs.flavor == 2 ? "HFS+" : hfs.flavor == 4 ? "HFS+ in HFS" : nullptr;
    if (fsName == nullptr) return false;
    entry.kind = fs_kind::kHfsFamily;
    entry.hfsFlavor = hfs.flavor;
    entry.fsName = fsName;
    entry.label = hfs.label;
    entry.diskPath = diskPath;
    return true;
}

void ReadAppleMap(std::span<const uint8_t> sectorZero, DiskEntry& disk, const platform::DeviceHandle& device) {
    ByteView descriptor(sectorZero);
    uint32_t blockSize = descriptor.U16Be(2);
    if (!descriptor.Matches(0, "ER") || !IsValidBlockSize(blockSize)) return;
    disk.blockSize = blockSize;
    // The size the handle reported is the truth; the descriptor's own count
    // only stands in when the device could not tell.
    if (disk.sizeBytes == 0) disk.sizeBytes = uint64_t{descriptor.U32Be(4)} * blockSize;

    // Block 1 lies past the 2048 bytes already read once blocks exceed 1 KiB.
    auto firstBytes = device.ReadBytes(blockSize, blockSize);
    ByteView first(firstBytes);
    if (!first.Matches(0, "PM")) return;
    uint64_t mapStart = uint64_t{first.U32Be(8)} * blockSize;
    uint32_t count = UsableEntryCount(first.U32Be(4), mapStart, blockSize, disk.sizeBytes);
    disk.apmEntryCount = count;
    auto map = device.ReadBytes(mapStart, size_t{count} * blockSize);

    // Map positions count in map blocks; the model counts 512-byte sectors.
    const uint64_t sectorsPerBlock = blockSize / kSectorSize;
    int counter = 0;
    for (uint32_t i = 0; i < count; ++i) {
        ByteView entry(ByteView(map).Sub(uint64_t{i} * blockSize, blockSize));
        auto name = TextField(entry, kNameField);
        auto typeBytes = TextField(entry, kTypeField);
        std::string_view type(reinterpret_cast<const char*>(typeBytes.data()), typeBytes.size());
        if (name.empty() || !IsHfsType(type)) continue;
        PartitionEntry part;
        part.startSector = uint64_t{entry.U32Be(8)} * sectorsPerBlock;
        part.sectorCount = uint64_t{entry.U32Be(12)} * sectorsPerBlock;
        HfsName hfs = ReadHfsName(device, part.startSector);
        part.diskPath = disk.path;
        part.fsName = hfs.flavor == 2 || hfs.flavor == 4 ? "Apple_HFS+" : std::string(type);
        part.hfsFlavor = hfs.flavor;
        part.label = hfs.label;
        part.name = hfs.flavor != 0 ? "Partition" + std::to_string(counter) : PrintableAscii(name);
        part.kind = fs_kind::kHfsFamily;
        disk.partitions.push_back(std::move(part));
        ++counter;
    }
}

void ReadWholeDiskHfs(std::span<const uint8_t> header, DiskEntry& disk) {
    PartitionEntry entry;
    if (!SetHfsVolume(header, disk.path, entry)) return;
    entry.name = "Partition0";
    entry.sectorCount = disk.sizeBytes / kSectorSize;
    disk.partitions.push_back(std::move(entry));
}

}  // namespace velmora
