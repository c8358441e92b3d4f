// The scanner commands of velmora-cli on images made by the real tools: a
// scan, its result saved, then loaded to list and recover what it found.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/save_test_support.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

const fs::path kDeepScan = fs::path(VELMORA_FIXTURE_DIR) / "deep-scan";
const fs::path kCarving = fs::path(VELMORA_FIXTURE_DIR) / "carving";

std::string Checksum(const fs::path& file) { return RunCommand({"sha256sum", file.string()}).out.substr(0, 64); }

// Runs velmora-cli and expects it to succeed; its JSON output.
nlohmann::json Cli(const std::vector<std::string>& args) {
    auto result = RunVelmoraCli(args);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return ParseCliJson(result.out);
}

// Checks after each test that the source image is unchanged.
class ScanCliTest : public ::testing::Test {
protected:
    void Use(const fs::path& image) {
        image_ = image;
        before_ = Checksum(image);
        modified_ = fs::last_write_time(image);
    }
    void TearDown() override {
        if (image_.empty()) return;
        EXPECT_EQ(Checksum(image_), before_) << image_;
        EXPECT_EQ(fs::last_write_time(image_), modified_) << image_;
    }
    fs::path image_;
    std::string before_;
    fs::file_time_type modified_;
    ScratchFolder scratch_;
};

TEST_F(ScanCliTest, RebuiltFat32VolumeIsListedAndRecoveredFromASavedDeepScan) {
    if (!fs::exists(kDeepScan / "fat32-noboot.img")) GTEST_SKIP() << "no deep-scan fixture in " << kDeepScan;
    Use(kDeepScan / "fat32-noboot.img");
    const std::string image = image_.string(), scan = (scratch_.path() / "noboot.qmx_scn").string();
    auto scanned = Cli({"--json", "deep-scan", "--image", image, "--save-scan", scan});
    ASSERT_EQ(scanned["disks"].size(), 1u);
    auto partitions = scanned["disks"][0]["partitions"];
    ASSERT_FALSE(partitions.empty());
    EXPECT_EQ(partitions[0]["origin"], 1) << "rebuilt";
    EXPECT_EQ(partitions[0]["fileType"], "FAT32");
    EXPECT_GT(scanned["disks"][0]["foundDirectorySectors"].get<int>(), 0);

    // Loaded again, the same partitions and collections, without a new scan.
    auto loaded = Cli({"--json", "disks", "--image", image, "--load-scan", scan});
    auto& disk = loaded["disks"].back();
    EXPECT_EQ(disk["partitions"], partitions);
    EXPECT_EQ(disk["foundDirectorySectors"], scanned["disks"][0]["foundDirectorySectors"]);

    auto listed = Cli({"--json", "ls", "--image", image, "--load-scan", scan, "--part", "Partition0", "--recursive"});
    std::set<std::string> names;
    for (const auto& entry : listed["entries"]) names.insert(entry["name"].get<std::string>());
    EXPECT_TRUE(names.count("HELLO.TXT") || names.count("hello.txt")) << listed.dump();

    fs::path out = scratch_.path() / "out";
    Cli({"--json", "recover", "--image", image, "--load-scan", scan, "--part", "Partition0", "--out", out.string()});
    std::map<std::string, std::vector<uint8_t>> saved;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        if (entry.is_regular_file()) saved[entry.path().filename().string()] = ReadWholeFile(entry.path());
    }
    auto big = saved.count("BIG.BIN") ? saved["BIG.BIN"] : saved["big.bin"];
    EXPECT_EQ(big, ReadWholeFile(kDeepScan / "files/pics/big.bin"));
}

TEST_F(ScanCliTest, ScanResultOfAnotherDiskOrAMalformedOneIsRefused) {
    if (!fs::exists(kDeepScan / "fat32-backup.img")) GTEST_SKIP() << "no deep-scan fixture in " << kDeepScan;
    Use(kDeepScan / "fat32-backup.img");
    const std::string scan = (scratch_.path() / "backup.qmx_scn").string();
    Cli({"--json", "lost-partitions", "--precise", "--image", image_.string(), "--save-scan", scan});

    auto other = RunVelmoraCli({"disks", "--image", (kDeepScan / "fat32-noboot.img").string(), "--load-scan", scan});
    EXPECT_EQ(other.exitStatus, 1);
    EXPECT_NE(other.err.find("不是该磁盘的信息"), std::string::npos) << other.err;

    fs::path broken = scratch_.path() / "broken.qmx_scn";
    std::ofstream(broken, std::ios::binary) << "fat32-backup.img\r\n3\r\n1\r\n";
    auto malformed = RunVelmoraCli({"disks", "--image", image_.string(), "--load-scan", broken.string()});
    EXPECT_EQ(malformed.exitStatus, 1);
    EXPECT_NE(malformed.err.find("nothing was loaded"), std::string::npos) << malformed.err;
}

TEST_F(ScanCliTest, LostPartitionSearchFindsTheVolumeWhoseEntryAndBootSectorWentInBothModes) {
    if (!fs::exists(kDeepScan / "fat32-backup.img")) GTEST_SKIP() << "no deep-scan fixture in " << kDeepScan;
    Use(kDeepScan / "fat32-backup.img");
    // The backup boot sector at hidden sectors + 6 gives the volume's start.
    auto found = Cli({"--json", "lost-partitions", "--precise", "--image", image_.string()});
    auto partitions = found["disks"][0]["partitions"];
    ASSERT_EQ(partitions.size(), 1u) << partitions.dump();
    EXPECT_EQ(partitions[0]["startSector"], 2048);
    EXPECT_EQ(partitions[0]["sectorCount"], 143360);
    EXPECT_EQ(partitions[0]["fileType"], "FAT32");
    EXPECT_EQ(partitions[0]["origin"], 2);
}

// Every file planted in random data comes back as the sectors it covers.
TEST_F(ScanCliTest, DeepScanCarvesPlantedFilesAndRecoverSavesThemAsWholeSectors) {
    if (!fs::exists(kCarving / "planted.tsv")) GTEST_SKIP() << "no carving fixture in " << kCarving;
    Use(kCarving / "planted.img");
    const std::string scan = (scratch_.path() / "planted.qmx_scn").string();
    auto scanned = Cli({"--json", "deep-scan", "--image", image_.string(), "--save-scan", scan});
    std::map<uint64_t, std::pair<uint64_t, std::string>> found;
    for (const auto& f : scanned["disks"][0]["foundFiles"])
        found[f["startSector"]] = {f["size"].get<uint64_t>(), f["name"].get<std::string>()};

    fs::path out = scratch_.path() / "out";
    Cli({"--json", "recover", "--image", image_.string(), "--load-scan", scan, "--out", out.string()});
    auto imageBytes = ReadWholeFile(image_);
    std::ifstream manifest(kCarving / "planted.tsv");
    std::string line;
    int planted = 0;
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        uint64_t sector = 0, length = 0;
        std::string name, source;
        fields >> sector >> length >> name >> source;
        ++planted;
        ASSERT_TRUE(found.count(sector)) << source << " at " << sector;
        EXPECT_EQ(found[sector], std::make_pair(length, name)) << source;
        auto saved = ReadWholeFile(out / "Extra Found Files" / name);
        uint64_t padded = (length + 511) / 512 * 512;
        ASSERT_EQ(saved.size(), padded) << name;
        EXPECT_TRUE(std::equal(saved.begin(), saved.end(), imageBytes.begin() + static_cast<std::ptrdiff_t>(sector * 512)))
            << name;
        auto original = ReadWholeFile(kCarving / "files" / source);
        ASSERT_LE(original.size(), saved.size());
        EXPECT_TRUE(std::equal(original.begin(), original.end(), saved.begin())) << name << " holds " << source;
    }
    EXPECT_GT(planted, 0);
    EXPECT_EQ(found.size(), static_cast<size_t>(planted)) << "nothing found in the random data between them";
}

}  // namespace
}  // namespace velmora::test
