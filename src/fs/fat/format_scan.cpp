/*
 * Sweeps a range of sectors and records the numbers of those that look like FAT directory sectors.
 * One overload opens a reader and hands it to the other, which clamps the range, reads it piece by
 * piece and puts each sector through the directory test. That test looks at single entries and at
 * the state carried between them, since a long name spans several entries ahead of its short one.
 * Hits are added to the disk's set, which is not emptied first.
 */
#include "fs/fat/format_scan.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "disk/boot_sectors.h"
#include "disk/byte_view.h"

namespace velmora {
namespace {

constexpr size_t kEntrySize = 32;
constexpr uint8_t kDeletedMark = 0xE5;
constexpr uint8_t kLongNameAttribute = 0x0F;
constexpr uint8_t kVolumeLabelAttribute = 0x08;
constexpr uint16_t kLatestTime = 49022;   // 23:59:60
constexpr uint16_t kLatestDate = 51615;   // 31 Dec 2080
constexpr uint16_t kEarliestDate = 10273;  // 1 Jan 2000

// Sectors per read. A chunk is read in pieces small enough to stay in the
// cache while they are tested: one 10 MiB buffer per chunk would send every
// byte through main memory twice more and roughly halve the throughput.
constexpr uint64_t kReadSectors = 128;

// Rotates the 8-bit sum right by one before adding each of the 11 name bytes, wrapping at 256.
// Long-name entries carry this value at offset 13.
uint8_t ShortNameChecksum(ByteView entry) {
    uint8_t sum = 0;
    for (unsigned i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + entry.U8(i));
    return sum;
}

bool AllZero(std::span<const uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

bool PlausibleShortEntry(ByteView entry) {
    if (entry.U8(0) == 0) return AllZero(entry.Sub(0, kEntrySize));
    auto name = entry.Sub(0, 11);
    if (std::find(name.begin(), name.end(), uint8_t{0}) != name.end()) return false;
    // Data clusters start at 2, so an entry that claims bytes while pointing at cluster 0 or 1 is
    // implausible.
    if (entry.U16(20) == 0 && entry.U16(26) <= 1 && entry.U32(28) != 0) return false;
    if (entry.U16(14) > kLatestTime || entry.U16(22) > kLatestTime) return false;
    // Packed dates hold the year in the high bits, then month and day, so plain number comparison
    // orders them: 1 Jan 2000 is 20 * 512 + 1 * 32 + 1 = 10273.
    for (uint64_t dateOffset : {16, 24}) {
        uint16_t date = entry.U16(dateOffset);
        if (date > kLatestDate || date < kEarliestDate) return false;
    }
    return entry.U16(18) >= entry.U16(16);
}

bool IsDotPair(ByteView sector) {
    return sector.U16(32) == 0x2E2E && sector.U32(28) == 0 && sector.U32(60) == 0;
}

}  // namespace

bool IsFatDirectorySector(std::span<const uint8_t, 512> bytes) {
    ByteView sector(bytes);
    if (sector.Matches(0, ". ")) return IsDotPair(sector);
    // All-zero entries pass the tests below, so without this line every blank sector would count
    // as a directory.
    if (sector.U8(0) == 0) return false;

    bool runOpen = false;  // a live long-name entry came since the last short entry
    uint8_t runSequence = 0;  // its sequence number
    uint8_t runChecksum = 0;
    bool labelSeen = false;
    for (size_t offset = 0; offset < bytes.size(); offset += kEntrySize) {
        ByteView entry(sector.Sub(offset, kEntrySize));
        uint8_t first = entry.U8(0);
        uint8_t attribute = entry.U8(11);
        uint8_t reserved = entry.U8(12);
        if (!MayBeDirectoryEntry(attribute, reserved)) return false;
        if (attribute == kVolumeLabelAttribute && reserved == 0) {
            if (labelSeen) return false;
            labelSeen = true;
            continue;
        }
        bool deleted = first == kDeletedMark;
        if (attribute == kLongNameAttribute) {
            if (entry.U16(26) != 0) return false;
            if (deleted) continue;
            // Masks off the 0x40 flag of a name's last part, which is stored first: 0x43, 0x02,
            // 0x01 give 3, 2, 1. A run may open at any number because the sector may begin in the
            // middle of a name.
            uint8_t sequence = first & 0x1F;
            if (runOpen && sequence + 1 != runSequence) return false;
            runOpen = true;
            runSequence = sequence;
            runChecksum = entry.U8(13);
            continue;
        }
        // A short entry must follow part 1 directly; a run still open at the end of the sector is
        // accepted, as its short entry may lie in the next one.
        if (runOpen && runSequence != 1) return false;
        if (deleted && entry.U16(20) != 0) return false;
        // Deletion overwrites the first name byte, so the checksum can only be compared for a live
        // entry.
        if (!deleted && runOpen && ShortNameChecksum(entry) != runChecksum) return false;
        runOpen = false;
        if (!PlausibleShortEntry(entry)) return false;
    }
    return true;
}

bool ScanFormattedFat(DiskEntry& disk, const PartitionEntry* partition, ProgressContext& progress,
                      uint64_t firstSector, uint64_t sectorCount, const DeviceOpener& open) {
    auto reader = OpenVolume(disk, partition, nullptr, open);
    if (!reader) return false;
    ScanFormattedFat(disk, partition, *reader, progress, firstSector, sectorCount);
    return true;
}

void ScanFormattedFat(DiskEntry& disk, const PartitionEntry* partition, const VolumeReader& reader,
                      ProgressContext& progress, uint64_t firstSector, uint64_t sectorCount) {
    BadRangeWatch badRanges(progress);
    disk.foundFilesName = "Extra Found Files";
    disk.foundFilesCount = 0;

    uint64_t end;
    if (__builtin_add_overflow(firstSector, sectorCount, &end)) end = UINT64_MAX;
    // Keeps end from falling below firstSector, so the subtraction below cannot wrap when the
    // range starts past the readable sectors.
    end = std::max(firstSector, std::min(end, ReadableSectors(disk, partition)));
    // 50000 sectors give lastChunk 2, with 9040 sectors in chunk 2; 40960 also give 2, but that
    // chunk is empty and only reports the final position.
    const uint64_t lastChunk = (end - firstSector) / kFormatScanChunkSectors;
    progress.SetRange(lastChunk, 1);

    // One buffer for the whole scan; every sector of the range is read once.
    std::vector<uint8_t> buffer(kReadSectors * kSectorSize);
    for (uint64_t chunk = 0;; ++chunk) {
        const uint64_t chunkFirst = firstSector + chunk * kFormatScanChunkSectors;
        progress.SetStatus(StatusId::kSectorsScanned, chunk * kFormatScanChunkSectors);
        progress.SetPosition(chunk);
        const uint64_t sectors = chunkFirst < end ? std::min(kFormatScanChunkSectors, end - chunkFirst) : 0;
        for (uint64_t done = 0; done < sectors;) {
            const uint64_t count = std::min(kReadSectors, sectors - done);
            const auto piece = std::span(buffer).first(count * kSectorSize);
            if (!progress.StopRequested()) reader.ReadVolume((chunkFirst + done) * kSectorSize, piece);
            // The stop is seen between sectors: a sector read but not yet tested is not tested.
            for (uint64_t i = 0; i < count; ++i) {
                if (progress.StopRequested()) {
                    progress.SetStoppedAt(chunkFirst + done + i);
                    return;
                }
                std::span<const uint8_t, 512> sector(piece.data() + i * kSectorSize, kSectorSize);
                if (IsFatDirectorySector(sector)) disk.FoundDirectorySectors.insert(chunkFirst + done + i);
            }
            done += count;
        }
        if (chunk + 1 > lastChunk) break;
    }
}

}  // namespace velmora
