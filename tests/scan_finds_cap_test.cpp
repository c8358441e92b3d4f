// The cap on the volumes one scan lists: disks holding FAT16 boot sectors
// every 4 sectors, as many as the cap or a few more, through the deep scan,
// the precise lost-partition search and velmora-cli.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "scan/deep_scan.h"
#include "scan/lost_partitions.h"
#include "support/cli_runner.h"
#include "support/disk_builder.h"
#include "support/mft_builder.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kSpacing = 4;
// One whole chunk, so that the precise sweep covers the disk.
constexpr uint64_t kDiskSectors = kDeepScanChunkSectors;
static_assert((kMaxScanFinds + 3) * kSpacing < kDiskSectors);

// lookAlikes FAT16 boot sectors from sector 0 on, and an MFT record past them.
DiskImage LookAlikeDisk(uint64_t lookAlikes) {
    DiskImage image(kDiskSectors);
    for (uint64_t i = 0; i < lookAlikes; ++i) PutFat16(image, i * kSpacing, {.totalSectors16 = 2048});
    image.PutBytes((kDiskSectors - 100) * kSector, MftRecordBuilder({.recordNumber = 30}).End().Build());
    return image;
}

fs::path WriteImage(DiskImage& image, const fs::path& path) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.bytes().data()), static_cast<std::streamsize>(image.sizeBytes()));
    return path;
}

// A disk whose table lists one volume, away from the look-alikes: what the
// tables list takes none of a scan's finds.
DiskEntry TableDisk(const fs::path& path) {
    DiskEntry disk;
    disk.path = path.string();
    disk.sizeBytes = kDiskSectors * kSector;
    PartitionEntry table;
    table.name = "Partition0";
    table.kind = fs_kind::kLinux;
    table.startSector = 1;
    table.sectorCount = 100;
    disk.partitions.push_back(table);
    return disk;
}

struct CapCase {
    std::string name;
    std::function<void(DiskEntry&)> scan;
    uint64_t lookAlikes;
    size_t listedAfterTable;  // entries past the table's one
    bool capped;
};

void PrintTo(const CapCase& c, std::ostream* os) { *os << c.name << " with " << c.lookAlikes; }

void Deep(DiskEntry& disk) {
    ProgressContext progress;
    ASSERT_EQ(DeepScan(disk, progress, 0, kDiskSectors, nullptr), 1);
}

void Precise(DiskEntry& disk) {
    ProgressContext progress;
    ASSERT_EQ(SearchLostPartitions(disk, LostPartitionMode::kPrecise, progress), 1);
}

// The deep scan's entry for the found MFT areas comes on top of the cap.
const CapCase kCapCases[] = {
    {"DeepScan", Deep, kMaxScanFinds, kMaxScanFinds + 1, false},
    {"DeepScan", Deep, kMaxScanFinds + 3, kMaxScanFinds + 1, true},
    {"Precise", Precise, kMaxScanFinds, kMaxScanFinds, false},
    {"Precise", Precise, kMaxScanFinds + 3, kMaxScanFinds, true},
};

class ScanFindsCapTest : public ::testing::TestWithParam<CapCase> {};

TEST_P(ScanFindsCapTest, ListsAtMostTheCapAndSaysWhenItWasHit) {
    const CapCase& c = GetParam();
    ScratchFolder scratch;
    DiskImage image = LookAlikeDisk(c.lookAlikes);
    DiskEntry disk = TableDisk(WriteImage(image, scratch.path() / "disk.img"));
    c.scan(disk);
    ASSERT_EQ(disk.partitions.size(), 1 + c.listedAfterTable);
    EXPECT_EQ(disk.findsCapped, c.capped);
    // The finds are the first look-alikes, each once, in disk order.
    uint64_t expected = 0;
    for (auto p = std::next(disk.partitions.begin()); p != disk.partitions.end(); ++p, expected += kSpacing) {
        if (p->kind == fs_kind::kNtfs) break;
        ASSERT_EQ(p->startSector, expected) << p->name;
        EXPECT_EQ(p->kind, fs_kind::kFat16);
    }
    EXPECT_EQ(expected, kMaxScanFinds * kSpacing);
}

INSTANTIATE_TEST_SUITE_P(Scans, ScanFindsCapTest, ::testing::ValuesIn(kCapCases),
                         [](const auto& info) { return info.param.name + std::to_string(info.param.lookAlikes); });

TEST(ScanFindsCap, ASecondSearchListsOnlyWhatTheFirstLeftOutAndClearsTheNote) {
    ScratchFolder scratch;
    DiskImage image = LookAlikeDisk(kMaxScanFinds + 3);
    DiskEntry disk = TableDisk(WriteImage(image, scratch.path() / "disk.img"));
    Precise(disk);
    ASSERT_TRUE(disk.findsCapped);
    Precise(disk);
    EXPECT_FALSE(disk.findsCapped);
    ASSERT_EQ(disk.partitions.size(), 1 + kMaxScanFinds + 3);
    EXPECT_EQ(disk.partitions.back().startSector, (kMaxScanFinds + 2) * kSpacing);
}

const std::string kCapNote = "velmora-cli: note: the scan found more volumes than it lists; only the first " +
                             std::to_string(kMaxScanFinds) + " found are listed";

// Whether standard error holds the note as a line of its own.
bool HasCapNote(const CommandResult& result) {
    auto lines = SplitLines(result.err);
    return std::find(lines.begin(), lines.end(), kCapNote) != lines.end();
}

TEST(ScanFindsCap, CliNotesTheCapOnStandardErrorAndInJson) {
    ScratchFolder scratch;
    DiskImage capped = LookAlikeDisk(kMaxScanFinds + 3);
    DiskImage plain = LookAlikeDisk(3);
    const std::string cappedPath = WriteImage(capped, scratch.path() / "capped.img").string();
    const std::string plainPath = WriteImage(plain, scratch.path() / "plain.img").string();

    for (const std::vector<std::string>& command : {std::vector<std::string>{"deep-scan"},
                                                    std::vector<std::string>{"lost-partitions", "--precise"}}) {
        SCOPED_TRACE(command.front());
        auto run = [&](bool json, const std::string& image) {
            std::vector<std::string> args{"--quiet"};
            if (json) args.push_back("--json");
            args.insert(args.end(), command.begin(), command.end());
            args.insert(args.end(), {"--image", image});
            auto result = RunVelmoraCli(args);
            EXPECT_EQ(result.exitStatus, 0) << result.err;
            return result;
        };
        auto json = run(true, cappedPath);
        auto document = ParseCliJson(json.out);
        EXPECT_EQ(document["findsCapped"], true);
        EXPECT_EQ(DisksWithPath(document, cappedPath).size(), 1u);
        EXPECT_FALSE(HasCapNote(json));
        auto text = run(false, cappedPath);
        EXPECT_TRUE(HasCapNote(text)) << text.err;

        EXPECT_EQ(ParseCliJson(run(true, plainPath).out)["findsCapped"], false);
        EXPECT_FALSE(HasCapNote(run(false, plainPath)));
    }
}

}  // namespace
}  // namespace velmora::test
