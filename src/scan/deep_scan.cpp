#include "scan/deep_scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "disk/boot_sectors.h"
#include "disk/byte_view.h"
#include "disk/cached_windows.h"
#include "disk/page_buffer.h"
#include "disk/volume_label.h"
#include "fs/fat/format_scan.h"
#include "fs/ntfs/mft_record.h"
#include "scan/boot_copies.h"
#include "scan/carving.h"
#include "scan/found_spans.h"
#include "scan/listed_volumes.h"

namespace velmora {
namespace {

// Sectors examined per read, or per look at cached bytes in place (smaller
// mappings cost more to make than they save). Each takes one sector more, so
// that a two-sector record starting at the last examined sector is seen whole.
constexpr uint64_t kWindowSectors = 512;
constexpr uint64_t kCachedWindowSectors = 8192;
// A record met this close behind an MFT area's end still belongs to it.
constexpr int64_t kMftAreaGap = 30;
// FAT copies further apart than this are not two copies of one table.
constexpr int64_t kMaxFat32Sectors = 10240;
constexpr int64_t kMaxFat16Sectors = 400;
constexpr int64_t kFat16RootSectors = 32;
// Directories paired with each directory when rebuilding the cluster geometry.
constexpr int kPairedDirectories = 50;

bool IsClusterSize(int64_t sectors) { return sectors >= 1 && sectors <= 128 && (sectors & (sectors - 1)) == 0; }

bool MayBeMftRecord(ByteView sector) { return sector.Matches(0, "FILE") || sector.Matches(0, "FHLD"); }

// Whether any rule of Examine may match the sector. Nearly every sector of a
// disk matches none, and a few loads of its first and last 64 bytes tell most
// of those apart without asking each rule in turn.
bool MayMatchARule(const uint8_t* s) {
    const unsigned pair = s[0] | unsigned{s[1]} << 8;
    return pair == ('F' | 'I' << 8) || pair == ('F' | 'H' << 8) ||  // MFT records
           pair == (0xF8 | 0xFF << 8) ||                            // FATs
           pair == ('.' | ' ' << 8) ||                              // "." entries
           (s[510] == 0x55 && s[511] == 0xAA) ||                    // boot sectors
           MayStartKnownFile(s) ||
           // A directory sector's first two entries, like all its others.
           (s[0] != 0 && MayBeDirectoryEntry(s[11], s[12]) && MayBeDirectoryEntry(s[43], s[44]));
}

// The first of count sectors at data that may match, by mayMatch, a rule;
// count when none. The two lines of each sector the test reads are asked for
// well ahead: the test is short, and waiting on memory would take most of its
// time.
template <bool (*mayMatch)(const uint8_t*)>
uint64_t FirstCandidate(const uint8_t* data, uint64_t count) {
    constexpr uint64_t kAhead = 32;
    uint64_t i = 0;
    for (; i < count; ++i) {
        const uint8_t* s = data + i * kSectorSize;
        __builtin_prefetch(s + kAhead * kSectorSize);
        __builtin_prefetch(s + kAhead * kSectorSize + kSectorSize - 64);
        if (mayMatch(s)) break;
    }
    return i;
}

// The first and second copy of a FAT met so far, and the sectors between them.
struct FatTracking {
    std::optional<uint64_t> first;
    std::optional<uint64_t> second;
    int64_t size = 0;  // meaningful with second

    void Meet(uint64_t x, int64_t maxSize) {
        if (!first) {
            first = x;
            return;
        }
        second = x;
        size = static_cast<int64_t>(x - *first);
        if (size > maxSize || size <= 0) second.reset();
    }
};

// A copy of $MFT's first records: where record 0 lies and the clusters its
// record and $MFTMirr's name.
struct MftCopy {
    uint64_t mftCluster = 0;
    uint64_t mirrorCluster = 0;
    uint64_t clusterCount = 0;
    bool operator==(const MftCopy&) const = default;
};

class DeepScanner {
public:
    DeepScanner(DiskEntry& disk, const VolumeReader& reader, const platform::DeviceHandle* device,
                ProgressContext& progress, uint64_t first, uint64_t end)
        : disk_(disk),
          reader_(reader),
          device_(device),
          progress_(progress),
          first_(first),
          end_(end),
          diskSectors_(disk.sizeBytes / kSectorSize),
          volumes_(disk, progress),
          spans_(disk, progress, end) {
        if (!disk.FoundMftAreas.empty()) lastArea_ = *disk.FoundMftAreas.rbegin();
    }

    void Sweep();
    void PostProcess();

private:
    uint64_t Examine(uint64_t x, std::span<const uint8_t, 1024> sectors);
    // A sector inside a find's unchecked sectors: only files of the formats
    // that check themselves are looked for.
    uint64_t ExamineInsideFind(uint64_t x, std::span<const uint8_t, 1024> sectors);
    // Whether the file found at x is the payload of a chunk of the find's
    // file: the 8 bytes before it are a chunk header sizing it.
    bool InOwnChunk(uint64_t x, uint64_t length) const;
    void NtfsBootSector(uint64_t x, std::span<const uint8_t> boot);
    // Notes where the first FAT of the volume at start whose boot sector is boot lies.
    void NoteBootFat(uint64_t start, std::span<const uint8_t> boot);
    void Fat32BootSector(uint64_t x, std::span<const uint8_t> boot);
    void Fat16BootSector(uint64_t x, std::span<const uint8_t> boot);
    void ExfatBootSector(uint64_t x, std::span<const uint8_t> boot);
    // StartOfBootSector through the scan's reader.
    BootVolumeStart StartOf(uint64_t x, std::span<const uint8_t> boot, FsKind kind) const;
    uint64_t MftRecord(uint64_t x, std::span<uint8_t> record);
    std::optional<std::vector<uint8_t>> MftRecordFrom(uint64_t x, std::span<const uint8_t, 1024> sectors) const;
    void TableAndDirectoryChecks(uint64_t x, std::span<const uint8_t, 512> sector);
    void RebuildFat(uint64_t x, uint32_t cluster, bool fat32);
    void PairDirectories();
    void PairMftCopies();

    std::vector<uint8_t> Read(uint64_t sector, uint64_t bytes) const {
        return ReadVolumeSectors(reader_, sector, bytes);
    }
    // The record at sector, of the size it gives itself, fixed up, when it
    // is one.
    std::optional<std::vector<uint8_t>> ReadMftRecordAt(uint64_t sector) const {
        auto record = Read(sector, kMaxMftRecordBytes);
        uint32_t bytes = StoredMftRecordBytes(record);
        record.resize(bytes);
        if (!CheckMftRecord(record, bytes)) return std::nullopt;
        return record;
    }
    bool Has(uint64_t start, std::initializer_list<FsKind> kinds, std::initializer_list<uint32_t> origins) const;
    bool HasKind(uint64_t start, std::initializer_list<FsKind> kinds) const;
    // Sectors from start to the end of what is scanned; 0 when start lies beyond.
    uint64_t SizeFrom(uint64_t start) const { return start < end_ ? end_ - start : 0; }
    // A size read from a boot sector, kept inside the disk.
    uint64_t ClampedSize(uint64_t start, uint64_t size) const {
        return start < diskSectors_ ? std::min(size, diskSectors_ - start) : 0;
    }
    // A find, unless the scan's finds are used up. Its label is read with the
    // geometry of the boot sector it was found by (a backup when the primary
    // is gone); a volume rebuilt without one ({}) gets none.
    void Append(PartitionEntry entry, std::span<const uint8_t> bootSector);

    DiskEntry& disk_;
    const VolumeReader& reader_;
    const platform::DeviceHandle* device_;  // labels are read only through a direct handle
    ProgressContext& progress_;
    const uint64_t first_;
    const uint64_t end_;
    const uint64_t diskSectors_;
    ListedVolumes volumes_;

    FatTracking fat32_;
    FatTracking fat16_;
    // The first FAT of each FAT volume a boot sector showed: a FAT met there
    // belongs to that volume, however its sectors are sized.
    std::set<uint64_t> bootFats_;
    std::map<uint64_t, uint32_t> directoryClusters_;  // "." sector → its cluster
    std::map<uint64_t, MftCopy> copiesWithRecord5_;
    std::map<uint64_t, MftCopy> copiesWithoutRecord5_;
    std::optional<FoundMftArea> lastArea_;
    bool mftRecordMet_ = false;
    FoundSpans spans_;
};

bool DeepScanner::Has(uint64_t start, std::initializer_list<FsKind> kinds, std::initializer_list<uint32_t> origins) const {
    return volumes_.Any(start, [&](FsKind kind, uint32_t origin) {
        return std::find(kinds.begin(), kinds.end(), kind) != kinds.end() &&
               std::find(origins.begin(), origins.end(), origin) != origins.end();
    });
}

bool DeepScanner::HasKind(uint64_t start, std::initializer_list<FsKind> kinds) const {
    return Has(start, kinds, {0, 1, 2});
}

void DeepScanner::Append(PartitionEntry entry, std::span<const uint8_t> bootSector) {
    if (!volumes_.Admit()) return;
    entry.tableLevel = 1;
    if (!bootSector.empty() && device_) {
        entry.label = ReadVolumeLabel(*device_, entry.startSector, entry.kind, bootSector);
    }
    volumes_.Append(std::move(entry));
}

void DeepScanner::Sweep() {
    progress_.SetStatus(StatusId::kNone);
    progress_.SetRange((end_ - first_) / kDeepScanChunkSectors, 1);
    // Filled whole by every read: never zeroed beforehand.
    PageBuffer window = MakePageBuffer((kWindowSectors + 1) * kSectorSize);
    std::span<uint8_t> windowBytes(window.get(), (kWindowSectors + 1) * kSectorSize);
    // Cached bytes are looked at in place while there are; a sector the
    // rules are asked about is copied out, since they must not meet a fault.
    CachedWindows cachedWindows(reader_, kCachedWindowSectors);
    std::optional<CachedWindow> cached;
    bool mayLookInPlace = true;
    std::array<uint8_t, 2 * kSectorSize> candidate;
    const uint8_t* windowData = nullptr;
    uint64_t windowStart = 0, windowEnd = 0;  // the sectors examined from the window
    uint64_t chunkEnd = first_;
    uint64_t x = first_;
    for (; x < end_ && !progress_.StopRequested();) {
        x = spans_.Resume(x);
        if (x >= end_) break;
        if (x >= chunkEnd) {
            uint64_t n = (x - first_) / kDeepScanChunkSectors;
            progress_.SetStatus(StatusId::kSectorsScanned, n * kDeepScanChunkSectors);
            progress_.SetPosition(n);
            chunkEnd = first_ + (n + 1) * kDeepScanChunkSectors;
        }
        if (x < windowStart || x >= windowEnd) {
            if (mayLookInPlace) cached = cachedWindows.Take(x, std::move(cached));
            if (cached) {
                windowData = cached->bytes.Bytes().data();
                windowStart = cached->start;
                windowEnd = cached->start + cached->sectors;
            } else {
                reader_.ReadVolume(x * kSectorSize, windowBytes);
                windowData = window.get();
                windowStart = x;
                windowEnd = x + kWindowSectors;
            }
        }
        // Most sectors match no rule: they are passed over here, in one loop.
        const uint64_t stretchStart = x;
        const uint64_t stretchEnd = std::min({windowEnd, chunkEnd, end_, spans_.StretchLimit(x)});
        const uint8_t* at = windowData + (x - windowStart) * kSectorSize;
        const bool insideFind = spans_.InsideFind();
        auto passOver = [&] {
            uint64_t passed = insideFind ? FirstCandidate<MayStartKnownFile>(at, stretchEnd - stretchStart)
                                      : FirstCandidate<MayMatchARule>(at, stretchEnd - stretchStart);
            x = stretchStart + passed;
            at += passed * kSectorSize;
            if (cached && x < stretchEnd) std::memcpy(candidate.data(), at, candidate.size());
        };
        if (!cached) {
            passOver();
        } else if (!cached->bytes.Visit(passOver)) {
            // The cached bytes went: read them, here and from now on.
            x = stretchStart;
            mayLookInPlace = false;
            cached.reset();
            windowEnd = 0;
            continue;
        }
        if (x < stretchEnd) {
            std::span<const uint8_t, 1024> sectors(cached ? candidate.data() : at, 1024);
            x = insideFind ? ExamineInsideFind(x, sectors) : Examine(x, sectors);
        }
    }
    spans_.Settle();
    if (progress_.StopRequested() && x < end_) progress_.SetStoppedAt(x);
}

uint64_t DeepScanner::ExamineInsideFind(uint64_t x, std::span<const uint8_t, 1024> sectors) {
    std::optional<Carved> inner = FindFileAt(reader_, sectors, x, CarveFormats::kChecked);
    if (!inner || inner->length == 0 || inner->length > kMaxFoundBytes || InOwnChunk(x, inner->length)) return x + 1;
    spans_.EndFindAt(x);
    return spans_.Found(x, std::move(*inner)).value_or(x + 1);
}

bool DeepScanner::InOwnChunk(uint64_t x, uint64_t length) const {
    auto before = Read(x - 1, kSectorSize);
    if (before.size() < kSectorSize) return false;
    ByteView header = ByteView(before).Sub(kSectorSize - 8, 8);
    for (uint64_t i = 0; i < 4; ++i) {
        if (header.U8(i) < 0x20 || header.U8(i) > 0x7E) return false;
    }
    const uint64_t size = header.U32(4);
    return size >= length && x + size / kSectorSize <= spans_.FindEnd();
}

// The rules for one sector that MayMatchARule lets through, the first that
// matches deciding; returns the next sector to examine.
uint64_t DeepScanner::Examine(uint64_t x, std::span<const uint8_t, 1024> sectors) {
    std::span<const uint8_t, 512> sector = sectors.first<512>();
    ByteView view(sector);
    if (HasBootSignature(sector)) {
        if (IsNtfsBootSector(sector)) {
            NtfsBootSector(x, sector);
            return x + 1;
        }
        if (IsFat32BootSector(sector)) {
            Fat32BootSector(x, sector);
            return x + 1;
        }
        if (IsFat16BootSector(sector)) {
            Fat16BootSector(x, sector);
            return x + 1;
        }
        if (IsExfatBootSector(sector)) {
            ExfatBootSector(x, sector);
            return x + 1;
        }
    }
    uint64_t next = x + 1;
    if (MayBeMftRecord(view)) {
        if (auto record = MftRecordFrom(x, sectors)) {
            next = MftRecord(x, *record);
            TableAndDirectoryChecks(x, sector);
            return next;
        }
    }
    if (IsFat32TableStart(sector)) {
        // A second copy of a FAT32 table ends what FAT16 tracking there was.
        bool secondCopy = fat32_.first.has_value();
        fat32_.Meet(x, kMaxFat32Sectors);
        if (secondCopy) fat16_ = {};
        TableAndDirectoryChecks(x, sector);
        return next;
    }
    if (std::optional<Carved> file = FindFileAt(reader_, sectors, x)) {
        if (std::optional<uint64_t> after = spans_.Found(x, std::move(*file))) return *after;
    }
    TableAndDirectoryChecks(x, sector);
    return next;
}

void DeepScanner::NtfsBootSector(uint64_t x, std::span<const uint8_t> boot) {
    uint64_t total = NtfsTotalSectors(boot);
    std::optional<uint64_t> start;
    if (auto at = MftSector(boot, x); at && ReadMftRecordAt(*at)) {
        start = x;
    } else if (auto backupAt = total <= x ? MftSector(boot, x - total) : std::nullopt;
               backupAt && ReadMftRecordAt(*backupAt)) {
        start = x - total;  // the sector was the backup at the volume's end
    }
    if (!start || Has(*start, {fs_kind::kNtfs, fs_kind::kNtfsAlt}, {2})) return;
    PartitionEntry entry;
    entry.kind = fs_kind::kNtfs;
    entry.startSector = *start;
    entry.sectorCount = ClampedSize(*start, total);
    entry.origin = 2;
    Append(std::move(entry), boot);
}

BootVolumeStart DeepScanner::StartOf(uint64_t x, std::span<const uint8_t> boot, FsKind kind) const {
    return StartOfBootSector(x, boot, kind, [this](uint64_t sector, std::span<uint8_t> into) {
        auto bytes = Read(sector, into.size());
        std::fill(std::copy(bytes.begin(), bytes.end(), into.begin()), into.end(), uint8_t{0});
    });
}

void DeepScanner::NoteBootFat(uint64_t start, std::span<const uint8_t> boot) {
    bootFats_.insert(start + uint64_t{ByteView(boot).U16(14)} * (BootSectorBytes(boot) / kSectorSize));
}

void DeepScanner::Fat32BootSector(uint64_t x, std::span<const uint8_t> boot) {
    BootVolumeStart found = StartOf(x, boot, fs_kind::kFat32);
    if (!found.fatInPlace) return;
    uint64_t start = found.start;
    NoteBootFat(start, boot);
    // A volume already listed from its table or its own boot sector, or from
    // the backup 6 sectors further on.
    for (uint64_t known : {start, start + 6, start >= 6 ? start - 6 : start}) {
        if (Has(known, {fs_kind::kFat32, fs_kind::kFat32Lba}, {0, 2})) return;
    }
    PartitionEntry entry;
    entry.kind = fs_kind::kFat32;
    entry.startSector = start;
    entry.sectorCount = ClampedSize(start, Fat32TotalSectors(boot));
    entry.origin = 2;
    Append(std::move(entry), boot);
}

void DeepScanner::Fat16BootSector(uint64_t x, std::span<const uint8_t> boot) {
    NoteBootFat(x, boot);
    if (Has(x, {fs_kind::kFat16}, {2})) return;
    PartitionEntry entry;
    entry.kind = fs_kind::kFat16;
    entry.startSector = x;
    entry.sectorCount = ClampedSize(x, Fat16TotalSectors(boot));
    entry.origin = 2;
    Append(std::move(entry), boot);
}

void DeepScanner::ExfatBootSector(uint64_t x, std::span<const uint8_t> boot) {
    BootVolumeStart found = StartOf(x, boot, fs_kind::kExfat);
    if (!found.fatInPlace || Has(found.start, {fs_kind::kExfat}, {0, 2})) return;
    PartitionEntry entry;
    entry.kind = fs_kind::kExfat;
    entry.startSector = found.start;
    entry.sectorCount = ClampedSize(found.start, ExfatTotalSectors(boot));
    entry.origin = 2;
    Append(std::move(entry), boot);
}

// The record starting at x, of the size it gives itself, fixed up: a record
// of up to two sectors from the sectors examined, a longer one read.
std::optional<std::vector<uint8_t>> DeepScanner::MftRecordFrom(uint64_t x, std::span<const uint8_t, 1024> sectors) const {
    uint32_t bytes = StoredMftRecordBytes(sectors);
    if (bytes > sectors.size()) return ReadMftRecordAt(x);
    std::vector<uint8_t> record(sectors.begin(), sectors.begin() + bytes);
    if (!CheckMftRecord(record, bytes)) return std::nullopt;
    return record;
}

uint64_t DeepScanner::MftRecord(uint64_t x, std::span<uint8_t> record) {
    mftRecordMet_ = true;
    const uint64_t recordSectors = record.size() / kSectorSize;
    // An area runs up to the end of its last record, so that the tree build
    // reads that record too.
    uint64_t count = lastArea_ && x >= lastArea_->startSector ? x + recordSectors - lastArea_->startSector : 0;
    int64_t gap = lastArea_ ? static_cast<int64_t>(x - lastArea_->startSector) - int64_t{lastArea_->count} : 0;
    if (count != 0 && count <= UINT32_MAX && gap < kMftAreaGap) {
        disk_.FoundMftAreas.erase(*lastArea_);
        lastArea_->count = std::max(lastArea_->count, static_cast<uint32_t>(count));
    } else {
        lastArea_ = FoundMftArea{x, static_cast<uint32_t>(recordSectors)};
    }
    disk_.FoundMftAreas.insert(*lastArea_);

    if (ByteView(record).U32(44) != 0) return x + 1;
    auto mft = SummarizeMftRecord(record);
    if (!mft || mft->name != "$MFT") return x + 1;
    auto mirrorRecord = ReadMftRecordAt(x + recordSectors);
    auto mirror = mirrorRecord ? SummarizeMftRecord(*mirrorRecord) : std::nullopt;
    if (!mirror || mirror->name != "$MFTMirr") return x + 1;
    bool record5 = ReadMftRecordAt(x + 5 * recordSectors).has_value();
    MftCopy copy{mft->firstCluster, mirror->firstCluster, mft->clusterCount};
    (record5 ? copiesWithRecord5_ : copiesWithoutRecord5_).insert_or_assign(x, copy);
    // Records 1 to 5 were taken here.
    return std::min(x + 6 * recordSectors, end_);
}

void DeepScanner::TableAndDirectoryChecks(uint64_t x, std::span<const uint8_t, 512> sector) {
    ByteView view(sector);
    if (IsFat16TableStart(sector)) {
        bool secondCopy = fat16_.first.has_value();
        fat16_.Meet(x, kMaxFat16Sectors);
        if (secondCopy && !fat16_.second) fat16_ = {};
        if (secondCopy) fat32_ = {};
        return;
    }
    if (!view.Matches(0, ". ")) {
        if (view.U8(0) != 0 && IsFatDirectorySector(sector)) disk_.FoundDirectorySectors.insert(x);
        return;
    }
    if (view.U16(32) != 0x2E2E || view.U32(28) != 0 || view.U32(60) != 0) return;
    disk_.FoundDirectorySectors.insert(x);
    uint32_t cluster = uint32_t{view.U16(20)} << 16 | view.U16(26);
    directoryClusters_.emplace(x, cluster);
    if (view.Matches(0, ".   ") && view.Matches(32, "..  ")) RebuildFat(x, cluster, true);
    RebuildFat(x, cluster, false);
}

// A FAT volume without its boot sector, from its two FAT copies and a
// directory's "." sector: cluster c lies at first FAT + 2 × FAT size + root
// folder sectors (FAT16 only) + (c − 2) × s. The volume is taken to start 2
// (FAT32) or 6 (FAT16) sectors before its first FAT.
void DeepScanner::RebuildFat(uint64_t x, uint32_t cluster, bool fat32) {
    FatTracking& fat = fat32 ? fat32_ : fat16_;
    const int64_t before = fat32 ? 2 : 6;
    const int64_t rootSectors = fat32 ? 0 : kFat16RootSectors;
    if (!fat.second || *fat.first < static_cast<uint64_t>(before)) return;
    int64_t size = fat.size;
    int64_t first = static_cast<int64_t>(*fat.first);
    if (x <= *fat.second + static_cast<uint64_t>(size + rootSectors) + 1) return;
    if (bootFats_.contains(*fat.first)) {
        fat = {};
        return;
    }
    PartitionEntry entry;
    entry.kind = fat32 ? fs_kind::kFat32 : fs_kind::kFat16;
    entry.origin = 1;
    entry.startSector = static_cast<uint64_t>(first - before);
    entry.sectorCount = SizeFrom(entry.startSector);
    if (cluster > 2) {
        int64_t perCluster = (static_cast<int64_t>(x) - 2 * size - first - rootSectors) / (int64_t{cluster} - 2);
        int64_t base = static_cast<int64_t>(x) - perCluster * int64_t{cluster};
        if (!IsClusterSize(perCluster) || base < 0) return;
        entry.sectorsPerCluster = static_cast<uint32_t>(perCluster);
        entry.clusterBase = static_cast<uint64_t>(base);
        entry.fatSectors = static_cast<uint32_t>(size);
    }
    fat = {};
    bool known = fat32 ? HasKind(entry.startSector, {fs_kind::kFat32, fs_kind::kFat32Lba})
                       : HasKind(entry.startSector, {fs_kind::kFat16Chs, fs_kind::kFat16, fs_kind::kFat16Lba});
    if (entry.sectorCount != 0 && !known) Append(std::move(entry), {});
}

// Two directories' "." sectors and clusters give the cluster size and the
// sector of cluster 0 when both lie on one volume.
void DeepScanner::PairDirectories() {
    for (auto t = directoryClusters_.begin(); t != directoryClusters_.end(); ++t) {
        auto u = std::next(t);
        for (int paired = 0; u != directoryClusters_.end() && paired < kPairedDirectories; ++u, ++paired) {
            if (u->second == t->second) continue;
            int64_t clusters = int64_t{u->second} - int64_t{t->second};
            int64_t sectors = static_cast<int64_t>(u->first - t->first);
            if (clusters <= 0) continue;
            int64_t perCluster = sectors / clusters;
            if (!IsClusterSize(perCluster)) continue;
            int64_t base = static_cast<int64_t>(t->first) - perCluster * int64_t{t->second};
            if (base < 0 || base != static_cast<int64_t>(u->first) - perCluster * int64_t{u->second}) continue;
            uint64_t start = static_cast<uint64_t>(base);
            if (start > diskSectors_ || start >= end_) continue;
            PartitionEntry entry;
            entry.origin = 1;
            entry.startSector = start;
            entry.sectorCount = end_ - start;
            entry.sectorsPerCluster = static_cast<uint32_t>(perCluster);
            entry.clusterBase = start;
            uint64_t clusterCount = entry.sectorCount / entry.sectorsPerCluster;
            if (t->second < 65536 && u->second < 65536 &&
                !HasKind(start, {fs_kind::kFat16Chs, fs_kind::kFat16, fs_kind::kFat16Lba})) {
                PartitionEntry fat16 = entry;
                fat16.kind = fs_kind::kFat16;
                fat16.fatSectors = static_cast<uint32_t>(std::min<uint64_t>(clusterCount * 2 / kSectorSize, UINT32_MAX));
                Append(std::move(fat16), {});
            }
            if (!HasKind(start, {fs_kind::kFat32, fs_kind::kFat32Lba})) {
                entry.kind = fs_kind::kFat32;
                entry.fatSectors = static_cast<uint32_t>(std::min<uint64_t>(clusterCount * 4 / kSectorSize, UINT32_MAX));
                Append(std::move(entry), {});
            }
        }
    }
}

// A copy of $MFT whose record 5 is valid and one whose is not, naming the same
// clusters, are the MFT and its mirror: their distance gives the cluster size
// and the volume's start.
void DeepScanner::PairMftCopies() {
    for (const auto& [mftSector, copy] : copiesWithRecord5_) {
        for (const auto& [mirrorSector, other] : copiesWithoutRecord5_) {
            if (!(other == copy) || copy.mirrorCluster == copy.mftCluster) continue;
            if (copy.mftCluster > INT64_MAX / kMaxNtfsClusterSectors ||
                copy.mirrorCluster > INT64_MAX / kMaxNtfsClusterSectors)
                continue;
            int64_t clusters = static_cast<int64_t>(copy.mirrorCluster) - static_cast<int64_t>(copy.mftCluster);
            int64_t sectors = static_cast<int64_t>(mirrorSector) - static_cast<int64_t>(mftSector);
            int64_t perCluster = sectors / clusters;
            if (sectors % clusters != 0 || perCluster < 1 || !IsNtfsClusterSize(static_cast<uint64_t>(perCluster)))
                continue;
            int64_t start = static_cast<int64_t>(mftSector) - perCluster * static_cast<int64_t>(copy.mftCluster);
            if (start < 0 || static_cast<uint64_t>(start) >= end_) continue;
            PartitionEntry entry;
            entry.kind = fs_kind::kNtfs;
            entry.origin = 1;
            entry.startSector = static_cast<uint64_t>(start);
            entry.sectorCount = end_ - entry.startSector;
            entry.sectorsPerCluster = static_cast<uint32_t>(perCluster);
            entry.mftStartSector = mftSector;
            Append(std::move(entry), {});
        }
    }
}

void DeepScanner::PostProcess() {
    PairDirectories();
    PairMftCopies();
    if (mftRecordMet_) {
        // The NTFS engine builds this one's tree from the found MFT areas.
        // It is the only way to them, so it is listed past the cap too.
        PartitionEntry entry;
        entry.kind = fs_kind::kNtfs;
        entry.origin = 1;
        entry.startSector = first_;
        entry.sectorCount = end_ - first_;
        entry.tableLevel = 1;
        entry.sectorsPerCluster = 8;
        volumes_.Append(std::move(entry));
    }
}

}  // namespace

int DeepScan(DiskEntry& disk, ProgressContext& progress, uint64_t firstSector, uint64_t count,
             const PartitionEntry* partition, const DeviceOpener& open) {
    bool direct = !partition || partition->source.sourceKind == source_kind::kDirect;
    SharedDevice device;
    std::optional<VolumeReader> reader;
    if (direct) {
        device = open(disk.path, nullptr);
        if (!device) return 0;
        reader.emplace(device);
    } else {
        reader = OpenVolume(disk, partition, nullptr, open);
        if (!reader) return 0;
    }
    DeepScan(disk, *reader, device.get(), progress, firstSector, count, partition);
    return 1;
}

void DeepScan(DiskEntry& disk, const VolumeReader& reader, const platform::DeviceHandle* device,
              ProgressContext& progress, uint64_t firstSector, uint64_t count, const PartitionEntry* partition) {
    BadRangeWatch badRanges(progress);
    disk.foundFilesName = "Extra Found Files";
    disk.foundFilesCount = 0;
    uint64_t end;
    if (__builtin_add_overflow(firstSector, count, &end)) end = UINT64_MAX;
    end = std::max(firstSector, std::min(end, ReadableSectors(disk, partition)));

    DeepScanner scanner(disk, reader, device, progress, firstSector, end);
    scanner.Sweep();
    scanner.PostProcess();
}

}  // namespace velmora
