// Browsing and saving from sources that cannot be read whole: a FAT32 volume
// (mkfs.fat, mtools) and an NTFS volume with bad or stalled sectors under the
// faulty file system, and a truncated image. Listing goes on with the
// unreadable sectors read as zeros; saving names exactly the files it could
// not read whole, keeps every other file byte-exact, and exits with 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "disk/byte_view.h"
#include "support/cli_runner.h"
#include "support/fat_volume.h"
#include "support/faulty_mount.h"
#include "support/ntfs_image.h"
#include "support/save_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr uint64_t kSector = 512;

void RunTool(const std::vector<std::string>& argv) {
    auto result = test::RunCommand(argv);
    ASSERT_EQ(result.exitStatus, 0) << argv[0] << ": " << result.err;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// The first partition's row text of the only disk image named.
std::string PartitionText(const fs::path& image) {
    auto listed = test::RunVelmoraCli({"--json", "disks", "--image", image.string()});
    auto disks = test::DisksWithPath(test::ParseCliJson(listed.out), image.string());
    if (disks.empty() || disks[0]["partitions"].empty()) return "";
    return disks[0]["partitions"][0]["text"];
}

// A whole-disk FAT32 volume with clusters of one sector, its files by tree
// path (8.3 names, which mtools stores as short names only), and where its
// structures lie.
struct FatFixture {
    test::ScratchFolder scratch;
    fs::path image = scratch.path() / "fat32.img";
    std::map<std::string, std::vector<uint8_t>> files;  // below 根目录/
    uint64_t firstFatSector = 0;
    std::map<std::string, uint64_t> firstSectors;  // of each file's data

    std::string Setup() {
        if (std::string missing = test::FirstMissingProgram({"mkfs.fat", "mcopy", "mmd", "mshowfat"}); !missing.empty())
            return missing + " is not installed";
        RunTool({test::FindProgram("mkfs.fat"), "-F", "32", "-s", "1", "-C", image.string(), "66000"});
        RunTool({"mmd", "-i", image.string(), "::DOCS"});
        // Written in this order, so each lies after the one before.
        const std::pair<std::string, uint64_t> sizes[] = {
            {"KEEP.BIN", 3000}, {"DOCS/INNER.TXT", 2000}, {"HURT.BIN", 5000}, {"BIG.BIN", 40000}};
        uint32_t seed = 1;
        for (const auto& [path, size] : sizes) {
            files[path] = test::PatternBytes(size, seed++);
            fs::path local = scratch.path() / "file";
            WriteFile(local, files[path]);
            RunTool({"mcopy", "-i", image.string(), local.string(), "::" + path});
        }
        auto boot = test::ReadWholeFile(image);
        ByteView b(boot);
        firstFatSector = b.U16(14);
        uint64_t dataStart = firstFatSector + uint64_t{b.U8(16)} * b.U32(36);
        for (const auto& [path, size] : sizes) {
            auto shown = test::RunCommand({"mshowfat", "-i", image.string(), "::" + path});
            auto open = shown.out.find('<');
            if (open == std::string::npos) return "mshowfat printed no clusters for " + path + ": " + shown.out;
            firstSectors[path] = dataStart + std::stoull(shown.out.substr(open + 1)) - 2;
        }
        return "";
    }
};

struct SaveReport {
    test::CommandResult result;
    json document;
    fs::path out;
};

SaveReport Recover(const fs::path& image, const fs::path& out, std::chrono::milliseconds timeout = 60s) {
    SaveReport report;
    report.out = out;
    report.result = test::RunVelmoraCli(
        {"--json", "recover", "--image", image.string(), "--part", PartitionText(image), "--out", out.string()},
        {.timeout = timeout});
    report.document = test::ParseCliJson(report.result.out);
    return report;
}

std::vector<std::string> IncompletePaths(const SaveReport& report, const fs::path& root) {
    std::vector<std::string> paths;
    for (const auto& entry : report.document.value("incompleteFiles", json::array()))
        paths.push_back(fs::relative(entry["path"].get<std::string>(), root).string());
    return paths;
}

// Every file but those named holds exactly its bytes.
void ExpectFilesExact(const fs::path& root, const std::map<std::string, std::vector<uint8_t>>& files,
                      const std::set<std::string>& except) {
    for (const auto& [path, bytes] : files) {
        if (except.count(path)) continue;
        EXPECT_EQ(test::ReadWholeFile(root / path), bytes) << path;
    }
}

std::set<std::pair<uint64_t, std::string>> UnreadSectors(const json& document) {
    std::set<std::pair<uint64_t, std::string>> sectors;
    for (const auto& run : document.value("unreadSectors", json::array()))
        for (uint64_t i = 0; i < run["sectorCount"].get<uint64_t>(); ++i)
            sectors.insert({run["firstSector"].get<uint64_t>() + i, run["cause"].get<std::string>()});
    return sectors;
}

// Bad sectors in the first FAT and in one file: the FAT's sector comes from
// the second copy, so every chain still reads; the file is named incomplete
// and holds zeros only where its sector was.
TEST(UnreadableSources, FatVolumeWithABadFatSectorAndABadFileSector) {
    FatFixture fat;
    if (auto why = fat.Setup(); !why.empty()) GTEST_SKIP() << why;
    uint64_t hurt = fat.firstSectors["HURT.BIN"] + 1;
    test::FaultyMount mount(fat.image, {fat.firstFatSector, hurt});
    if (!mount.Available()) GTEST_SKIP() << mount.WhyUnavailable();

    auto listed = test::RunVelmoraCli({"--json", "ls", "--image", mount.Image().string(), "--part",
                                       PartitionText(mount.Image()), "--recursive"});
    ASSERT_EQ(listed.exitStatus, 0) << listed.err;
    auto entries = test::ParseCliJson(listed.out)["entries"];
    std::set<std::string> paths;
    for (const auto& entry : entries) paths.insert(entry["path"]);
    for (const auto& [path, bytes] : fat.files) EXPECT_TRUE(paths.count("根目录/" + path)) << path;
    EXPECT_EQ(UnreadSectors(test::ParseCliJson(listed.out)),
              (std::set<std::pair<uint64_t, std::string>>{{fat.firstFatSector, "I/O error"}}));
    EXPECT_NE(listed.err.find("could not read sector " + std::to_string(fat.firstFatSector)), std::string::npos)
        << listed.err;

    auto saved = Recover(mount.Image(), fat.scratch.path() / "out");
    EXPECT_EQ(saved.result.exitStatus, 1) << saved.result.err;
    EXPECT_EQ(saved.document.value("incomplete", -1), 1);
    EXPECT_EQ(saved.document.value("failed", -1), 0);
    EXPECT_EQ(saved.document.value("files", -1), 3);
    fs::path root = saved.out / "根目录";
    EXPECT_EQ(IncompletePaths(saved, root), std::vector<std::string>{"HURT.BIN"});
    ExpectFilesExact(root, fat.files, {"HURT.BIN"});
    auto expected = fat.files["HURT.BIN"];
    std::fill_n(expected.begin() + kSector, kSector, uint8_t{0});
    EXPECT_EQ(test::ReadWholeFile(root / "HURT.BIN"), expected);
    EXPECT_TRUE(UnreadSectors(saved.document).count({hurt, "I/O error"}));
}

// A sector that never answers costs its bound, not the disk's patience: the
// save ends long before the stall would, and says which file it cut.
TEST(UnreadableSources, StalledSectorEndsWithinItsBound) {
    FatFixture fat;
    if (auto why = fat.Setup(); !why.empty()) GTEST_SKIP() << why;
    uint64_t stalled = fat.firstSectors["HURT.BIN"] + 2;
    test::FaultyMount mount(fat.image, {}, {stalled}, 60s);
    if (!mount.Available()) GTEST_SKIP() << mount.WhyUnavailable();

    auto saved = Recover(mount.Image(), fat.scratch.path() / "out", 30s);
    ASSERT_FALSE(saved.result.timedOut) << "the save waited on the stalled sector";
    EXPECT_EQ(saved.result.exitStatus, 1) << saved.result.err;
    fs::path root = saved.out / "根目录";
    EXPECT_EQ(IncompletePaths(saved, root), std::vector<std::string>{"HURT.BIN"});
    ExpectFilesExact(root, fat.files, {"HURT.BIN"});
    auto hurt = test::ReadWholeFile(root / "HURT.BIN");
    ASSERT_EQ(hurt.size(), fat.files["HURT.BIN"].size());
    EXPECT_TRUE(std::equal(hurt.begin(), hurt.begin() + 2 * kSector, fat.files["HURT.BIN"].begin()));
    EXPECT_TRUE(UnreadSectors(saved.document).count({stalled, "no answer"}));
}

// An image cut inside a file: the tree still lists, and the save names the
// cut file as incomplete.
TEST(UnreadableSources, TruncatedImageNamesTheCutFiles) {
    FatFixture fat;
    if (auto why = fat.Setup(); !why.empty()) GTEST_SKIP() << why;
    uint64_t cut = (fat.firstSectors["BIG.BIN"] + 30) * kSector;
    fs::resize_file(fat.image, cut);

    auto listed = test::RunVelmoraCli(
        {"ls", "--image", fat.image.string(), "--part", PartitionText(fat.image), "--recursive"});
    ASSERT_EQ(listed.exitStatus, 0) << listed.err;
    EXPECT_NE(listed.out.find("根目录/BIG.BIN"), std::string::npos) << listed.out;

    auto saved = Recover(fat.image, fat.scratch.path() / "out");
    EXPECT_EQ(saved.result.exitStatus, 1) << saved.result.err;
    fs::path root = saved.out / "根目录";
    EXPECT_EQ(IncompletePaths(saved, root), std::vector<std::string>{"BIG.BIN"});
    ExpectFilesExact(root, fat.files, {"BIG.BIN"});
    auto big = test::ReadWholeFile(root / "BIG.BIN");
    EXPECT_TRUE(std::equal(big.begin(), big.begin() + 30 * kSector, fat.files["BIG.BIN"].begin()));
}

// An NTFS volume with a bad MFT record and a bad cluster in a file: the
// record's file is missing from the tree and its sector is named; the file
// with the bad cluster is named incomplete; the others are exact.
TEST(UnreadableSources, NtfsVolumeWithABadRecordAndABadCluster) {
    constexpr uint64_t kCluster = test::HandNtfsVolume::kClusterBytes;
    test::HandNtfsVolume v;
    std::map<std::string, std::vector<uint8_t>> files = {
        {"docs/good.bin", test::PatternBytes(2 * kCluster, 1)},
        {"docs/cut.bin", test::PatternBytes(3 * kCluster, 2)},
        {"docs/lost.txt", test::PatternBytes(300, 3)},
    };
    v.PutRecord(30, test::NamedRecord(30, 3, 5, "docs").End().Build());
    v.PutCluster(200, files["docs/good.bin"]);
    v.PutRecord(31, test::NamedRecord(31, 1, 30, "good.bin")
                        .NonResident({.runs = test::EncodeRuns({{200, 2}}), .realSize = 2 * kCluster})
                        .End()
                        .Build());
    v.PutCluster(100, files["docs/cut.bin"]);
    v.PutRecord(32, test::NamedRecord(32, 1, 30, "cut.bin")
                        .NonResident({.runs = test::EncodeRuns({{100, 3}}), .realSize = 3 * kCluster})
                        .End()
                        .Build());
    v.PutRecord(33, test::NamedRecord(33, 1, 30, "lost.txt").ResidentData(files["docs/lost.txt"]).End().Build());
    uint64_t lostRecord = test::HandNtfsVolume::kMftCluster * test::HandNtfsVolume::kSectorsPerCluster + 2 * 33;
    uint64_t badCluster = 101 * test::HandNtfsVolume::kSectorsPerCluster + 3;

    test::ScratchFolder scratch;
    fs::path backing = scratch.path() / "ntfs.img";
    WriteFile(backing, v.image().bytes());
    test::FaultyMount mount(backing, {lostRecord, badCluster});
    if (!mount.Available()) GTEST_SKIP() << mount.WhyUnavailable();

    auto listed = test::RunVelmoraCli({"--json", "ls", "--image", mount.Image().string(), "--part",
                                       PartitionText(mount.Image()), "--recursive"});
    ASSERT_EQ(listed.exitStatus, 0) << listed.err;
    auto document = test::ParseCliJson(listed.out);
    std::set<std::string> paths;
    for (const auto& entry : document["entries"]) paths.insert(entry["path"]);
    EXPECT_TRUE(paths.count("根目录/docs/good.bin") && paths.count("根目录/docs/cut.bin")) << listed.out;
    EXPECT_FALSE(paths.count("根目录/docs/lost.txt"));
    EXPECT_TRUE(UnreadSectors(document).count({lostRecord, "I/O error"})) << listed.out;

    files.erase("docs/lost.txt");
    auto saved = Recover(mount.Image(), scratch.path() / "out");
    EXPECT_EQ(saved.result.exitStatus, 1) << saved.result.err;
    fs::path root = saved.out / "根目录";
    EXPECT_EQ(IncompletePaths(saved, root), std::vector<std::string>{"docs/cut.bin"});
    ExpectFilesExact(root, files, {"docs/cut.bin"});
    auto expected = files["docs/cut.bin"];
    std::fill_n(expected.begin() + kCluster + 3 * kSector, kSector, uint8_t{0});
    EXPECT_EQ(test::ReadWholeFile(root / "docs/cut.bin"), expected);
}

}  // namespace
}  // namespace velmora
