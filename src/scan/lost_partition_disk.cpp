/*
 * Bounds access to one disk by a sector count fixed at construction, and adds found volumes to its
 * list. Record lookups and boot-copy checks fetch their bytes through Read, so they see zeros past
 * the end. Append does not look for duplicates itself; callers ask IsListed first.
 */
#include "scan/lost_partition_disk.h"

#include <algorithm>

#include "disk/boot_sectors.h"
#include "disk/byte_view.h"

namespace velmora::lost {
namespace {

// Keeps every byte position inside 64 bits.
constexpr uint64_t kLastAddressableSector = UINT64_MAX / kSectorSize;

// A kind outside these four families matches nothing, not even itself.
bool SameFamily(FsKind a, FsKind b) {
    return (IsNtfsKind(a) && IsNtfsKind(b)) || (IsFat32Kind(a) && IsFat32Kind(b)) ||
           (IsFat16Kind(a) && IsFat16Kind(b)) || (a == fs_kind::kExfat && b == fs_kind::kExfat);
}

}  // namespace

SearchDisk::SearchDisk(DiskEntry& disk, const platform::DeviceHandle& device, ProgressContext& progress)
    : disk_(disk), device_(device), volumes_(disk, progress) {
    // Without a size from the device, the recorded one stands alone; the division below drops a
    // partial last sector.
    uint64_t bytes = std::min(disk.sizeBytes, device.Size().value_or(disk.sizeBytes));
    sectors_ = std::min(bytes / kSectorSize, kLastAddressableSector);
}

bool SearchDisk::Read(uint64_t first, std::span<uint8_t> buffer) const {
    if (first >= sectors_) {
        std::fill(buffer.begin(), buffer.end(), uint8_t{0});
        return false;
    }
    // The product cannot overflow, as sectors_ is capped at kLastAddressableSector. Two sectors
    // read from the disk's last one give 512 device bytes, then 512 zeros.
    uint64_t onDisk = std::min<uint64_t>(buffer.size(), (sectors_ - first) * kSectorSize);
    device_.ReadAt(first * kSectorSize, buffer.first(onDisk));
    std::fill(buffer.begin() + static_cast<ptrdiff_t>(onDisk), buffer.end(), uint8_t{0});
    return true;
}

std::optional<std::vector<uint8_t>> SearchDisk::MftRecordAt(uint64_t sector) const {
    if (sector >= sectors_) return std::nullopt;
    std::vector<uint8_t> header(kSectorSize);
    Read(sector, header);
    uint32_t bytes = StoredMftRecordBytes(header);
    // The subtraction cannot wrap, since sector was checked above. A 1024-byte record at the last
    // sector is refused: 1 sector left, 2 needed.
    if (bytes == 0 || sectors_ - sector < bytes / kSectorSize) return std::nullopt;
    std::vector<uint8_t> record(bytes);
    Read(sector, record);
    if (!CheckMftRecord(record, bytes)) return std::nullopt;
    return record;
}

BootVolumeStart SearchDisk::StartOf(uint64_t x, std::span<const uint8_t> boot, FsKind kind) const {
    return StartOfBootSector(x, boot, kind, [this](uint64_t sector, std::span<uint8_t> into) { Read(sector, into); });
}

bool SearchDisk::IsListed(uint64_t start, FsKind kind) const {
    return volumes_.Any(start, [&](FsKind listed, uint32_t) { return SameFamily(listed, kind); });
}

uint64_t SearchDisk::ClampedCount(uint64_t start, uint64_t sectorCount) const {
    return start >= sectors_ ? 0 : std::min(sectorCount, sectors_ - start);
}

bool SearchDisk::Append(uint64_t start, uint64_t sectorCount, FsKind kind, uint8_t tableLevel, uint32_t origin,
                        std::string label) {
    // The range test comes first, so a start past the end never reaches Admit.
    if (start >= sectors_ || !volumes_.Admit()) return false;
    PartitionEntry entry;
    entry.label = std::move(label);
    entry.startSector = start;
    entry.sectorCount = ClampedCount(start, sectorCount);
    entry.kind = kind;
    entry.tableLevel = tableLevel;
    entry.origin = origin;
    volumes_.Append(std::move(entry));
    return true;
}

}  // namespace velmora::lost
