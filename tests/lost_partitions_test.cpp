// The lost-partition search on disks made by sfdisk, mkfs.fat and mkntfs whose
// table entries were wiped (tests/fixtures/make-lost-partitions.sh), and on
// hand-built disks for hostile boot sectors and exact edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "disk/disk_model.h"
#include "disk/image_file.h"
#include "disk/volume_reader.h"
#include "fs/fat/fat_volume.h"
#include "fs/ntfs/ntfs_tree_build.h"
#include "scan/lost_partitions.h"
#include "support/cli_runner.h"
#include "support/disk_builder.h"
#include "support/event_recorder.h"
#include "support/mft_builder.h"
#include "support/save_test_support.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

const fs::path kFixture = fs::path(VELMORA_FIXTURE_DIR) / "lost-partitions";

// The fields the search sets on an entry it appends.
struct Found {
    uint64_t startSector = 0;
    uint64_t sectorCount = 0;
    FsKind kind = 0;
    uint8_t tableLevel = 1;
    std::string label = {};
    uint32_t origin = 2;
    bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Found& f) {
    return os << "{" << f.startSector << ", " << f.sectorCount << ", kind " << int{f.kind} << ", level "
              << int{f.tableLevel} << ", \"" << f.label << "\", origin " << f.origin << "}";
}

// The entries from index first on; those the search appended are checked for
// their name (the entry count when appended) and disk path.
std::vector<Found> EntriesFrom(const DiskEntry& disk, size_t first) {
    std::vector<Found> found;
    size_t index = 0;
    for (const PartitionEntry& p : disk.partitions) {
        if (index >= first) {
            if (p.origin != 0) {
                EXPECT_EQ(p.name, "Partition" + std::to_string(index));
                EXPECT_EQ(p.diskPath, disk.path);
            }
            found.push_back({p.startSector, p.sectorCount, p.kind, p.tableLevel, p.label, p.origin});
        }
        ++index;
    }
    return found;
}

// Records the status lines, and asks for a stop at the stopAt-th progress
// event (a step or a position).
class RecordingSink final : public ProgressSink {
public:
    explicit RecordingSink(uint64_t stopAt = 0) : stopAt_(stopAt) {}
    void Attach(ProgressContext* context) { context_ = context; }
    void SetRange(uint64_t, uint64_t) override {}
    void Step() override { Event(); }
    void SetPosition(uint64_t) override { Event(); }
    void Close() override {}
    void StatusChanged(const std::string& text) override { statuses.push_back(text); }
    std::vector<std::string> statuses;

private:
    void Event() {
        if (++events_ == stopAt_ && context_) context_->RequestStop();
    }
    uint64_t stopAt_;
    uint64_t events_ = 0;
    ProgressContext* context_ = nullptr;
};

struct SearchRun {
    int result = 0;
    std::vector<std::string> statuses;
};

SearchRun Search(DiskEntry& disk, const platform::DeviceHandle& device, LostPartitionMode mode,
                 uint64_t stopAt = 0) {
    RecordingSink sink(stopAt);
    ProgressContext progress(&sink);
    sink.Attach(&progress);
    int result = SearchLostPartitions(disk, device, mode, progress);
    return {result, sink.statuses};
}

const char* ModeName(LostPartitionMode mode) { return mode == LostPartitionMode::kQuick ? "quick" : "precise"; }

// --- Disks made by the tools ---------------------------------------------------

#define VELMORA_REQUIRE_LOST_FIXTURE()                                                                \
    do {                                                                                              \
        if (!fs::is_directory(kFixture)) {                                                            \
            GTEST_SKIP() << kFixture << " was not built (sfdisk, partx, mkfs.fat or mkntfs missing?)"; \
        }                                                                                             \
    } while (0)

// Loads the image as the disk list does: its tables are read first.
DiskEntry& LoadImage(DiskList& disks, const std::string& name) {
    platform::OpenError error;
    EXPECT_TRUE(OpenImageFile(disks, (kFixture / name).string(), &error)) << error.message;
    return disks.back();
}

struct ToolDiskCase {
    std::string image;
    LostPartitionMode mode;
    size_t tableEntries;  // what the tables still list
    std::vector<Found> found;
    std::vector<std::string> statuses;  // lines shown among others
};

void PrintTo(const ToolDiskCase& c, std::ostream* os) { *os << c.image << " " << ModeName(c.mode); }

const std::vector<Found> kZappedVolumes = {
    {2048, 8192, 6, 1, "ZAPFAT16   "},
    {10240, 69984, 11, 1, "ZAPFAT32   "},
    {81920, 8192, 5, 1, "ZapExfat"},
    {90175, 8192, 6, 1, "ZAPLOGIC   "},
};

// See make-lost-partitions.sh for the layouts. The search's own probes run
// first: the chain from sector 0 finds the FAT16 at 63, the chain back from
// the disk's end the NTFS whose boot sector is gone (read from its backup,
// whose geometry also leads to its label). The quick sweep marks volumes 63
// sectors into a cylinder as logical.
const std::vector<ToolDiskCase> kToolDiskCases = {
    {"classic.img", LostPartitionMode::kQuick, 0,
     {
         {63, 8192, 6, 1, "LOSTFAT16  "},
         {313108, 8191, 7, 1, "EndNtfs"},
         {16128, 8191, 7, 2, "LogNtfs"},
         {48258, 69984, 11, 2, "LOGFAT32   "},
         // From its backup boot sector 6 sectors in.
         {128583, 69984, 11, 2, "BADFAT32   "},
         // From its backup boot sector just before the next volume.
         {200653, 8191, 7, 1, "BadNtfs"},
         {208845, 8192, 6, 1, "NEXTFAT16  "},
     },
     {"FAT32;LOGFAT32   ;3,1,1;69984;逻辑;", "FAT32;BADFAT32   ;8,1,1;69984;逻辑;", "NTFS;BadNtfs;13,0,1;8191;主;",
      "FAT16;NEXTFAT16  ;13,0,1;8192;主;", "FAT16;LOSTFAT16  ;0,1,1;8192;主;"}},
    {"classic.img", LostPartitionMode::kPrecise, 0,
     {
         {63, 8192, 6, 1, "LOSTFAT16  "},
         {313108, 8191, 7, 1, "EndNtfs"},
         {16128, 8191, 7, 1, "LogNtfs"},
         {48258, 69984, 11, 1, "LOGFAT32   "},
         // At its hidden-sectors value + 6.
         {128583, 69984, 11, 1, "BADFAT32   "},
         {200653, 8191, 7, 1, "BadNtfs"},
         {208845, 8192, 6, 1, "NEXTFAT16  "},
     },
     {"NTFS;LogNtfs;0,0,1;8191;主;", "FAT32;BADFAT32   ;0,0,1;69984;主;", "NTFS;BadNtfs;0,0,1;8191;主;"}},
    // The FAT16 listed by the table (type 0x0e) is not listed again as kind 6.
    // The chain from sector 0 finds the FAT32 at 2048 by its boot sector's copy.
    {"modern.img", LostPartitionMode::kQuick, 1,
     {{2048, 69984, 11, 1, "MODFAT32   "}, {184588, 8191, 7, 1, "ModNtfs"}},
     {"FAT32;MODFAT32   ;0,1,1;69984;主;", "FAT16;KEPTFAT16  ;5,0,1;8192;主;"}},
    {"modern.img", LostPartitionMode::kPrecise, 1,
     {{2048, 69984, 11, 1, "MODFAT32   "}, {184588, 8191, 7, 1, "ModNtfs"}},
     {"FAT32;MODFAT32   ;0,0,1;69984;主;", "FAT16;KEPTFAT16  ;0,0,1;8192;主;"}},
    // Formatted as users do (hidden sectors 0), so only the layout tells a
    // boot sector's copy from the primary. The chain from sector 0 walks from
    // each volume to the next, exFAT included, and over the EBR to the
    // logical FAT16; the precise sweep then meets every primary and copy
    // again and lists nothing twice.
    {"zapped.img", LostPartitionMode::kQuick, 0, kZappedVolumes, {}},
    {"zapped.img", LostPartitionMode::kPrecise, 0, kZappedVolumes,
     {"FAT32;ZAPFAT32   ;0,0,1;69984;主;", "exFAT;ZapExfat;0,0,1;8192;主;", "FAT16;ZAPLOGIC   ;0,0,1;8192;主;"}},
    // Only the FAT32's copy 6 sectors in is left.
    {"zapped-nobootfat32.img", LostPartitionMode::kQuick, 0, kZappedVolumes, {}},
    {"zapped-nobootfat32.img", LostPartitionMode::kPrecise, 0, kZappedVolumes,
     {"FAT32;ZAPFAT32   ;0,0,1;69984;主;"}},
};

class LostPartitionsToolDiskTest : public ::testing::TestWithParam<ToolDiskCase> {};

TEST_P(LostPartitionsToolDiskTest, FindsEveryWipedVolumeOnce) {
    VELMORA_REQUIRE_LOST_FIXTURE();
    const auto& c = GetParam();
    DiskList disks;
    DiskEntry& disk = LoadImage(disks, c.image);
    ASSERT_EQ(disk.partitions.size(), c.tableEntries);
    std::vector<Found> table = EntriesFrom(disk, 0);

    RecordingSink sink;
    ProgressContext progress(&sink);
    EXPECT_EQ(SearchLostPartitions(disk, c.mode, progress), 1);

    EXPECT_EQ(EntriesFrom(disk, 0).size(), c.tableEntries + c.found.size());
    EXPECT_EQ(EntriesFrom(disk, c.tableEntries), c.found);
    std::vector<Found> tableAfter = EntriesFrom(disk, 0);
    tableAfter.resize(c.tableEntries);
    EXPECT_EQ(tableAfter, table);
    EXPECT_EQ(disk.cylinders, fs::file_size(kFixture / c.image) / 512 / 16065);
    for (const auto& line : c.statuses) {
        EXPECT_NE(std::find(sink.statuses.begin(), sink.statuses.end(), line), sink.statuses.end())
            << "no status line " << line;
    }
    // The first status clears what phase A left; the sweep then shows its own.
    ASSERT_FALSE(sink.statuses.empty());
    EXPECT_EQ(sink.statuses.front(), "");

    // Every volume found can be browsed, also those known only by a backup;
    // exFAT volumes are listed, not browsed.
    auto reader = OpenVolume(disk, nullptr, nullptr);
    ASSERT_TRUE(reader);
    ProgressContext quiet;
    size_t index = 0;
    for (PartitionEntry& p : disk.partitions) {
        if (index++ < c.tableEntries || p.kind == fs_kind::kExfat) continue;
        bool opened = IsNtfsKind(p.kind) ? OpenNtfsVolume(disk, p, *reader, quiet)
                                         : OpenFatVolume(p, disk, *reader, IsFat32Kind(p.kind), quiet);
        EXPECT_TRUE(opened) << p.name << " at " << p.startSector;
    }
}

INSTANTIATE_TEST_SUITE_P(Images, LostPartitionsToolDiskTest, ::testing::ValuesIn(kToolDiskCases));

// As a user meets them: each scan of the command line, the deep scan too,
// lists the four volumes of the disk whose sector 0 was zeroed at their
// starts, once, and `ls` on each FAT shows the file copied onto it, also on
// the FAT32 known only by its boot sector's copy.
struct ZappedCliCase {
    std::string image;
    std::vector<std::string> scan;
};

void PrintTo(const ZappedCliCase& c, std::ostream* os) {
    *os << c.image;
    for (const auto& word : c.scan) *os << " " << word;
}

const std::vector<ZappedCliCase> kZappedCliCases = {
    {"zapped.img", {"lost-partitions"}},
    {"zapped.img", {"lost-partitions", "--precise"}},
    {"zapped.img", {"deep-scan"}},
    {"zapped-nobootfat32.img", {"lost-partitions"}},
    {"zapped-nobootfat32.img", {"lost-partitions", "--precise"}},
    {"zapped-nobootfat32.img", {"deep-scan"}},
};

class LostPartitionsZappedCliTest : public ::testing::TestWithParam<ZappedCliCase> {};

TEST_P(LostPartitionsZappedCliTest, ListsEachVolumeOnceAndShowsItsFiles) {
    VELMORA_REQUIRE_LOST_FIXTURE();
    const auto& c = GetParam();
    ScratchFolder scratch;
    const std::string image = (kFixture / c.image).string();
    const std::string scan = (scratch.path() / "scan.qmx_scn").string();
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), c.scan.begin(), c.scan.end());
    args.insert(args.end(), {"--image", image, "--save-scan", scan});
    auto run = RunVelmoraCli(args);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    auto disks = DisksWithPath(ParseCliJson(run.out), image);
    ASSERT_EQ(disks.size(), 1u);

    std::vector<Found> found;
    std::vector<std::string> fats;
    for (const auto& p : disks[0]["partitions"]) {
        found.push_back({p["startSector"], p["sectorCount"], p["kind"], p["tableLevel"], p["label"], p["origin"]});
        if (p["kind"] != fs_kind::kExfat) fats.push_back(p["name"]);
    }
    EXPECT_EQ(found, kZappedVolumes);
    for (const std::string& name : fats) {
        auto ls = RunVelmoraCli({"--json", "ls", "--image", image, "--load-scan", scan, "--part", name});
        ASSERT_EQ(ls.exitStatus, 0) << name << ": " << ls.err;
        std::vector<std::string> paths;
        const auto listed = ParseCliJson(ls.out);
        for (const auto& e : listed["entries"]) paths.push_back(e["path"]);
        EXPECT_EQ(paths, (std::vector<std::string>{"根目录", "根目录/NOTE.TXT"})) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Scans, LostPartitionsZappedCliTest, ::testing::ValuesIn(kZappedCliCases));

struct StopCase {
    LostPartitionMode mode;
    uint64_t stopAt;  // the progress event that asks for the stop
    int result;
    std::vector<uint64_t> starts;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << ModeName(c.mode) << " stop at " << c.stopAt; }

// Quick: events 1 and 2 are cylinder 0 and sector 2048, then one per
// cylinder. Precise: one per 10 MiB chunk (20480 sectors), before it is read.
const std::vector<StopCase> kStopCases = {
    {LostPartitionMode::kQuick, 3, 1, {63, 313108}},
    {LostPartitionMode::kQuick, 5, 1, {63, 313108, 16128}},
    {LostPartitionMode::kPrecise, 1, 0, {63, 313108}},
    {LostPartitionMode::kPrecise, 4, 0, {63, 313108, 16128, 48258}},
};

class LostPartitionsStopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(LostPartitionsStopTest, KeepsWhatWasFoundBeforeTheStop) {
    VELMORA_REQUIRE_LOST_FIXTURE();
    const auto& c = GetParam();
    DiskList disks;
    DiskEntry& disk = LoadImage(disks, "classic.img");
    auto device = platform::DeviceHandle::OpenReadOnly(disk.path, nullptr);
    ASSERT_TRUE(device.IsOpen());
    EXPECT_EQ(Search(disk, device, c.mode, c.stopAt).result, c.result);
    std::vector<uint64_t> starts;
    for (const auto& p : disk.partitions) starts.push_back(p.startSector);
    EXPECT_EQ(starts, c.starts);
}

INSTANTIATE_TEST_SUITE_P(Stops, LostPartitionsStopTest, ::testing::ValuesIn(kStopCases));

// An opener a front end hands in serves the disk from memory: the image is
// opened and searched without a file, and each volume appended is reported
// as it is found, with its place in the list.
TEST(LostPartitions, SearchesThroughTheOpenerItIsHandedAndReportsEachFind) {
    VELMORA_REQUIRE_LOST_FIXTURE();
    const ToolDiskCase& c = kToolDiskCases.front();
    const std::string path = "/nonexistent/velmora-memory/" + c.image;
    MemoryOpener memory({{path, ReadWholeFile(kFixture / c.image)}});
    DiskList disks;
    platform::OpenError error;
    ASSERT_TRUE(OpenImageFile(disks, path, &error, memory.Opener())) << error.message;
    DiskEntry& disk = disks.back();
    EventRecorder recorder;
    ProgressContext progress(nullptr, nullptr, &recorder);
    EXPECT_EQ(SearchLostPartitions(disk, c.mode, progress, memory.Opener()), 1);
    EXPECT_EQ(memory.Asked(), (std::vector<std::string>{path, path}));
    EXPECT_EQ(EntriesFrom(disk, 0), c.found);

    auto found = recorder.Of<VolumeFoundEvent>();
    ASSERT_EQ(found.size(), disk.partitions.size());
    size_t index = 0;
    for (const PartitionEntry& p : disk.partitions) {
        const VolumeFoundEvent& event = found[index];
        EXPECT_EQ(event.index, index++);
        EXPECT_EQ(Found({event.startSector, event.sectorCount, event.kind, p.tableLevel, event.label, p.origin}),
                  Found({p.startSector, p.sectorCount, p.kind, p.tableLevel, p.label, p.origin}));
    }
    std::vector<std::string> statuses;
    for (const StatusEvent& status : recorder.Of<StatusEvent>()) statuses.push_back(StatusText(status));
    for (const auto& line : c.statuses)
        EXPECT_NE(std::find(statuses.begin(), statuses.end(), line), statuses.end()) << "no status " << line;
    auto positions = recorder.Of<ProgressEvent>();
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.back().position, positions.back().maximum);
}

TEST(LostPartitions, ReturnsZeroWhenTheDiskCannotBeOpened) {
    DiskEntry disk;
    disk.path = "/nonexistent/velmora-disk.img";
    disk.sizeBytes = 64 << 20;
    ProgressContext progress;
    EXPECT_EQ(SearchLostPartitions(disk, LostPartitionMode::kQuick, progress), 0);
    EXPECT_TRUE(disk.partitions.empty());
}

// --- Hand-built disks ---------------------------------------------------------

constexpr uint64_t kMiB = 2048;  // sectors

DiskEntry MemoryDisk(uint64_t sizeBytes, uint32_t heads = 255, uint32_t sectorsPerTrack = 63) {
    DiskEntry disk;
    disk.path = "memory";
    disk.sizeBytes = sizeBytes;
    disk.tracksPerCylinder = heads;
    disk.sectorsPerTrack = sectorsPerTrack;
    return disk;
}

// An MFT record at the MFT of an NTFS volume of that layout.
void PutMftStart(DiskImage& image, uint64_t start, const NtfsVolume& volume) {
    image.PutBytes((start + uint64_t{volume.sectorsPerCluster} * volume.mftCluster) * kSector,
                   MakeVolumeRecord(volume));
}

// An NTFS volume of total + 1 sectors whose boot sector is gone: only its
// backup at its last sector and its MFT remain.
void PutNtfsWithoutPrimary(DiskImage& image, uint64_t start, uint64_t total) {
    NtfsVolume volume{.totalSectors = total};
    PutNtfsBoot(image, start + total, volume);
    PutMftStart(image, start, volume);
}

struct ChunkCase {
    uint64_t diskSectors;
    uint64_t volumeStart;
    bool found;
};

void PrintTo(const ChunkCase& c, std::ostream* os) {
    *os << c.diskSectors << " sectors, volume at " << c.volumeStart;
}

// The backup lies 4096 sectors past the start, away from the disk's last
// 2 MiB, so that only the precise sweep can find the volume.
const std::vector<ChunkCase> kChunkCases = {
    {9 * kMiB, 2048, false},    // below 10 MiB: no sweep
    {10 * kMiB, 2048, true},    // one whole chunk
    {15 * kMiB, 20480, false},  // in the last, partial chunk
    {20 * kMiB, 20480, true},
};

class LostPartitionsChunkTest : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(LostPartitionsChunkTest, PreciseSweepCoversWholeChunksOnly) {
    const auto& c = GetParam();
    DiskImage image(c.diskSectors);
    PutNtfsWithoutPrimary(image, c.volumeStart, 4096);
    DiskEntry disk = MemoryDisk(image.sizeBytes());
    auto device = platform::DeviceHandle::FromBytes(image.bytes());
    EXPECT_EQ(Search(disk, device, LostPartitionMode::kPrecise).result, 1);
    std::vector<Found> expected;
    if (c.found) expected.push_back({c.volumeStart, 4096, 7, 1, ""});
    EXPECT_EQ(EntriesFrom(disk, 0), expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LostPartitionsChunkTest, ::testing::ValuesIn(kChunkCases));

struct HostileCase {
    std::string name;
    LostPartitionMode mode;
    std::function<void(DiskImage&)> build;
    std::vector<Found> found;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name << " " << ModeName(c.mode); }

constexpr uint64_t kHostileSectors = 64 * kMiB;

// FAT16 boot sectors whose FAT starts as a real one does.
void PutCheckedFat16(DiskImage& image, uint64_t start, uint32_t total) {
    PutFat16(image, start, {.totalSectors32 = total});
    image.Put32((start + 4) * kSector, 0xFFFFFFF8);
}

const std::vector<HostileCase> kHostileCases = {
    // s + total + 1 wraps to s: followed to the letter, the chain never ends.
    {"NTFS size wraps", LostPartitionMode::kQuick,
     [](DiskImage& image) {
         NtfsVolume volume{.totalSectors = UINT64_MAX};
         PutNtfsBoot(image, 2048, volume);
         PutMftStart(image, 2048, volume);
     },
     {{2048, kHostileSectors - 2048, 7, 1, ""}}},
    // Every sector of the first 8 MiB a FAT16 boot sector naming the next one
    // as the next volume's start, each a window of its own; their FATs (the next
    // boot sector) do not check out, so only the quick probes (which do not look
    // at the FAT) list them.
    {"boot sectors one sector apart", LostPartitionMode::kQuick,
     [](DiskImage& image) {
         for (uint64_t s = 0; s < 8 * kMiB; ++s) PutFat16(image, s, {.totalSectors32 = 1, .reservedSectors = 1});
     },
     {{0, 1, 6, 1}, {63, 1, 6, 1}, {2048, 1, 6, 1}, {16065, 1, 6, 1}, {16128, 1, 6, 2}}},
    // Sizes beyond the disk: the volume keeps what the disk holds.
    {"FAT16 beyond the disk", LostPartitionMode::kQuick,
     [](DiskImage& image) { PutCheckedFat16(image, 2048, 0xFFFFFF00); },
     {{2048, kHostileSectors - 2048, 6, 1, ""}}},
    {"FAT32 beyond the disk", LostPartitionMode::kPrecise,
     [](DiskImage& image) { PutFat32(image, 4 * kMiB, {.totalSectors = 0xFFFFFFFF}); },
     {{4 * kMiB, kHostileSectors - 4 * kMiB, 11, 1, ""}}},
    {"NTFS beyond the disk", LostPartitionMode::kPrecise,
     [](DiskImage& image) {
         NtfsVolume volume{.totalSectors = uint64_t{1} << 40, .label = u"Big"};
         PutNtfs(image, 4 * kMiB, volume);
         PutMftStart(image, 4 * kMiB, volume);
     },
     {{4 * kMiB, kHostileSectors - 4 * kMiB, 7, 1, "Big"}}},
    // A backup claiming the volume ends where it starts is no volume.
    {"NTFS backup claiming no sectors", LostPartitionMode::kPrecise,
     [](DiskImage& image) {
         NtfsVolume volume{.totalSectors = 0};
         PutNtfsBoot(image, kHostileSectors - 100, volume);
         PutMftStart(image, kHostileSectors - 100, volume);
     },
     {}},
    // The MFT offset (sectors per cluster × cluster) leaves 64 bits.
    {"MFT offset overflows", LostPartitionMode::kPrecise,
     [](DiskImage& image) {
         PutNtfsBoot(image, 4 * kMiB, {.totalSectors = 4096, .sectorsPerCluster = 128, .mftCluster = UINT64_MAX / 64});
     },
     {}},
};

class LostPartitionsHostileTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(LostPartitionsHostileTest, EndsAndListsEachVolumeOnceWithinTheDisk) {
    const auto& c = GetParam();
    DiskImage image(kHostileSectors);
    c.build(image);
    DiskEntry disk = MemoryDisk(image.sizeBytes());
    auto device = platform::DeviceHandle::FromBytes(image.bytes());
    EXPECT_EQ(Search(disk, device, c.mode).result, 1);
    EXPECT_EQ(EntriesFrom(disk, 0), c.found);
}

INSTANTIATE_TEST_SUITE_P(Disks, LostPartitionsHostileTest, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) {
                             std::string name = info.param.name + "_" + ModeName(info.param.mode);
                             std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                             return name;
                         });

struct GeometryCase {
    uint32_t tracksPerCylinder;
    uint32_t sectorsPerTrack;
    uint64_t cylinderSectors;  // the geometry the search uses
};

void PrintTo(const GeometryCase& c, std::ostream* os) {
    *os << c.tracksPerCylinder << " tracks, " << c.sectorsPerTrack << " sectors";
}

const std::vector<GeometryCase> kGeometryCases = {
    {0, 0, 255 * 63},
    {256, 63, 255 * 63},  // only the low 8 bits are the heads
    {16, 32, 16 * 32},
    {0x110, 32, 16 * 32},
};

class LostPartitionsGeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(LostPartitionsGeometryTest, QuickSweepProbesCylinderStarts) {
    const auto& c = GetParam();
    DiskImage image(64 * kMiB);
    // No FAT start: only the quick probe, which does not look at it, takes it.
    uint64_t start = 3 * c.cylinderSectors;
    PutFat16(image, start, {.totalSectors32 = 100});
    DiskEntry disk = MemoryDisk(image.sizeBytes(), c.tracksPerCylinder, c.sectorsPerTrack);
    auto device = platform::DeviceHandle::FromBytes(image.bytes());
    Search(disk, device, LostPartitionMode::kQuick);
    EXPECT_EQ(disk.cylinders, 64 * kMiB / c.cylinderSectors);
    EXPECT_EQ(EntriesFrom(disk, 0), (std::vector<Found>{{start, 100, 6, 1}}));
}

INSTANTIATE_TEST_SUITE_P(Geometries, LostPartitionsGeometryTest, ::testing::ValuesIn(kGeometryCases));

// --- The default-MFT probe ----------------------------------------------------

constexpr uint64_t kDefaultMftSectors = 0x600000;

struct DefaultMftCase {
    uint64_t partitionStart;
    bool record6;
};

void PrintTo(const DefaultMftCase& c, std::ostream* os) {
    *os << "start " << c.partitionStart << (c.record6 ? "" : " without record 6");
}

class LostPartitionsDefaultMftTest : public ::testing::TestWithParam<DefaultMftCase> {};

// A sparse image of 3 GiB + 32 MiB holding only the MFT's records 0 and 6 at
// 3 GiB into a volume: 8 sectors per cluster (the MFT at cluster 786432) and
// a bitmap of 99,000 bytes give 6,336,000 sectors.
TEST_P(LostPartitionsDefaultMftTest, FindsTheMftAtThreeGibibytes) {
    const auto& c = GetParam();
    ScratchFolder scratch;
    fs::path path = scratch.path() / "default-mft.img";
    uint64_t diskSectors = kDefaultMftSectors + 32 * kMiB;
    {
        std::ofstream file(path, std::ios::binary);
        ASSERT_TRUE(file);
    }
    fs::resize_file(path, diskSectors * kSector);
    auto record0 = MftRecordBuilder({.recordNumber = 0})
                       .NonResident({.runs = EncodeRuns({{786432, 16}}), .realSize = 16 * 4096})
                       .End()
                       .Build();
    auto record6 =
        MftRecordBuilder({.recordNumber = 6}).NonResident({.runs = EncodeRuns({{1, 4}}), .realSize = 99000}).End().Build();
    {
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        uint64_t mft = (c.partitionStart + kDefaultMftSectors) * kSector;
        file.seekp(static_cast<std::streamoff>(mft));
        file.write(reinterpret_cast<const char*>(record0.data()), static_cast<std::streamsize>(record0.size()));
        if (c.record6) {
            file.seekp(static_cast<std::streamoff>(mft + 6 * 1024));
            file.write(reinterpret_cast<const char*>(record6.data()), static_cast<std::streamsize>(record6.size()));
        }
        ASSERT_TRUE(file);
    }
    DiskList disks;
    platform::OpenError error;
    ASSERT_TRUE(OpenImageFile(disks, path.string(), &error)) << error.message;
    DiskEntry& disk = disks.back();
    ProgressContext progress;
    EXPECT_EQ(SearchLostPartitions(disk, LostPartitionMode::kQuick, progress), 1);
    std::vector<Found> expected;
    if (c.record6) expected.push_back({c.partitionStart, 6336000, 7, 1, "", 1});
    EXPECT_EQ(EntriesFrom(disk, 0), expected);
}

INSTANTIATE_TEST_SUITE_P(Starts, LostPartitionsDefaultMftTest,
                         ::testing::Values(DefaultMftCase{63, true}, DefaultMftCase{2048, true},
                                           DefaultMftCase{63, false}));

}  // namespace
}  // namespace velmora::test
