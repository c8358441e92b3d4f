#include "scan/lost_partition_sweeps.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "disk/boot_sectors.h"
#include "disk/byte_view.h"
#include "disk/page_buffer.h"
#include "disk/volume_label.h"

namespace velmora::lost {
namespace {

constexpr uint64_t kChunkSectors = 20480;  // 10 MiB
// A chunk is read in pieces that stay in the cache while they are tested.
constexpr uint64_t kPieceSectors = 512;
// Where the second probe of a cylinder lies: one classic track after its start.
constexpr uint64_t kSecondProbeOffset = 63;
constexpr uint64_t kModernStart = 2048;

// A volume a sweep found, its count clamped to the disk.
struct Candidate {
    uint64_t start = 0;
    uint64_t sectorCount = 0;
    FsKind kind = fs_kind::kNone;
    uint8_t tableLevel = 1;
    std::string label;
};

// A boot sector claiming no sectors on the disk is no volume. The label is
// read with the geometry of boot, the sector the volume was found by (a
// backup when the primary is gone).
std::optional<Candidate> MakeCandidate(const SearchDisk& disk, uint64_t start, uint64_t sectorCount, FsKind kind,
                                       uint8_t tableLevel, std::span<const uint8_t> boot) {
    sectorCount = disk.ClampedCount(start, sectorCount);
    if (sectorCount == 0) return std::nullopt;
    return Candidate{start, sectorCount, kind, tableLevel, ReadVolumeLabel(disk.device(), start, kind, boot)};
}

// Where a sweep met a candidate, as its status names it.
struct Place {
    uint64_t cylinder = 0;
    uint64_t head = 0;
};

void Show(ProgressContext& progress, const Candidate& c, Place place) {
    progress.SetStatus(StatusId::kVolumeCandidate,
                       StatusArgs{c.sectorCount, c.kind, c.label, place.cylinder, place.head, c.tableLevel});
}

// Unless a volume of its family is listed at its start.
bool ListNew(SearchDisk& disk, const Candidate& c) {
    if (disk.IsListed(c.start, c.kind)) return false;
    return disk.Append(c.start, c.sectorCount, c.kind, c.tableLevel, 2, c.label);
}

// Shown, then listed when new.
void Offer(SearchDisk& disk, ProgressContext& progress, const std::optional<Candidate>& c,
           Place place) {
    if (!c) return;
    Show(progress, *c, place);
    ListNew(disk, *c);
}

struct Probe {
    uint64_t sector = 0;
    uint64_t cylinder = 0;
    unsigned head = 0;
};

// An NTFS backup boot sector at at, in the last sector of the volume before a
// probed one (back 512-byte sectors before it, the size of the backup's own
// sectors): the volume it ends, listed and shown when new.
void ListVolumeBefore(SearchDisk& disk, ProgressContext& progress, std::span<const uint8_t> backup, uint64_t at,
                      uint64_t back, uint8_t tableLevel, Place place) {
    if (!IsNtfsBootSector(backup) || BootSectorBytes(backup) != back * kSectorSize) return;
    uint64_t total = NtfsTotalSectors(backup);
    if (total == 0 || at <= total) return;
    uint64_t start = at - total;
    auto mft = MftSector(backup, start);
    if (!mft || !disk.HasMftRecordAt(*mft)) return;
    auto volume = MakeCandidate(disk, start, total, fs_kind::kNtfs, tableLevel, backup);
    if (volume && ListNew(disk, *volume)) Show(progress, *volume, place);
}

// The FAT32 or exFAT volume a boot sector at x belongs to, x itself or the
// volume whose copy it is.
struct BootFind {
    uint64_t start = 0;
    uint64_t sectorCount = 0;
    FsKind kind = fs_kind::kNone;
};

std::optional<BootFind> FatFamilyVolume(const SearchDisk& disk, uint64_t x, std::span<const uint8_t> boot) {
    FsKind kind = IsFat32BootSector(boot) ? fs_kind::kFat32 : IsExfatBootSector(boot) ? fs_kind::kExfat : fs_kind::kNone;
    if (kind == fs_kind::kNone) return std::nullopt;
    uint64_t sectorCount = kind == fs_kind::kFat32 ? Fat32TotalSectors(boot) : ExfatTotalSectors(boot);
    return BootFind{disk.StartOf(x, boot, kind).start, sectorCount, kind};
}

void QuickProbe(SearchDisk& disk, ProgressContext& progress, const Probe& probe) {
    bool firstCylinder = probe.cylinder == 0;
    uint64_t x = probe.sector;
    // x and the copies up to 12 of the volume's sectors after it (96 in
    // 512-byte sectors when they are of 4096 bytes), and on later cylinders
    // the sector of 512 or 4096 bytes before it for an NTFS backup: one read,
    // where a seek costs far more than the bytes.
    constexpr uint64_t kMaxFactor = kMaxSectorSize / kSectorSize;
    uint64_t from = firstCylinder ? x : x - kMaxFactor;
    std::array<uint8_t, (2 * kMaxFactor + kExfatBackupBootRegion * kMaxFactor) * kSectorSize> bytes{};
    if (!disk.Read(from, bytes) || x >= disk.sectors()) return;
    auto sectorAt = [&](uint64_t s) { return std::span<const uint8_t>(bytes).subspan((s - from) * kSectorSize, kSectorSize); };

    auto boot = sectorAt(x);
    std::optional<BootFind> find;
    if (IsNtfsBootSector(boot)) {
        auto mft = MftSector(boot, x);
        if (!mft || !disk.HasMftRecordAt(*mft)) return;
        find = BootFind{x, NtfsTotalSectors(boot), fs_kind::kNtfs};
    } else if (IsFat16BootSector(boot)) {
        find = BootFind{x, Fat16TotalSectors(boot), fs_kind::kFat16};
    } else if (!(find = FatFamilyVolume(disk, x, boot))) {
        // A volume at x whose boot sector is gone, known by its copy.
        for (uint64_t copy : {kFat32BackupBootSector, kExfatBackupBootRegion, kFat32BackupBootSector * kMaxFactor,
                              kExfatBackupBootRegion * kMaxFactor}) {
            auto copied = FatFamilyVolume(disk, x + copy, sectorAt(x + copy));
            if (copied && copied->start == x) {
                boot = sectorAt(x + copy);
                find = copied;
                break;
            }
        }
        if (!find) return;
    }
    uint8_t tableLevel = firstCylinder ? 1 : static_cast<uint8_t>(probe.head + 1);
    Place place{probe.cylinder, probe.head};
    auto candidate = MakeCandidate(disk, find->start, find->sectorCount, find->kind, tableLevel, boot);
    if (!candidate) return;
    Show(progress, *candidate, place);
    if (!firstCylinder) {
        for (uint64_t back : {uint64_t{1}, kMaxFactor})
            ListVolumeBefore(disk, progress, sectorAt(x - back), x - back, back, tableLevel, place);
    }
    ListNew(disk, *candidate);
}

void PreciseExamine(SearchDisk& disk, ProgressContext& progress, uint64_t x, std::span<const uint8_t> boot) {
    const Place place{};  // the precise sweep shows every candidate at cylinder 0, head 0
    if (IsNtfsBootSector(boot)) {
        uint64_t total = NtfsTotalSectors(boot);
        std::optional<uint64_t> start;
        auto mft = MftSector(boot, x);
        if (mft && disk.HasMftRecordAt(*mft)) {
            start = x;
        } else if (total <= x) {
            // A backup boot sector, at the volume's last sector.
            auto backupMft = MftSector(boot, x - total);
            if (backupMft && disk.HasMftRecordAt(*backupMft)) start = x - total;
        }
        if (start) Offer(disk, progress, MakeCandidate(disk, *start, total, fs_kind::kNtfs, 1, boot), place);
    } else if (IsFat16BootSector(boot)) {
        Offer(disk, progress, MakeCandidate(disk, x, Fat16TotalSectors(boot), fs_kind::kFat16, 1, boot), place);
    } else if (auto find = FatFamilyVolume(disk, x, boot)) {
        Offer(disk, progress, MakeCandidate(disk, find->start, find->sectorCount, find->kind, 1, boot), place);
    }
}

}  // namespace

void QuickCylinderScan(SearchDisk& disk, const CylinderGeometry& geometry, ProgressContext& progress) {
    progress.SetRange(geometry.cylinders, 1);
    auto step = [&](std::initializer_list<Probe> probes) {
        progress.Step();
        if (progress.StopRequested()) {
            progress.SetStoppedAt(probes.begin()->sector);
            return false;
        }
        for (const Probe& probe : probes) QuickProbe(disk, progress, probe);
        return true;
    };
    uint64_t cylinderSectors = geometry.heads * geometry.sectorsPerTrack;
    for (uint64_t c = 0; c < geometry.cylinders; ++c) {
        bool more = true;
        if (c == 0) {
            // Cylinder 0 also probes sector 2048, in a step of its own.
            more = step({{0, 0, 0}, {kSecondProbeOffset, 0, 1}}) && step({{kModernStart, 0, 1}});
        } else {
            uint64_t x = c * cylinderSectors;  // below the disk's sector count
            more = step({{x, c, 0}, {x + kSecondProbeOffset, c, 1}});
        }
        if (!more) return;
    }
}

bool PreciseSectorScan(SearchDisk& disk, ProgressContext& progress) {
    uint64_t chunks = disk.sectors() / kChunkSectors;
    progress.SetRange(chunks, 1);
    PageBuffer buffer = MakePageBuffer(kPieceSectors * kSectorSize);
    const std::span<uint8_t> piece(buffer.get(), kPieceSectors * kSectorSize);
    for (uint64_t n = 0; n < chunks; ++n) {
        progress.SetPosition(n);
        if (progress.StopRequested()) {
            progress.SetStoppedAt(n * kChunkSectors);
            return false;
        }
        for (uint64_t first = n * kChunkSectors; first < (n + 1) * kChunkSectors; first += kPieceSectors) {
            disk.Read(first, piece);
            for (uint64_t i = 0; i < kPieceSectors; ++i) {
                const uint8_t* sector = piece.data() + i * kSectorSize;
                // Every boot sector carries the signature: most sectors cost this one test.
                if (sector[510] != 0x55 || sector[511] != 0xAA) continue;
                PreciseExamine(disk, progress, first + i, std::span<const uint8_t>(sector, kSectorSize));
            }
        }
    }
    return true;
}

}  // namespace velmora::lost
