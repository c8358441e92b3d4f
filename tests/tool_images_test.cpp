// Partition lists of images made by the real partitioning and mkfs tools
// (tests/fixtures/build-tool-images.sh), read through `velmora-cli --json disks`.
#include <map>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_runner.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

struct ExpectedPartition {
    std::string name;
    int kind;
    int tableLevel;
    uint64_t startSector;
    uint64_t sectorCount;
    std::string label;
    std::string extVersion;
    std::string fileType;
};

struct ToolImageCase {
    std::string image;
    std::vector<std::string> tools;
    std::vector<ExpectedPartition> partitions;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ToolImageCase& c, std::ostream* os) { *os << c.image; }

// Starts and sizes follow the layouts in build-tool-images.sh (checked there
// with partx). FAT labels are the 11 bytes of the label entry, blanks included.
const std::vector<ToolImageCase> kToolImageCases = {
    {"mbr-primary.img",
     {"sfdisk", "partx", "mkfs.fat", "mkntfs", "mkfs.exfat"},
     {
         {"Partition0", 6, 1, 2048, 32768, "PRIFAT16   ", "", "FAT16"},
         {"Partition1", 12, 1, 34816, 73728, "PRIFAT32   ", "", "FAT32"},
         {"Partition2", 7, 1, 108544, 16384, "PriNtfs", "", "NTFS"},
         // exFAT in a type-7 slot.
         {"Partition3", 5, 1, 124928, 16384, "PriExfat", "", "exFAT"},
     }},
    {"mbr-logical.img",
     {"sfdisk", "partx", "mkfs.ext2", "mkfs.ext3", "mkfs.ext4", "debugfs", "mkfs.fat", "mkfs.exfat"},
     {
         {"Partition0", 131, 1, 2048, 16384, "priext2", "EXT2", "EXT2"},
         // The extended slot gives no entry; its logicals number on.
         {"Partition1", 131, 2, 20480, 16384, "logext3", "EXT3", "EXT3"},
         {"Partition2", 131, 2, 38912, 16384, "logext4", "EXT4", "EXT4"},
         {"Partition3", 14, 2, 57344, 32768, "LOGFAT16   ", "", "FAT16"},
         {"Partition4", 5, 2, 92160, 16384, "LogExfat", "", "exFAT"},
     }},
    {"gpt.img",
     {"sgdisk", "partx", "mkfs.fat", "mkntfs", "mkfs.exfat", "mkfs.ext4", "debugfs"},
     {
         // The protective slot spans sector 1 to the disk's end with a count
         // below 0xFFFFFFF8, so no "Partition0" of kind 0xEE stands first.
         {"gptfat32(fat)0", 11, 1, 2048, 73728, "GPTFAT32   ", "", "FAT32"},
         {"gptntfs(NTFS)1", 7, 1, 75776, 16384, "GptNtfs", "", "NTFS"},
         {"gptexfat(exFat)2", 5, 1, 92160, 16384, "GptExfat", "", "exFAT"},
         // 12 MiB of ext4 in a 16 MiB partition: the size is the superblock's.
         {"gptext4Partition3", 131, 1, 108544, 24576, "gptext4", "EXT4", "EXT4"},
         // A FAT16 in a partition of the Linux type, told by its boot sector.
         {"linuxdata(fat)4", 6, 1, 141312, 32768, "LINUXFAT   ", "", "FAT16"},
     }},
    // `sgdisk -d 1` leaves the first entry of the array all zeros: a hole,
    // not the table's end. The partitions listed are numbered on from 0.
    {"gpt-hole-first.img",
     {"sgdisk", "partx", "mkfs.fat"},
     {
         {"two(fat)0", 6, 1, 34816, 32768, "TWO        ", "", "FAT16"},
         {"three(fat)1", 6, 1, 67584, 32768, "THREE      ", "", "FAT16"},
     }},
    {"gpt-hole-middle.img",
     {"sgdisk", "partx", "mkfs.fat"},
     {
         {"one(fat)0", 6, 1, 2048, 32768, "ONE        ", "", "FAT16"},
         {"three(fat)1", 6, 1, 67584, 32768, "THREE      ", "", "FAT16"},
     }},
    // The primary header overwritten, or one primary entry changed under its
    // array's CRC-32: the backup table at the disk's end is read instead.
    {"gpt-bad-header.img",
     {"sgdisk", "partx", "mkfs.fat"},
     {
         {"one(fat)0", 6, 1, 2048, 32768, "ONE        ", "", "FAT16"},
         {"two(fat)1", 6, 1, 34816, 32768, "TWO        ", "", "FAT16"},
         {"three(fat)2", 6, 1, 67584, 32768, "THREE      ", "", "FAT16"},
     }},
    {"gpt-bad-array.img",
     {"sgdisk", "partx", "mkfs.fat"},
     {
         {"one(fat)0", 6, 1, 2048, 32768, "ONE        ", "", "FAT16"},
         {"two(fat)1", 6, 1, 34816, 32768, "TWO        ", "", "FAT16"},
         {"three(fat)2", 6, 1, 67584, 32768, "THREE      ", "", "FAT16"},
     }},
    // FAT16 under 32 MiB keeps its size in the 16-bit field at 19.
    {"whole-fat16.img", {"mkfs.fat"}, {{"Partition0", 6, 1, 0, 32768, "WHOLE16    ", "", "FAT16"}}},
    {"whole-fat32.img", {"mkfs.fat"}, {{"Partition0", 12, 1, 0, 73728, "WHOLE32    ", "", "FAT32"}}},
    // mkntfs keeps the last sector for the backup boot sector.
    {"whole-ntfs.img", {"mkntfs"}, {{"Partition0", 7, 1, 0, 16383, "WholeNtfs", "", "NTFS"}}},
    {"whole-exfat.img", {"mkfs.exfat"}, {{"Partition0", 5, 1, 0, 16384, "WholeExfat", "", "exFAT"}}},
    // No boot signature: found by its superblock; 12 MiB of ext4 in a 16 MiB file.
    {"whole-ext4.img", {"mkfs.ext4", "debugfs"}, {{"Partition0", 131, 1, 0, 24576, "wholeext4", "EXT4", "EXT4"}}},
};

// The one disk that `disks --image PATH` lists for the image, or a failure.
::testing::AssertionResult ReadImageDisk(const fs::path& image, nlohmann::json& disk) {
    auto run = RunVelmoraCli({"--json", "disks", "--image", image.string()});
    if (run.exitStatus != 0) {
        return ::testing::AssertionFailure() << "exit status " << run.exitStatus << ", stderr: " << run.err;
    }
    auto document = ParseCliJson(run.out);
    if (document.is_discarded()) return ::testing::AssertionFailure() << "not JSON: " << run.out;
    auto disks = DisksWithPath(document, image.string());
    if (disks.size() != 1) return ::testing::AssertionFailure() << disks.size() << " disks with path " << image;
    disk = disks.front();
    return ::testing::AssertionSuccess();
}

void ExpectPartitions(const nlohmann::json& disk, const std::vector<ExpectedPartition>& expected) {
    const auto& parts = disk["partitions"];
    ASSERT_EQ(parts.size(), expected.size()) << parts.dump(2);
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& want = expected[i];
        const auto& got = parts[i];
        SCOPED_TRACE("partition " + std::to_string(i) + " (" + want.name + ")");
        EXPECT_EQ(got["name"], want.name);
        EXPECT_EQ(got["kind"], want.kind);
        EXPECT_EQ(got["tableLevel"], want.tableLevel);
        EXPECT_EQ(got["startSector"], want.startSector);
        EXPECT_EQ(got["sectorCount"], want.sectorCount);
        EXPECT_EQ(got["label"], want.label);
        EXPECT_EQ(got["extVersion"], want.extVersion);
        EXPECT_EQ(got["fileType"], want.fileType);
        EXPECT_EQ(got["origin"], 0);
        EXPECT_EQ(got["driveLetter"], "");
    }
}

// Skips when a tool is missing; fails when the tools are there but the image
// is not (its build failed: see the output of build_tool_images).
#define VELMORA_REQUIRE_TOOL_IMAGE(image, tools)                                                          \
    do {                                                                                                   \
        if (auto missing = FirstMissingProgram(tools); !missing.empty()) {                                 \
            GTEST_SKIP() << (image).filename() << " needs " << missing << ", which is not installed";      \
        }                                                                                                  \
        ASSERT_TRUE(fs::is_regular_file(image))                                                            \
            << (image) << " was not built although its tools are installed; see build_tool_images";      \
    } while (0)

class ToolImageTest : public ::testing::TestWithParam<ToolImageCase> {};

TEST_P(ToolImageTest, ListsThePartitionsTheToolsWrote) {
    const auto& c = GetParam();
    fs::path image = fs::path(VELMORA_FIXTURE_DIR) / c.image;
    VELMORA_REQUIRE_TOOL_IMAGE(image, c.tools);
    nlohmann::json disk;
    ASSERT_TRUE(ReadImageDisk(image, disk));
    EXPECT_EQ(disk["key"], c.image);
    EXPECT_EQ(disk["sizeBytes"], fs::file_size(image));
    EXPECT_EQ(disk["entryKind"], 0);
    ExpectPartitions(disk, c.partitions);
}

INSTANTIATE_TEST_SUITE_P(Images, ToolImageTest, ::testing::ValuesIn(kToolImageCases),
                         [](const ::testing::TestParamInfo<ToolImageCase>& info) {
                             std::string name = info.param.image.substr(0, info.param.image.find('.'));
                             for (char& ch : name) {
                                 if (ch == '-') ch = '_';
                             }
                             return name;
                         });

TEST(DemoDisk, HasItsFourPartitions) {
    fs::path script = fs::path(VELMORA_SOURCE_DIR) / "scripts" / "make-demo-disk.sh";
    if (!fs::exists(script)) GTEST_SKIP() << script << " does not exist";
    fs::path image = fs::path(VELMORA_FIXTURE_DIR) / "demo-disk.img";
    VELMORA_REQUIRE_TOOL_IMAGE(image, (std::vector<std::string>{"sfdisk", "partx", "mkfs.fat", "mkntfs", "mkfs.ext4", "debugfs",
                                                                "mmd", "mcopy", "mdel", "mdeltree"}));
    nlohmann::json disk;
    ASSERT_TRUE(ReadImageDisk(image, disk));
    EXPECT_EQ(disk["key"], "demo-disk.img");
    ExpectPartitions(disk, {
                               {"Partition0", 12, 1, 2048, 81920, "DEMO32     ", "", "FAT32"},
                               {"Partition1", 7, 1, 83968, 32768, "DEMONTFS", "", "NTFS"},
                               {"Partition2", 6, 2, 118784, 32768, "DEMO16     ", "", "FAT16"},
                               {"Partition3", 131, 2, 153600, 16384, "demoext4", "EXT4", "EXT4"},
                           });
}

TEST(DemoDisk, LsListsLiveAndDeletedFilesOfEachFatPartition) {
    fs::path image = fs::path(VELMORA_FIXTURE_DIR) / "demo-disk.img";
    VELMORA_REQUIRE_TOOL_IMAGE(image, (std::vector<std::string>{"sfdisk", "partx", "mkfs.fat", "mmd", "mcopy", "mdel"}));
    for (const char* part : {"Partition0", "Partition2"}) {
        SCOPED_TRACE(part);
        auto result = RunVelmoraCli({"--json", "ls", "--image", image.string(), "--part", part, "--recursive"});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        auto document = ParseCliJson(result.out);
        EXPECT_EQ(document["disk"], "demo-disk.img");
        EXPECT_EQ(document["engine"], std::string(part) == "Partition0" ? "FAT32" : "FAT16");
        std::map<std::string, nlohmann::json> byPath;
        for (const auto& entry : document["entries"]) byPath[entry["path"]] = entry;
        ASSERT_TRUE(byPath.count("根目录/Documents/Lost chapter.txt"));
        const auto& lost = byPath["根目录/Documents/Lost chapter.txt"];
        EXPECT_EQ(lost["status"], "已删除文件");
        EXPECT_EQ(lost["nodeKind"], 2);
        EXPECT_EQ(lost["parentId"], byPath["根目录/Documents"]["id"]);
        EXPECT_EQ(lost["modified"].get<std::string>().size(), std::string("2026-01-01 00:00:00").size());
        EXPECT_EQ(byPath["根目录/Old"]["status"], "已删除文件夹");
        EXPECT_EQ(byPath["根目录/Old/old-draft.txt"]["status"], "已删除文件");
        EXPECT_EQ(byPath["根目录/Pictures/Holiday photo.jpg"]["size"], 200000);
        EXPECT_EQ(byPath["根目录"]["parentId"], nullptr);
    }
    // One level below a path.
    auto below = RunVelmoraCli({"--json", "ls", "--image", image.string(), "--part", "Partition0", "--path", "根目录/Documents"});
    ASSERT_EQ(below.exitStatus, 0) << below.err;
    std::vector<std::string> names;
    auto belowDocument = ParseCliJson(below.out);
    for (const auto& entry : belowDocument["entries"]) names.push_back(entry["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"Reports", "notes.txt", "Lost chapter.txt"}));
}

TEST(DemoDisk, LsRefusesWhatItCannotBrowse) {
    fs::path image = fs::path(VELMORA_FIXTURE_DIR) / "demo-disk.img";
    VELMORA_REQUIRE_TOOL_IMAGE(image, (std::vector<std::string>{"sfdisk", "partx", "mkfs.fat"}));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"ls", "--image", image.string()}, 2, "--part"},
        {{"ls", "--image", image.string(), "--part", "Partition9"}, 1, "no partition Partition9"},
        {{"ls", "--image", image.string(), "--part", "Partition3"}, 1, "cannot be browsed"},
        {{"ls", "--image", image.string(), "--part", "Partition0", "--path", "根目录/nothing"}, 1, "no item"},
        {{"ls", "--part", "Partition0"}, 1, "no disk chosen"},
        {{"ls", "--image", image.string(), "--disk", "nosuchdisk", "--part", "Partition0"}, 1, "no disk nosuchdisk"},
    };
    for (const auto& c : cases) {
        auto result = RunVelmoraCli(c.args);
        EXPECT_EQ(result.exitStatus, c.status) << c.message;
        auto lines = SplitLines(result.err);
        ASSERT_FALSE(lines.empty()) << c.message;
        EXPECT_NE(lines.back().find(c.message), std::string::npos) << lines.back();
    }
}

}  // namespace
}  // namespace velmora::test
