#include "scan/lost_partition_chains.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <vector>

#include "disk/boot_sectors.h"
#include "disk/byte_view.h"
#include "disk/volume_label.h"
#include "fs/ntfs/mft_record.h"

namespace velmora::lost {
namespace {

// 3 GiB: where a volume's MFT lies by default.
constexpr uint64_t kDefaultMftSectors = 0x600000;
constexpr uint64_t kBlockSectors = 128;

struct SectorRange {
    uint64_t begin = 0;
    uint64_t end = 0;  // past the last sector
};

std::optional<uint64_t> CheckedSum(uint64_t a, uint64_t b) {
    uint64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
    return sum;
}

// The sectors some window already took on. Windows of one chain overlap (a
// FAT32 backup boot sector names a window 6 sectors after its primary's), so
// each window searches only what no earlier one took.
class ClaimedSectors {
public:
    // The parts of range not yet claimed, in order; all of range is claimed.
    std::vector<SectorRange> Claim(SectorRange range) {
        std::vector<SectorRange> fresh;
        SectorRange merged = range;
        uint64_t cursor = range.begin;
        auto it = claimed_.upper_bound(range.begin);
        if (it != claimed_.begin() && std::prev(it)->second >= range.begin) --it;
        while (it != claimed_.end() && it->first <= range.end) {
            if (it->first > cursor) fresh.push_back({cursor, it->first});
            cursor = std::max(cursor, it->second);
            merged.begin = std::min(merged.begin, it->first);
            merged.end = std::max(merged.end, it->second);
            it = claimed_.erase(it);
        }
        if (cursor < range.end) fresh.push_back({cursor, range.end});
        claimed_[merged.begin] = merged.end;
        return fresh;
    }

private:
    std::map<uint64_t, uint64_t> claimed_;  // begin -> end, disjoint and apart
};

// What one sector of a window leads to: the window to search next, if any.
using ExamineSector = std::function<std::optional<SectorRange>(uint64_t sector, std::span<const uint8_t> bytes)>;

// Searches first and the windows its sectors lead to, depth first: the window
// a boot sector names is searched before the rest of the window it lies in,
// as one volume leads to the next. No sector is examined twice and at most
// kMaxWindows windows are opened, so a chain of hostile boot sectors ends.
void WalkWindows(const SearchDisk& disk, SectorRange first, const ExamineSector& examine) {
    struct Window {
        std::vector<SectorRange> parts;  // still to examine
        size_t at = 0;
    };
    ClaimedSectors claimed;
    uint64_t opened = 0;
    std::vector<Window> stack;
    auto open = [&](SectorRange range) {
        if (opened == kMaxWindows) return;
        auto fresh = claimed.Claim(range);
        if (fresh.empty()) return;
        ++opened;
        stack.push_back({std::move(fresh)});
    };
    open(first);

    // Windows are read in blocks, so that going back to a window after a
    // deeper one used the buffer costs one block, not a whole window again.
    std::vector<uint8_t> buffer(kBlockSectors * kSectorSize);
    SectorRange buffered;
    while (!stack.empty()) {
        Window& window = stack.back();
        if (window.at == window.parts.size()) {
            stack.pop_back();
            continue;
        }
        SectorRange& part = window.parts[window.at];
        uint64_t sector = part.begin++;
        if (sector < buffered.begin || sector >= buffered.end) {
            buffered = {sector, std::min(part.end, sector + kBlockSectors)};
            disk.Read(sector, std::span(buffer).first((buffered.end - sector) * kSectorSize));
        }
        if (part.begin == part.end) ++window.at;
        auto next = examine(sector, std::span(buffer).subspan((sector - buffered.begin) * kSectorSize, kSectorSize));
        if (next) open(*next);
    }
}

// The first FAT sector of a FAT16 volume starts with the media entry and the
// end-of-chain entry.
bool Fat16StartMatches(const SearchDisk& disk, uint64_t fatSector) {
    std::array<uint8_t, kSectorSize> sector{};
    disk.Read(fatSector, sector);
    return IsFat16TableStart(sector);
}

// The label is read with the geometry of boot, the boot sector the volume was
// found by.
void AppendUnlisted(SearchDisk& disk, uint64_t start, uint64_t sectorCount, FsKind kind, uint32_t origin,
                    std::span<const uint8_t> boot) {
    if (disk.IsListed(start, kind)) return;
    disk.Append(start, sectorCount, kind, 1, origin, ReadVolumeLabel(disk.device(), start, kind, boot));
}

// The first attribute of type $DATA when it is non-resident.
std::optional<std::span<const uint8_t>> NonResidentData(std::span<const uint8_t> record) {
    ByteView r(record);
    for (const MftAttribute& attribute : ListAttributes(record).attributes) {
        if (attribute.type != mft_attribute::kData) continue;
        ByteView a(r.Sub(attribute.offset, r.U32(attribute.offset + 4)));
        if (a.U8(8) != 1) return std::nullopt;
        return r.Sub(attribute.offset, a.size());
    }
    return std::nullopt;
}

// The end of the volume whose MFT a default-MFT probe from base finds
// (listed now or before), or nullopt.
std::optional<uint64_t> ProbeDefaultMft(SearchDisk& disk, uint64_t base) {
    for (uint64_t partitionStart : {uint64_t{63}, uint64_t{2048}}) {
        auto probe = CheckedSum(base, kDefaultMftSectors + partitionStart);
        auto found = probe ? disk.MftRecordAt(*probe) : std::nullopt;
        if (!found) continue;
        ByteView header(*found);
        uint32_t recordNumber = header.U32(44);
        uint32_t recordBytes = header.U32(28);
        // Records are whole sectors, so record 0 starts on one.
        if (recordBytes == 0 || recordBytes % kSectorSize != 0) continue;
        uint64_t recordSectors = recordBytes / kSectorSize;
        uint64_t back = uint64_t{recordNumber} * recordSectors;  // below 2^55
        if (back > *probe) continue;
        uint64_t record0Sector = *probe - back;
        auto record0 = recordNumber == 0 ? found : disk.MftRecordAt(record0Sector);
        if (!record0) continue;
        auto record6 = disk.MftRecordAt(record0Sector + 6 * recordSectors);
        if (!record6 || ByteView(*record6).U32(44) != 6) continue;

        auto mftData = NonResidentData(*record0);
        if (!mftData) continue;
        ByteView mftAttribute(*mftData);
        RunList runs;
        DecodeRunList(mftAttribute.Sub(mftAttribute.U16(32), mftAttribute.size()), runs);
        if (runs.empty() || runs.front().startCluster == 0) continue;
        // The MFT's first cluster lies 3 GiB in: that gives the cluster size.
        uint64_t sectorsPerCluster = kDefaultMftSectors / runs.front().startCluster;
        if (sectorsPerCluster == 0 || sectorsPerCluster > kMaxNtfsClusterSectors) continue;
        auto bitmapData = NonResidentData(*record6);
        if (!bitmapData || record0Sector < kDefaultMftSectors) continue;
        uint64_t bitmapBytes = ByteView(*bitmapData).U64(48);
        uint64_t sectorCount = 0;
        if (__builtin_mul_overflow(sectorsPerCluster * 8, bitmapBytes, &sectorCount)) continue;
        uint64_t start = record0Sector - kDefaultMftSectors;
        sectorCount = disk.ClampedCount(start, sectorCount);
        std::array<uint8_t, kSectorSize> boot{};
        disk.Read(start, boot);
        AppendUnlisted(disk, start, sectorCount, fs_kind::kNtfs, 1, boot);
        return start + sectorCount;
    }
    return std::nullopt;
}

}  // namespace

void ForwardBootChain(SearchDisk& disk) {
    // Only windows that end before the disk does.
    if (disk.sectors() <= kWindowSectors) return;
    auto windowAt = [&](std::optional<uint64_t> start) -> std::optional<SectorRange> {
        if (!start || *start >= disk.sectors() - kWindowSectors) return std::nullopt;
        return SectorRange{*start, *start + kWindowSectors};
    };
    WalkWindows(disk, {0, kWindowSectors}, [&](uint64_t s, std::span<const uint8_t> boot) -> std::optional<SectorRange> {
        if (!HasBootSignature(boot)) return std::nullopt;
        ByteView b(boot);
        // Whether or not the check passes, the next volume is looked for past
        // the size this one claims; no sector is examined twice.
        if (IsNtfsBootSector(boot) && NtfsTotalSectors(boot) != 0) {
            uint64_t total = NtfsTotalSectors(boot);
            auto mft = MftSector(boot, s);
            if (mft && disk.HasMftRecordAt(*mft)) AppendUnlisted(disk, s, total, fs_kind::kNtfs, 2, boot);
            auto end = CheckedSum(s, total);
            return windowAt(end ? CheckedSum(*end, 1) : std::nullopt);
        }
        // A FAT32 or exFAT boot sector may be the copy of one whose volume
        // starts a few sectors earlier.
        auto withCopy = [&](FsKind kind, uint64_t total) {
            BootVolumeStart found = disk.StartOf(s, boot, kind);
            if (found.fatInPlace) AppendUnlisted(disk, found.start, total, kind, 2, boot);
            return windowAt(CheckedSum(found.start, total));
        };
        if (IsFat32BootSector(boot) && Fat32TotalSectors(boot) != 0) {
            return withCopy(fs_kind::kFat32, Fat32TotalSectors(boot));
        }
        if (IsFat16BootSector(boot) && Fat16TotalSectors(boot) != 0) {
            uint64_t total = Fat16TotalSectors(boot);
            // Reserved sectors count the volume's own sectors.
            uint64_t fat = s + uint64_t{b.U16(14)} * (BootSectorBytes(boot) / kSectorSize);
            if (Fat16StartMatches(disk, fat)) AppendUnlisted(disk, s, total, fs_kind::kFat16, 2, boot);
            return windowAt(s + total);
        }
        if (IsExfatBootSector(boot) && ExfatTotalSectors(boot) != 0) {
            return withCopy(fs_kind::kExfat, ExfatTotalSectors(boot));
        }
        return std::nullopt;
    });
}

void BackwardNtfsChain(SearchDisk& disk) {
    // The window ending at end, clipped to the disk's start.
    auto windowBefore = [](uint64_t end) -> std::optional<SectorRange> {
        if (end == 0) return std::nullopt;
        return SectorRange{end > kWindowSectors ? end - kWindowSectors : 0, end};
    };
    auto first = windowBefore(disk.sectors());
    if (!first) return;
    WalkWindows(disk, *first, [&](uint64_t x, std::span<const uint8_t> backup) -> std::optional<SectorRange> {
        if (!IsNtfsBootSector(backup)) return std::nullopt;
        uint64_t total = NtfsTotalSectors(backup);
        if (total == 0 || total > x) return std::nullopt;
        uint64_t start = x - total;
        // A destroyed primary is read from its copy, the backup.
        std::array<uint8_t, kSectorSize> primary{};
        disk.Read(start, primary);
        auto boot = IsNtfsBootSector(primary) ? std::span<const uint8_t>(primary) : backup;
        auto mft = MftSector(boot, start);
        if (!mft || !disk.HasMftRecordAt(*mft)) return std::nullopt;
        AppendUnlisted(disk, start, total, fs_kind::kNtfs, 2, boot);
        return windowBefore(start);
    });
}

void DefaultMftProbe(SearchDisk& disk) {
    uint64_t base = 0;
    for (uint64_t step = 0; step < kMaxWindows; ++step) {
        auto end = ProbeDefaultMft(disk, base);
        if (!end || *end <= base) return;
        base = *end;
    }
}

}  // namespace velmora::lost
