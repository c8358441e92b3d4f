#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disk/boot_sectors.h"
#include "disk/dynamic_disk.h"
#include "platform/text_encoding.h"
#include "platform/text_file.h"
#include "scan/scan_result_file.h"
#include "scan/scan_result_lines.h"

namespace velmora {
namespace {

using namespace scan_lines;

// Lines of a record, checked by the caller with Has before it takes them.
class LineReader {
public:
    // Lines end at "\r\n" or "\n"; a last line without an end counts too.
    explicit LineReader(std::string_view text) {
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            size_t next = end == std::string_view::npos ? text.size() : end + 1;
            std::string_view line = text.substr(pos, (end == std::string_view::npos ? text.size() : end) - pos);
            if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
            lines_.push_back(line);
            pos = next;
        }
    }
    bool Has(size_t count) const { return lines_.size() - next_ >= count; }
    size_t Remaining() const { return lines_.size() - next_; }
    std::string_view Peek() const { return lines_[next_]; }
    std::string_view Take() { return lines_[next_++]; }

private:
    std::vector<std::string_view> lines_;
    size_t next_ = 0;
};

struct Decimal {
    bool negative = false;
    uint64_t magnitude = 0;  // modulo 2^64
    bool exceeds64 = false;
};

// A whole line of decimal digits with an optional sign.
std::optional<Decimal> ParseDecimal(std::string_view text) {
    Decimal d;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        d.negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        if (d.magnitude > (UINT64_MAX - digit) / 10) d.exceeds64 = true;
        d.magnitude = d.magnitude * 10 + digit;
    }
    return d;
}

// A record's integer: 0 when it is not a number; a narrower field keeps the
// low bits of the value (two's complement for a negative one).
template <typename T>
T Field(std::string_view text) {
    auto d = ParseDecimal(text);
    if (!d) return 0;
    return static_cast<T>(d->negative ? 0 - d->magnitude : d->magnitude);
}

template <typename T>
T Field(LineReader& in) {
    return Field<T>(in.Take());
}

// The text up to the next comma; rest keeps what follows it (nothing without one).
std::string_view NextPiece(std::string_view& rest) {
    size_t comma = rest.find(',');
    std::string_view piece = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    return piece;
}

// Number of elements that follow, each linesPerElement lines; nothing when
// the line is not a number or the file cannot hold that many. A negative
// count is no element.
std::optional<uint64_t> ReadCount(LineReader& in, size_t linesPerElement) {
    if (!in.Has(1)) return std::nullopt;
    auto d = ParseDecimal(in.Take());
    if (!d) return std::nullopt;
    if (d->negative) return 0;
    if (d->exceeds64 || d->magnitude > in.Remaining() / linesPerElement) return std::nullopt;
    return d->magnitude;
}

bool ReadFoundItems(LineReader& in, DiskEntry& loaded) {
    auto directories = ReadCount(in, 1);
    if (!directories) return false;
    for (uint64_t i = 0; i < *directories; ++i) loaded.FoundDirectorySectors.insert(Field<uint64_t>(in));

    auto areas = ReadCount(in, 1);
    if (!areas) return false;
    for (uint64_t i = 0; i < *areas; ++i) {
        std::string_view rest = in.Take();
        FoundMftArea area;
        area.startSector = Field<uint64_t>(NextPiece(rest));
        area.count = Field<uint32_t>(rest);
        loaded.FoundMftAreas.insert(area);
    }

    auto files = ReadCount(in, 1);
    if (!files) return false;
    for (uint64_t i = 0; i < *files; ++i) {
        std::string_view rest = in.Take();
        uint64_t start = Field<uint64_t>(NextPiece(rest));
        FoundFile file;
        file.size = Field<uint32_t>(NextPiece(rest));
        file.name = rest;  // the rest of the line: a carved name may hold commas
        loaded.FoundFileSectors.emplace(start, std::move(file));
    }
    return true;
}

constexpr size_t kDiskFieldLines = 11;

void ReadDiskFields(LineReader& in, DiskEntry& loaded) {
    loaded.apmEntryCount = Field<uint32_t>(in);
    loaded.entryKind = Field<uint32_t>(in);
    loaded.memberDiskId = in.Take();
    loaded.groupId = in.Take();
    loaded.peStart = Field<uint64_t>(in);
    loaded.devSize = Field<uint64_t>(in);
    loaded.reserved2 = Field<uint64_t>(in);
    loaded.peCount = Field<uint32_t>(in);
    loaded.reserved1 = Field<uint32_t>(in);
    loaded.extentSize = Field<uint32_t>(in);
    loaded.reserved3 = Field<uint32_t>(in);
}

bool IsMarker(std::string_view line) {
    return line == kPartitionMarker || line == kLogicalVolumeMarker || line == kSegmentMarker ||
           line == kFoundPiecesMarker;
}

// The pieces of one found file, or nothing when they do not start at its
// start, hold an empty or overflowing run, or fall short of its size.
std::vector<FoundPiece> CheckedPieces(uint64_t start, const FoundFile& file, std::string_view rest) {
    std::vector<FoundPiece> pieces;
    uint64_t sectors = 0;
    while (!rest.empty()) {
        if (pieces.size() == kMaxFoundPieces) return {};
        auto at = ParseDecimal(NextPiece(rest));
        auto count = ParseDecimal(NextPiece(rest));
        if (!at || !count || at->negative || count->negative || at->exceeds64 || count->exceeds64 ||
            count->magnitude == 0 || __builtin_add_overflow(sectors, count->magnitude, &sectors))
            return {};
        pieces.push_back({at->magnitude, count->magnitude});
    }
    if (pieces.empty() || pieces.front().startSector != start || sectors < (uint64_t{file.size} + 511) / 512) return {};
    return pieces;
}

// Lines naming no found file of the file are skipped.
void ReadFoundPieces(LineReader& in, DiskEntry& loaded) {
    auto count = ReadCount(in, 1);
    for (uint64_t i = 0; count && i < *count; ++i) {
        std::string_view rest = in.Take();
        auto it = loaded.FoundFileSectors.find(Field<uint64_t>(NextPiece(rest)));
        if (it == loaded.FoundFileSectors.end()) continue;
        it->second.possiblyFragmented = NextPiece(rest) == "1";
        it->second.pieces = CheckedPieces(it->first, it->second, rest);
    }
}

constexpr size_t kPartitionLines = 17;
constexpr size_t kMemberLines = 5;
// Member keys are 8-bit.
constexpr size_t kMaxMembers = 256;

// Values the readers of the partition cannot work with are replaced by the
// record's defaults: positions and clusters count 512-byte sectors whatever
// the volume's own sectors (512 to 4096 bytes), clusters a power of two (up to
// 2 MiB on NTFS, 512 KiB elsewhere: 128 FAT sectors of 4096 bytes).
void ReplaceInvalidGeometry(PartitionEntry& p) {
    const PartitionEntry defaults;
    const uint32_t bps = p.bytesPerSector;
    if (bps < 512 || bps > kMaxSectorSize || (bps & (bps - 1)) != 0) p.bytesPerSector = defaults.bytesPerSector;
    uint32_t spc = p.sectorsPerCluster;
    bool usable = IsNtfsKind(p.kind) ? IsNtfsClusterSize(spc) : spc != 0 && spc <= 1024 && (spc & (spc - 1)) == 0;
    if (!usable) p.sectorsPerCluster = defaults.sectorsPerCluster;
    if (p.source.sourceKind > 3) p.source.sourceKind = defaults.source.sourceKind;
    if (p.source.stripeSectors == 0) p.source.stripeSectors = defaults.source.stripeSectors;
}

VolumeMember ReadMember(LineReader& in) {
    VolumeMember member;
    member.memberIndex = Field<uint8_t>(in);
    std::string_view id = in.Take();
    for (uint8_t& byte : member.memberDiskId) byte = Field<uint8_t>(NextPiece(id));
    in.Take();  // the device path where the file was saved; found again from the identifier
    member.startSector = Field<uint64_t>(in);
    member.sectorCount = Field<uint64_t>(in);
    return member;
}

// After its marker line.
std::optional<PartitionEntry> ReadPartition(LineReader& in) {
    if (!in.Has(kPartitionLines)) return std::nullopt;
    PartitionEntry p;
    p.diskPath = in.Take();
    p.fsName = in.Take();
    p.hfsFlavor = Field<uint32_t>(in);
    p.label = in.Take();
    p.driveLetter = in.Take();
    p.name = in.Take();
    p.extVersion = in.Take();
    p.sectorCount = Field<uint64_t>(in);
    p.startSector = Field<uint64_t>(in);
    p.tableLevel = Field<uint8_t>(in);
    p.sectorsPerCluster = Field<uint32_t>(in);
    p.clusterBase = Field<uint64_t>(in);
    p.kind = Field<FsKind>(in);
    p.bytesPerSector = Field<uint32_t>(in);
    p.origin = Field<uint32_t>(in);
    p.source.sourceKind = Field<uint8_t>(in);
    p.source.stripeSectors = Field<uint16_t>(in);
    ReplaceInvalidGeometry(p);

    size_t members = 0;
    while (in.Has(1) && !IsMarker(in.Peek())) {
        if (!in.Has(kMemberLines) || members == kMaxMembers) return std::nullopt;
        VolumeMember member = ReadMember(in);
        p.source.members.emplace(member.memberIndex, std::move(member));
        ++members;
    }
    return p;
}

constexpr size_t kLogicalVolumeLines = 8;
constexpr size_t kSegmentLines = 6;

void ReadLogicalVolume(LineReader& in, LvmLogicalVolume& lv) {
    lv.lvName = in.Take();
    lv.lvFlag = Field<uint8_t>(in);
    lv.lvText1 = in.Take();
    lv.lvText2 = in.Take();
    lv.lvText3 = in.Take();
    lv.lvSectors = Field<uint64_t>(in);
    lv.segmentCount = Field<uint32_t>(in);
    lv.lvText4 = in.Take();
}

void ReadSegment(LineReader& in, LvmSegment& segment) {
    segment.startExtent = Field<uint32_t>(in);
    segment.extentCount = Field<uint32_t>(in);
    segment.segText = in.Take();
    segment.stripeCount = Field<uint32_t>(in);
    segment.pvId = in.Take();
    segment.pvStartExtent = Field<uint64_t>(in);
}

// Partitions, logical volumes and their segments after the disk's fields;
// lines outside any record are skipped. A segment belongs to the logical
// volume before it.
bool ReadRecords(LineReader& in, DiskEntry& loaded) {
    while (in.Has(1)) {
        std::string_view line = in.Take();
        if (line == kPartitionMarker) {
            auto partition = ReadPartition(in);
            if (!partition) return false;
            loaded.partitions.push_back(std::move(*partition));
        } else if (line == kLogicalVolumeMarker) {
            if (!in.Has(kLogicalVolumeLines)) return false;
            ReadLogicalVolume(in, loaded.logicalVolumes.emplace_back());
        } else if (line == kFoundPiecesMarker) {
            ReadFoundPieces(in, loaded);
        } else if (line == kSegmentMarker && !loaded.logicalVolumes.empty()) {
            if (!in.Has(kSegmentLines)) return false;
            ReadSegment(in, loaded.logicalVolumes.back().segments.emplace_back());
        }
    }
    return true;
}

// A disk key read from a file, for a message: at most kMaxShownKey bytes,
// cut before a UTF-8 sequence that would not fit.
std::string ShownKey(std::string_view key) {
    constexpr size_t kMaxShownKey = 200;
    if (key.size() <= kMaxShownKey) return std::string(key);
    size_t end = kMaxShownKey;
    while (end > 0 && (static_cast<unsigned char>(key[end]) & 0xC0) == 0x80) --end;
    return std::string(key.substr(0, end)) + "...";
}

}  // namespace

ScanOpenOutcome OpenScanResult(DiskEntry& disk, const DiskList& disks, const std::string& path,
                               std::string* fileDiskKey) {
    auto bytes = platform::ReadWholeFile(path, kMaxFileBytes);
    if (!bytes) return ScanOpenOutcome::kCannotOpen;
    return LoadScanResult(disk, disks, std::move(*bytes), fileDiskKey);
}

ScanOpenOutcome LoadScanResult(DiskEntry& disk, const DiskList& disks, std::string bytes,
                               std::string* fileDiskKey) {
    // A text editor the file went through may have put a UTF-8 byte-order
    // mark before the key.
    constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
    if (bytes.starts_with(kUtf8ByteOrderMark)) bytes.erase(0, kUtf8ByteOrderMark.size());
    std::span<const uint8_t> raw(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // Files saved by the older system are in its ANSI code page.
    std::string text = platform::IsValidUtf8(raw) ? std::move(bytes) : platform::GbkToUtf8(raw);

    LineReader in(text);
    if (!in.Has(1)) return ScanOpenOutcome::kMalformed;
    // The whole file is read before its key is held against the disk's: any
    // bytes have a first line, and only a scan result names another disk.
    std::string_view key = in.Take();
    DiskEntry loaded;
    if (!ReadFoundItems(in, loaded) || !in.Has(kDiskFieldLines)) return ScanOpenOutcome::kMalformed;
    ReadDiskFields(in, loaded);
    if (!ReadRecords(in, loaded)) return ScanOpenOutcome::kMalformed;
    if (key != OneLine(DiskKey(disk))) {
        if (fileDiskKey) *fileDiskKey = ShownKey(key);
        return ScanOpenOutcome::kOtherDisk;
    }
    for (const DiskEntry& drive : disks) AssignMemberDevicePaths(loaded, drive);

    ReplacePartitions(disk, std::move(loaded.partitions));
    disk.logicalVolumes = std::move(loaded.logicalVolumes);
    disk.FoundDirectorySectors.merge(loaded.FoundDirectorySectors);
    disk.FoundMftAreas.merge(loaded.FoundMftAreas);
    disk.FoundFileSectors.merge(loaded.FoundFileSectors);
    disk.foundFilesName = "Extra Found Files";
    disk.foundFilesCount = 0;
    disk.apmEntryCount = loaded.apmEntryCount;
    disk.entryKind = loaded.entryKind;
    disk.memberDiskId = std::move(loaded.memberDiskId);
    disk.groupId = std::move(loaded.groupId);
    disk.peStart = loaded.peStart;
    disk.devSize = loaded.devSize;
    disk.reserved2 = loaded.reserved2;
    disk.peCount = loaded.peCount;
    disk.reserved1 = loaded.reserved1;
    disk.extentSize = loaded.extentSize;
    disk.reserved3 = loaded.reserved3;
    return ScanOpenOutcome::kLoaded;
}

}  // namespace velmora
