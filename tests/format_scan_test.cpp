/*
 * Checks the recognition of FAT directory sectors and the scan that collects them, in three
 * stages. Hand-built 512-byte sectors, mostly altered in one place, go straight to
 * IsFatDirectorySector. A dot pair from the same builders then serves as the marker planted in
 * memory disks, where a logging byte source and a recording progress sink show what
 * ScanFormattedFat read, reported and found. Last, real FAT16 and FAT32 images are filled,
 * formatted again and scanned; the expected sectors must be worked out from the image before the
 * second format, since that removes the old folders from the file system.
 */
#include "fs/fat/format_scan.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string_view>

#include <gtest/gtest.h>

#include "support/cli_runner.h"

namespace velmora {
namespace {

// Sectors for one progress position. The cases of 20479 and 20480 sectors below expect ranges of 0
// and 1, which ties the tests to a chunk of 20480.
constexpr uint64_t kChunk = kFormatScanChunkSectors;

// ---------------------------------------------------------------------------
// The sector test on hand-built sectors.

using Sector = std::array<uint8_t, 512>;

// Packs the day into bits 0-4, the month into bits 5-8 and the years since 1980 into bits 9-15. 1
// Jan 2010 becomes 30 << 9 | 1 << 5 | 1 = 0x3C21. Nothing is range-checked, so a day above 31
// would spill into the month.
constexpr uint16_t FatDate(int year, int month, int day) {
    return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}
// The hour starts at bit 11, above six bits of minutes and five bits of two-second units.
constexpr uint16_t kNoon = 12 << 11;

// Stores the low byte first whatever the byte order of the host, as FAT does on disk.
void Put16(Sector& s, size_t at, uint16_t v) {
    s[at] = static_cast<uint8_t>(v);
    s[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Sector& s, size_t at, uint32_t v) {
    Put16(s, at, static_cast<uint16_t>(v));
    Put16(s, at + 2, static_cast<uint16_t>(v >> 16));
}

// A live short entry in slot: created, modified and accessed on date at noon.
void PutShort(Sector& s, int slot, std::string_view name, uint8_t attribute, uint16_t date,
              uint32_t cluster = 5, uint32_t size = 100) {
    // Sixteen slots of 32 bytes fill the sector, so slot must be 0 to 15. Bytes 12 and 13 of the
    // entry are not written here and keep what the sector held.
    size_t at = static_cast<size_t>(slot) * 32;
    // Blanks all 11 name bytes before copying, since FAT pads short names with spaces: MYDISK is
    // followed by five of them. Longer names are cut at 11.
    std::memset(s.data() + at, ' ', 11);
    std::memcpy(s.data() + at, name.data(), std::min<size_t>(name.size(), 11));
    s[at + 11] = attribute;
    Put16(s, at + 14, kNoon);
    Put16(s, at + 16, date);
    Put16(s, at + 18, date);
    // The cluster number is stored in two halves, the high word at 20 and the low word at 26, on
    // either side of the modification time and date.
    Put16(s, at + 20, static_cast<uint16_t>(cluster >> 16));
    Put16(s, at + 22, kNoon);
    Put16(s, at + 24, date);
    Put16(s, at + 26, static_cast<uint16_t>(cluster));
    Put32(s, at + 28, size);
}

void PutLongName(Sector& s, int slot, uint8_t sequenceByte, uint8_t checksum) {
    size_t at = static_cast<size_t>(slot) * 32;
    s[at] = sequenceByte;
    // The 13 UTF-16 units of a long-name entry lie in three groups around the attribute, checksum
    // and cluster fields. Only their low bytes are set, so the sector must be zero beforehand for
    // the units to read as 'a' and for the cluster word at 26 to be 0.
    for (size_t unit : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) s[at + unit] = 'a';
    s[at + 11] = 0x0F;
    s[at + 13] = checksum;
}

// Rotate right, then add: the long-name checksum over the 11 name bytes.
uint8_t NameChecksum(const Sector& s, int slot) {
    uint8_t sum = 0;
    // The shift left runs in int and leaves bits above the eighth, which the cast drops after the
    // addition. With sum 0x81 the rotated part is 0x40C0, of which 0xC0 counts.
    for (int i = 0; i < 11; ++i) sum = static_cast<uint8_t>((sum >> 1 | sum << 7) + s[slot * 32 + i]);
    return sum;
}

// The first two entries of a folder: '.' with the folder's own cluster 9, '..' with 0, which in
// FAT stands for the root as parent. The other 14 slots stay zero.
Sector DotPair() {
    Sector s{};
    PutShort(s, 0, ".", 0x10, FatDate(2010, 1, 1), 9, 0);
    PutShort(s, 1, "..", 0x10, FatDate(2010, 1, 1), 0, 0);
    return s;
}

// 16 files dated from 1 Jan 2000 to 31 Dec 2080.
Sector SixteenFiles() {
    Sector s{};
    for (int i = 0; i < 16; ++i) {
        std::string name = "FILE" + std::to_string(1000 + i) + "TXT";
        // Slots 1 to 14 step by five years, from 2005 to 2070, and the two ends hold the limits of
        // the accepted dates. The edits below rely on this: slot 9 is dated 2045, so an access in
        // 2001 comes before its creation.
        uint16_t date = i == 0 ? FatDate(2000, 1, 1) : i == 15 ? FatDate(2080, 12, 31) : FatDate(2000 + 5 * i, 6, 15);
        PutShort(s, i, name, 0x20, date, static_cast<uint32_t>(3 + i));
    }
    return s;
}

// Long-name entries 3, 2, 1 in slots 0-2 before the short entry in slot 3.
Sector LongNameRun(int checksumOffset = 0) {
    Sector s{};
    // The short entry has to be written first because the checksum is computed from its name bytes
    // in slot 3.
    PutShort(s, 3, "LONGNA~1TXT", 0x20, FatDate(2015, 3, 3));
    auto sum = static_cast<uint8_t>(NameChecksum(s, 3) + checksumOffset);
    // 0x43 is sequence number 3 with the flag 0x40, which marks the last part of the name. Since
    // that part is stored first, the numbers count down to 1 beside the short entry.
    PutLongName(s, 0, 0x43, sum);
    PutLongName(s, 1, 0x02, sum);
    PutLongName(s, 2, 0x01, sum);
    return s;
}

struct SectorCase {
    const char* what;
    std::function<Sector()> build;
    bool passes;
};

// Takes the sector by value, so an edit changes its own copy and the built sector can be returned
// changed in one expression.
Sector Edit(Sector s, const std::function<void(Sector&)>& change) {
    change(s);
    return s;
}

// Offsets in the edits read as slot * 32 + field: 7 * 32 + 16 is the creation date of slot 7, and
// 60 is the size of '..' in slot 1. The time 0xBF7F is 23:59 with 31 two-second units, which makes
// 62 seconds.
const std::vector<SectorCase> kSectorCases = {
    {"dot pair with zero sizes", DotPair, true},
    {"dot pair, size of . not zero", [] { return Edit(DotPair(), [](Sector& s) { Put32(s, 28, 1); }); }, false},
    {"dot pair, size of .. not zero", [] { return Edit(DotPair(), [](Sector& s) { Put32(s, 60, 1); }); }, false},
    {"'. ' without '..' after it", [] { return Edit(DotPair(), [](Sector& s) { s[33] = ' '; }); }, false},
    {"16 short entries dated 2000 to 2080", SixteenFiles, true},
    {"one entry created 31 Dec 1999",
     [] { return Edit(SixteenFiles(), [](Sector& s) { Put16(s, 7 * 32 + 16, FatDate(1999, 12, 31)); }); }, false},
    {"one entry modified 1 Jan 2081",
     [] { return Edit(SixteenFiles(), [](Sector& s) { Put16(s, 4 * 32 + 24, FatDate(2081, 1, 1)); }); }, false},
    {"modification time above 23:59:60",
     [] { return Edit(SixteenFiles(), [](Sector& s) { Put16(s, 2 * 32 + 22, 0xBF7F); }); }, false},
    {"accessed before it was created",
     [] { return Edit(SixteenFiles(), [](Sector& s) { Put16(s, 9 * 32 + 18, FatDate(2001, 1, 1)); }); }, false},
    {"a zero byte inside a name", [] { return Edit(SixteenFiles(), [](Sector& s) { s[5 * 32 + 6] = 0; }); }, false},
    {"a size with no cluster",
     [] { return Edit(SixteenFiles(), [](Sector& s) { Put16(s, 3 * 32 + 26, 1); }); }, false},
    {"no cluster and no size", [] { return Edit(SixteenFiles(), [](Sector& s) {
         // An empty file owns no cluster, so 0 is valid together with size 0. The case before it
         // keeps the size of 100 and must fail.
         Put16(s, 3 * 32 + 26, 0);
         Put32(s, 3 * 32 + 28, 0);
     }); }, true},
    {"first entry zero", [] { return Edit(SixteenFiles(), [](Sector& s) { std::memset(s.data(), 0, 32); }); }, false},
    {"entries, then zero entries", [] {
         // Clears slots 5 to 15. Zero entries may end the list, whereas a zero entry in slot 0, as
         // in the case before, rejects the sector.
         return Edit(SixteenFiles(), [](Sector& s) { std::memset(s.data() + 5 * 32, 0, 11 * 32); });
     }, true},
    {"a zero entry that is not all zero", [] {
         return Edit(SixteenFiles(), [](Sector& s) {
             std::memset(s.data() + 5 * 32, 0, 11 * 32);
             // Slots 5 to 8 are fully zero and only the last byte of slot 9 is set, so a check
             // that stopped at the first zero entry would miss it.
             s[9 * 32 + 31] = 1;
         });
     }, false},
    {"long-name run 3, 2, 1 with its checksum", [] { return LongNameRun(); }, true},
    {"long-name run with a wrong checksum", [] { return LongNameRun(1); }, false},
    {"long-name run skipping a number", [] { return Edit(LongNameRun(), [](Sector& s) { s[32] = 0x01; }); }, false},
    {"long-name run not closed at its short entry",
     [] { return Edit(LongNameRun(), [](Sector& s) { std::memset(s.data() + 2 * 32, 0xE5, 1); }); }, false},
    {"long-name entry with a cluster word",
     [] { return Edit(LongNameRun(), [](Sector& s) { Put16(s, 32 + 26, 2); }); }, false},
    {"deleted long-name entries before a live short entry", [] {
         return Edit(LongNameRun(1), [](Sector& s) {
             // 0xE5 as first byte marks a deleted entry and overwrites the sequence number. The
             // run was built with a wrong checksum, which must no longer matter once its entries
             // are deleted.
             for (int slot = 0; slot < 3; ++slot) s[slot * 32] = 0xE5;
         });
     }, true},
    {"deleted entry with a high cluster word", [] {
         return Edit(SixteenFiles(), [](Sector& s) {
             s[6 * 32] = 0xE5;
             Put16(s, 6 * 32 + 20, 1);
         });
     }, false},
    {"deleted entry without a high cluster word",
     [] { return Edit(SixteenFiles(), [](Sector& s) { s[6 * 32] = 0xE5; }); }, true},
    {"one volume label", [] {
         // The label has date, cluster and size 0, and the sector must still pass. A second label
         // in slot 8 is what makes the next case fail.
         return Edit(SixteenFiles(), [](Sector& s) { PutShort(s, 0, "MYDISK", 0x08, 0, 0, 0); });
     }, true},
    {"two volume labels", [] {
         return Edit(SixteenFiles(), [](Sector& s) {
             PutShort(s, 0, "MYDISK", 0x08, 0, 0, 0);
             PutShort(s, 8, "OTHER", 0x08, 0, 0, 0);
         });
     }, false},
    {"reserved byte 0x18", [] { return Edit(SixteenFiles(), [](Sector& s) { s[4 * 32 + 12] = 0x18; }); }, true},
    {"reserved byte 0x01", [] { return Edit(SixteenFiles(), [](Sector& s) { s[4 * 32 + 12] = 0x01; }); }, false},
    {"attribute 0x08 with reserved byte 0x08 is no label",
     [] { return Edit(SixteenFiles(), [](Sector& s) {
         PutShort(s, 0, "MYDISK", 0x08, 0, 0, 0);
         // The same entry passed as a label two cases earlier; byte 12 alone turns the verdict
         // here.
         s[12] = 0x08;
     }); }, false},
    {"attribute with its top bit set", [] { return Edit(SixteenFiles(), [](Sector& s) { s[10 * 32 + 11] = 0xA0; }); }, false},
};

TEST(FatDirectorySectorTest, TellsDirectorySectorsFromOthers) {
    for (const auto& c : kSectorCases) {
        Sector s = c.build();
        EXPECT_EQ(IsFatDirectorySector(s), c.passes) << c.what;
    }
}

// ---------------------------------------------------------------------------
// The sweep over a memory image.

const Sector kMarker = DotPair();

// A byte source in memory that logs its requests. The log and the hook let a test check the order
// of reads and act in the middle of a scan.
struct ImageSource final : platform::ByteSource {
    std::vector<uint8_t> bytes;
    // Mutable because ReadAt is const. It holds the lengths asked for, not those delivered, so a
    // request beyond the end shows up in full.
    mutable std::vector<std::pair<uint64_t, uint64_t>> reads;  // offset, length
    std::function<void(uint64_t offset)> onRead;

    platform::SourceRead ReadAt(uint64_t offset, std::span<uint8_t> buffer) const override {
        reads.emplace_back(offset, buffer.size());
        // Runs after the read is logged but before the data is handed over, so a stop requested
        // here takes effect while the scan is still waiting for this chunk.
        if (onRead) onRead(offset);
        if (offset >= bytes.size()) return {};
        // A request that crosses the end is shortened. The check above has ruled out offsets at or
        // past the end, so the subtraction cannot wrap.
        size_t n = std::min<uint64_t>(buffer.size(), bytes.size() - offset);
        std::memcpy(buffer.data(), bytes.data() + offset, n);
        return {n, 0};
    }
    std::optional<uint64_t> Size() const override { return bytes.size(); }

    // True when the reads were in order, end to end, over exactly [first, end) sectors.
    bool ReadExactly(uint64_t first, uint64_t end) const {
        // Walks a cursor through the log: a gap, an overlap or a repeated read makes an offset
        // differ from it, and the last comparison catches a scan that stopped early or ran too
        // far. With an empty log the result is true just for an empty range.
        uint64_t at = first * 512;
        for (auto [offset, length] : reads) {
            if (offset != at) return false;
            at += length;
        }
        return at == end * 512;
    }
};

struct RecordingSink final : ProgressSink {
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    std::vector<uint64_t> positions;
    std::vector<std::string> statuses;
    void SetRange(uint64_t maximum, uint64_t step) override { ranges.emplace_back(maximum, step); }
    void Step() override {}
    void SetPosition(uint64_t position) override { positions.push_back(position); }
    void Close() override {}
    void StatusChanged(const std::string& text) override { statuses.push_back(text); }
};

// A disk of sectorCount zero sectors with directory sectors at the given places.
struct MemoryDisk {
    // Points into the object whose ownership goes to the device handle held by reader, so it is
    // not to be deleted here or used after the reader is gone.
    ImageSource* source = nullptr;
    std::optional<VolumeReader> reader;
    DiskEntry disk;

    MemoryDisk(uint64_t sectorCount, const std::set<uint64_t>& markers) {
        auto owned = std::make_unique<ImageSource>();
        owned->bytes.assign(sectorCount * 512, 0);
        // The copy is not bounds-checked: a marker must be below sectorCount.
        for (uint64_t m : markers) std::memcpy(owned->bytes.data() + m * 512, kMarker.data(), 512);
        // Has to be taken before the move below, which leaves owned empty.
        source = owned.get();
        reader.emplace(std::make_shared<const platform::DeviceHandle>(std::move(owned)));
        disk.sizeBytes = sectorCount * 512;
    }
    void Scan(ProgressContext& progress, uint64_t first, uint64_t count) {
        // Without a partition, the sector numbers given and found count from the start of the
        // disk.
        ScanFormattedFat(disk, nullptr, *reader, progress, first, count);
    }
};

// Keeps the sectors of the half-open range [first, end), the form in which the tests state what a
// scan should find.
std::set<uint64_t> Within(const std::set<uint64_t>& sectors, uint64_t first, uint64_t end) {
    std::set<uint64_t> inside;
    for (uint64_t s : sectors)
        if (s >= first && s < end) inside.insert(s);
    return inside;
}

TEST(FormatScanTest, ReportsChunksAndFindsEverySectorOfTheRange) {
    struct Case {
        uint64_t count;
        uint64_t range;
    };
    constexpr uint64_t first = 7;
    // The expected range is count / kChunk rounded down. With exactly 20480 sectors position 1 is
    // still reported although chunk 0 already holds the whole range.
    for (const Case& c : {Case{20479, 0}, Case{20480, 1}, Case{20481, 1}, Case{3 * kChunk + 5, 3}}) {
        SCOPED_TRACE(c.count);
        const uint64_t end = first + c.count;
        // Both sides of every chunk boundary, the range's ends and the sector just past it.
        std::set<uint64_t> markers{first, end - 1, end};
        // Running on to end + kChunk plants markers beyond the range as well. With first 7 and
        // 20479 sectors the end is 20486, and the markers at 20486 and 20487 must not be found.
        for (uint64_t boundary = first + kChunk; boundary < end + kChunk; boundary += kChunk) {
            markers.insert(boundary - 1);
            markers.insert(boundary);
        }
        MemoryDisk image(end + kChunk + 2, markers);
        // Leftovers of an earlier scan, set so that the checks below can see both fields replaced.
        image.disk.foundFilesName = "old";
        image.disk.foundFilesCount = 3;
        RecordingSink sink;
        ProgressContext progress(&sink);
        image.Scan(progress, first, c.count);

        EXPECT_EQ(image.disk.FoundDirectorySectors, Within(markers, first, end));
        EXPECT_TRUE(image.source->ReadExactly(first, end));
        ASSERT_EQ(sink.ranges.size(), 1u);
        EXPECT_EQ(sink.ranges[0], std::make_pair(c.range, uint64_t{1}));
        std::vector<uint64_t> chunks;
        for (uint64_t j = 0; j <= c.range; ++j) chunks.push_back(j);
        // Positions must be reported from 0 up to and including the maximum.
        EXPECT_EQ(sink.positions, chunks);
        EXPECT_EQ(sink.statuses.front(), "0 扇区被扫描");
        // The text counts sectors up to the start of the last chunk, not the total: for 3 * kChunk
        // + 5 sectors it ends at 61440, not 61445.
        EXPECT_EQ(sink.statuses.back(), std::to_string(c.range * kChunk) + " 扇区被扫描");
        EXPECT_EQ(image.disk.foundFilesName, "Extra Found Files");
        EXPECT_EQ(image.disk.foundFilesCount, 0u);
    }
}

TEST(FormatScanTest, RangeIsClampedToTheDevice) {
    MemoryDisk image(30000, {99, 100, 29999});
    image.disk.FoundDirectorySectors = {5};  // earlier finds stay
    RecordingSink sink;
    ProgressContext progress(&sink);
    // Adding this count to 100 in 64 bits wraps round to 49, so a limit computed as first + count
    // would leave nothing to scan. The range must instead end at sector 30000, which gives 29900 /
    // 20480 = 1 as the maximum.
    image.Scan(progress, 100, UINT64_MAX - 50);
    EXPECT_EQ(image.disk.FoundDirectorySectors, (std::set<uint64_t>{5, 100, 29999}));
    EXPECT_EQ(sink.ranges.at(0).first, (30000 - 100) / kChunk);
    EXPECT_TRUE(image.source->ReadExactly(100, 30000));

    MemoryDisk past(100, {99});
    RecordingSink pastSink;
    ProgressContext pastProgress(&pastSink);
    // Sector 100 is the first one past a disk of 100 sectors. Both this range and the zero count
    // below are empty and must cause no read.
    past.Scan(pastProgress, 100, 1000);
    past.Scan(pastProgress, 0, 0);
    EXPECT_TRUE(past.disk.FoundDirectorySectors.empty());
    EXPECT_TRUE(past.source->reads.empty());
}

TEST(FormatScanTest, StopEndsTheScanBetweenSectors) {
    MemoryDisk image(3 * kChunk, {0, kChunk - 1, kChunk, kChunk + 1, 2 * kChunk});
    ProgressContext progress;
    // Asked while the first sectors of chunk 1 are read: none of them is tested, nothing more is read.
    image.source->onRead = [&](uint64_t offset) {
        // Fires only when a read begins exactly at chunk 1, so it depends on reads being aligned
        // to the chunks of a scan that starts at 0.
        if (offset == kChunk * 512) progress.RequestStop();
    };
    image.Scan(progress, 0, 3 * kChunk);
    EXPECT_EQ(image.disk.FoundDirectorySectors, (std::set<uint64_t>{0, kChunk - 1}));
    // The read in progress is completed and stays the last in the log; a scan that noticed the
    // stop later would have read on.
    EXPECT_EQ(image.source->reads.back().first, kChunk * 512);

    MemoryDisk stopped(kChunk, {0});
    ProgressContext stoppedProgress;
    // Requested before the scan begins, which then has to return without touching the source.
    stoppedProgress.RequestStop();
    stopped.Scan(stoppedProgress, 0, kChunk);
    EXPECT_TRUE(stopped.disk.FoundDirectorySectors.empty());
    EXPECT_TRUE(stopped.source->reads.empty());
}

TEST(FormatScanTest, VolumeAcrossDrivesIsScannedInVolumeSectors) {
    // Spanned over two members of 30 sectors each, starting 10 sectors into their devices.
    std::map<std::string, std::vector<uint8_t>> devices;
    PartitionEntry volume;
    volume.source.sourceKind = source_kind::kSpanned;
    volume.sectorCount = 60;
    for (uint8_t m = 0; m < 2; ++m) {
        std::string path = "/dev/member" + std::to_string(m);
        // Start 10 and length 30 describe the member's share of its device. The 40 sectors
        // allocated below cover the 10 in front of it too.
        volume.source.members[m] = VolumeMember{m, {}, path, 10, 30};
        devices[path].assign(40 * 512, 0);
    }
    // The last sector of the second member: 30 sectors of member 0 plus 29 make volume sector 59,
    // while on its own device it is sector 39. A scan that mixed up the two numberings would
    // report the wrong one.
    std::memcpy(devices["/dev/member1"].data() + (10 + 29) * 512, kMarker.data(), 512);  // volume sector 59
    // The reader obtains its members through this callback by path, so the volume can be assembled
    // without real devices.
    VolumeReader reader(volume.source, 512, [&](const std::string& path, platform::OpenError*) {
        return std::make_shared<const platform::DeviceHandle>(platform::DeviceHandle::FromBytes(devices[path]));
    });
    DiskEntry group;
    group.entryKind = kGroupEntryKind;
    ProgressContext progress;
    // The volume has 60 sectors, so the count of 1000 also checks that the range is limited to the
    // volume when a group has no size of its own set.
    ScanFormattedFat(group, &volume, reader, progress, 0, 1000);
    EXPECT_EQ(group.FoundDirectorySectors, (std::set<uint64_t>{59}));
}

TEST(FormatScanTest, FailsWhenTheDiskCannotBeOpened) {
    for (uint32_t entryKind : {0u, kGroupEntryKind}) {
        DiskEntry disk;
        disk.path = "/nonexistent/velmora-disk.img";
        disk.entryKind = entryKind;
        disk.foundFilesName = "kept";
        ProgressContext progress;
        // This overload takes no reader and has to open the disk itself. On failure it returns
        // false and must leave the earlier results in the entry alone.
        EXPECT_FALSE(ScanFormattedFat(disk, nullptr, progress, 0, 100));
        EXPECT_EQ(disk.foundFilesName, "kept");
    }
}

// ---------------------------------------------------------------------------
// A volume that was filled and formatted again with the same geometry.

using test::FirstMissingProgram;
using test::RunCommand;
using test::ScratchFolder;
namespace fs = std::filesystem;

constexpr uint64_t kPartitionStart = 2048;

// A failed ASSERT in a helper returns from the helper only. Callers wrap the call in
// ASSERT_NO_FATAL_FAILURE so that the test stops as well.
void RunTool(const std::vector<std::string>& argv) {
    auto result = RunCommand(argv);
    ASSERT_EQ(result.exitStatus, 0) << argv[0] << " " << argv.back() << ": " << result.err;
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::vector<uint8_t> bytes(fs::file_size(path));
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

uint32_t Le(const std::vector<uint8_t>& bytes, size_t at, int width) {
    uint32_t v = 0;
    // Starts at the highest byte, as the value is little-endian: the bytes 00 02 give 512. at()
    // throws on an offset beyond the image instead of reading past it, and width may be at most 4.
    for (int i = width - 1; i >= 0; --i) v = v << 8 | bytes.at(at + i);
    return v;
}

// The clusters mshowfat lists for a path: "<3> <7-9>" and the like.
std::vector<uint32_t> Clusters(const std::string& image, const std::string& path) {
    auto result = RunCommand({"mshowfat", "-i", image, path});
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. On failure the
    // list may come back empty, which the caller checks.
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    std::vector<uint32_t> clusters;
    std::regex run("<(\\d+)(?:-(\\d+))?>");
    for (std::sregex_iterator it(result.out.begin(), result.out.end(), run), e; it != e; ++it) {
        uint32_t from = std::stoul((*it)[1]);
        // The second group is unmatched for a single cluster, which then counts as a run of one:
        // "<3> <7-9>" yields 3, 7, 8, 9.
        uint32_t to = (*it)[2].matched ? std::stoul((*it)[2]) : from;
        for (uint32_t c = from; c <= to; ++c) clusters.push_back(c);
    }
    return clusters;
}

class ReformattedVolumeTest : public ::testing::TestWithParam<int> {};

TEST_P(ReformattedVolumeTest, FindsTheSectorsOfTheOldFolders) {
    if (auto missing = FirstMissingProgram({"mkfs.fat", "mmd", "mcopy", "mdel", "mshowfat", "mdir"}); !missing.empty()) {
        GTEST_SKIP() << "needs " << missing << ", which is not installed";
    }
    const int bits = GetParam();
    // The cluster count decides the FAT type. One-sector clusters on 70000 sectors stay above the
    // 65525 that FAT32 needs, and 40960 sectors in clusters of four give about 10000, within
    // FAT16's span.
    const uint64_t sectors = bits == 32 ? 70000 : 40960;
    ScratchFolder scratch;
    const fs::path path = scratch.path() / "disk.img";
    // The mtools take the partition's place in bytes after @@, here 1048576, while mkfs.fat below
    // takes its offset in sectors.
    const std::string volume = path.string() + "@@" + std::to_string(kPartitionStart * 512);
    std::ofstream(path).close();
    fs::resize_file(path, (kPartitionStart + sectors + 100) * 512);
    // mkfs.fat counts the volume size in blocks of 1024 bytes, hence sectors / 2. The command is
    // kept because the second format must repeat it exactly: with another geometry the old cluster
    // positions would no longer match.
    const std::vector<std::string> format = {"mkfs.fat", "-F", std::to_string(bits), "-s", bits == 32 ? "1" : "4",
                                             "--offset", std::to_string(kPartitionStart), path.string(),
                                             std::to_string(sectors / 2)};
    ASSERT_NO_FATAL_FAILURE(RunTool(format));

    const std::vector<std::string> folders = {"::/docs", "::/docs/deep", "::/docs/deep/er", "::/Photos 2024",
                                              "::/many", "::/gone"};
    // Parents stand before their children in the list, since mmd does not create missing parents.
    for (const auto& folder : folders) ASSERT_NO_FATAL_FAILURE(RunTool({"mmd", "-i", volume, folder}));
    std::mt19937 random(11);
    std::map<std::string, std::vector<std::string>> copies;  // target folder -> files
    for (int i = 0; i < 60; ++i) {
        fs::path file = scratch.path() / ("a file with a long name " + std::to_string(i) + ".bin");
        std::vector<char> content(100 + i * 97);
        for (auto& b : content) b = static_cast<char>(random());
        // The temporary stream is closed at the end of the statement, so the content is on file
        // before mcopy reads it.
        std::ofstream(file, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
        // Files 0-39 go to many, 40-49 to er, 50-54 to the photo folder and 55-59 to gone. The
        // deletions below depend on this split: 57 is in gone and 3 in many.
        copies[i < 40 ? "::/many" : i < 50 ? "::/docs/deep/er" : i < 55 ? "::/Photos 2024" : "::/gone"].push_back(file);
    }
    for (auto& [target, files] : copies) {
        std::vector<std::string> argv = {"mcopy", "-i", volume};
        argv.insert(argv.end(), files.begin(), files.end());
        argv.push_back(target);
        ASSERT_NO_FATAL_FAILURE(RunTool(argv));
    }
    // Deleted entries, long names included, stay behind in an old folder.
    ASSERT_NO_FATAL_FAILURE(RunTool({"mdel", "-i", volume, "::/gone/a file with a long name 57.bin"}));
    ASSERT_NO_FATAL_FAILURE(RunTool({"mdel", "-i", volume, "::/many/a file with a long name 3.bin"}));

    // Read before the second format, since the folder positions below are derived from the old
    // layout.
    const auto old = ReadFile(path);
    const size_t boot = kPartitionStart * 512;
    const uint32_t perCluster = old.at(boot + 13);
    // The 16-bit FAT size at 22 is 0 on FAT32, which keeps a 32-bit size at 36 instead.
    const uint32_t fatSectors = Le(old, boot + 22, 2) != 0 ? Le(old, boot + 22, 2) : Le(old, boot + 36, 4);
    // Root entries of 32 bytes, rounded up to whole sectors: 512 entries take 32 sectors. FAT32
    // stores 0 here, so its root region vanishes and clusterBase equals dataStart.
    const uint64_t rootSectors = (Le(old, boot + 17, 2) * 32 + 511) / 512;
    const uint64_t dataStart = kPartitionStart + Le(old, boot + 14, 2) + uint64_t{old.at(boot + 16)} * fatSectors;
    const uint64_t clusterBase = dataStart + rootSectors;  // cluster 2

    // Every sector of an old folder that held an entry at its start.
    std::set<uint64_t> expected;
    std::set<uint64_t> folderSectors;  // found sectors may lie nowhere else
    // The root folder: FAT16's root region, FAT32's first cluster.
    for (uint64_t s = dataStart; s < clusterBase + (bits == 32 ? perCluster : 0); ++s) folderSectors.insert(s);
    for (const auto& folder : folders) {
        auto clusters = Clusters(volume, folder);
        ASSERT_FALSE(clusters.empty()) << folder;
        for (uint32_t c : clusters) {
            // Cluster numbers start at 2. With four sectors per cluster, cluster 5 covers the
            // sectors 12 to 15 after clusterBase.
            for (uint64_t s = clusterBase + (c - 2) * perCluster, e = s + perCluster; s < e; ++s) {
                folderSectors.insert(s);
                // A zero first byte means that no entry starts the sector, so it is allowed as a
                // find but not demanded.
                if (old.at(s * 512) != 0) expected.insert(s);
            }
        }
    }
    // A folder's first sector opens with its '.' entry, so at least one expected sector per folder
    // must exist; fewer would mean the layout was computed wrongly.
    ASSERT_GE(expected.size(), folders.size());
    // Forty files with three long-name entries and a short one fill about ten sectors, more than a
    // cluster of one or four, so the scan is tested on a folder whose later clusters hold no dot
    // pair.
    EXPECT_GT(Clusters(volume, "::/many").size(), 1u);

    ASSERT_NO_FATAL_FAILURE(RunTool(format));
    // mdir failing on the old folder shows that the format took effect; otherwise the scan would
    // merely find live folders.
    EXPECT_EQ(RunCommand({"mdir", "-i", volume, "::/docs"}).exitStatus, 1) << "the volume was not formatted again";
    const auto formatted = ReadFile(path);

    DiskEntry disk;
    disk.path = path.string();
    disk.sizeBytes = formatted.size();
    PartitionEntry partition;
    partition.startSector = kPartitionStart;
    partition.sectorCount = sectors;
    ProgressContext progress;
    ASSERT_TRUE(ScanFormattedFat(disk, &partition, progress, partition.startSector, partition.sectorCount));

    // The finds are bounded from both sides: the expected sectors must be among them, and none may
    // lie outside the old folders and the root. Sector numbers count from the start of the disk,
    // as dataStart includes the partition's start.
    for (uint64_t s : expected) EXPECT_TRUE(disk.FoundDirectorySectors.contains(s)) << "sector " << s;
    for (uint64_t s : disk.FoundDirectorySectors) EXPECT_TRUE(folderSectors.contains(s)) << "sector " << s;
    EXPECT_EQ(ReadFile(path), formatted) << "the scan changed the image";
}

// The generated names end in Fat16 and Fat32 instead of a bare index, so a failure tells which
// width it concerns.
INSTANTIATE_TEST_SUITE_P(FatWidths, ReformattedVolumeTest, ::testing::Values(16, 32),
                         [](const auto& info) { return "Fat" + std::to_string(info.param); });

}  // namespace
}  // namespace velmora
