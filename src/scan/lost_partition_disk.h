// What the phases of the lost-partition search share: the disk being searched
// with its reads clamped to the device, the fields of a found boot sector, the
// duplicate check and the making of new entries.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "disk/disk_model.h"
#include "disk/progress_context.h"
#include "platform/device_handle.h"
#include "scan/boot_copies.h"
#include "scan/listed_volumes.h"

namespace velmora::lost {

// 2 MiB: the window of each boot-sector chain step.
inline constexpr uint64_t kWindowSectors = 4096;
// A chain through hostile boot sectors ends here at the latest.
inline constexpr uint64_t kMaxWindows = 4096;

class SearchDisk {
public:
    // Volumes appended are reported to progress as found.
    SearchDisk(DiskEntry& disk, const platform::DeviceHandle& device, ProgressContext& progress);

    DiskEntry& disk() const { return disk_; }
    const platform::DeviceHandle& device() const { return device_; }
    // The disk's size in whole sectors, never more than the device holds.
    uint64_t sectors() const { return sectors_; }

    // Reads whole sectors from first on; whatever lies past the disk's end is
    // zero. False when the read starts at or past the end.
    bool Read(uint64_t first, std::span<uint8_t> buffer) const;
    // The record at sector, of the size it gives itself, fixed up, when it
    // lies on the disk and passes CheckMftRecord.
    std::optional<std::vector<uint8_t>> MftRecordAt(uint64_t sector) const;
    bool HasMftRecordAt(uint64_t sector) const { return MftRecordAt(sector).has_value(); }
    // StartOfBootSector on this disk.
    BootVolumeStart StartOf(uint64_t x, std::span<const uint8_t> boot, FsKind kind) const;

    // An entry with this start and a kind of the same family is listed.
    bool IsListed(uint64_t start, FsKind kind) const;
    // sectorCount limited to what the disk holds from start on; 0 when start
    // lies past the end.
    uint64_t ClampedCount(uint64_t start, uint64_t sectorCount) const;
    // Appends a found volume named "Partition<entry count>" with its label;
    // the count is clamped to the disk. False (nothing appended) when start
    // lies past the disk's end or the search's finds are used up.
    bool Append(uint64_t start, uint64_t sectorCount, FsKind kind, uint8_t tableLevel, uint32_t origin,
                std::string label);

private:
    DiskEntry& disk_;
    const platform::DeviceHandle& device_;
    uint64_t sectors_;
    ListedVolumes volumes_;
};

}  // namespace velmora::lost
