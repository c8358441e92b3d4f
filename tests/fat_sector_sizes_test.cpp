// FAT12, FAT16 and FAT32 volumes laid out in sectors of 4096, 2048 and 1024
// bytes by mkfs.fat and filled by mtools (tests/fixtures/make-fat-4k.sh),
// beside one of 512-byte sectors filled the same way: the tree lists what
// sleuthkit lists, live and deleted, with the same sizes; what is saved is
// what mtools reads, a fragmented file and a file of several clusters in the
// FAT16 root region among them, and a deleted file whose clusters stayed free
// comes back whole; after the volume is formatted again, the format scan
// finds its folders and their files. The engine's geometry, in 512-byte
// sectors, is checked against fsstat.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "fs/fat/fat_layout.h"
#include "fs/fat/fat_volume.h"
#include "support/cli_runner.h"
#include "support/faulty_source.h"
#include "support/held_trees.h"
#include "support/save_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::ReadWholeFile;

const fs::path kFixture = fs::path(VELMORA_FIXTURE_DIR) / "fat-4k";
const std::string kRoot = "根目录/";

// Below the root: path -> "file SIZE" or "folder", with " deleted" after.
using Listing = std::map<std::string, std::string>;

std::string Described(bool folder, bool deleted, uint64_t size) {
    return (folder ? std::string("folder") : "file " + std::to_string(size)) + (deleted ? " deleted" : "");
}

Listing VelmoraListing(const fs::path& image) {
    auto result = test::RunVelmoraCli({"--json", "ls", "--image", image.string(), "--part", "#0", "--recursive"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    Listing listing;
    const auto document = test::ParseCliJson(result.out);
    for (const auto& entry : document["entries"]) {
        std::string path = entry["path"];
        if (!path.starts_with(kRoot)) continue;
        int kind = entry["nodeKind"];  // 1, 3 folders; 1, 2 deleted
        listing[path.substr(kRoot.size())] = Described(kind == 1 || kind == 3, kind <= 2, entry["size"]);
    }
    return listing;
}

// fls -l -r -p: "r/r * 12:<TAB>path<TAB>four times<TAB>size<TAB>uid<TAB>gid",
// "*" for a deleted entry; its own virtual files are left out.
Listing SleuthkitListing(const fs::path& image) {
    auto result = test::RunCommand({test::FindProgram("fls"), "-l", "-r", "-p", image.string()});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    Listing listing;
    for (const auto& line : test::SplitLines(result.out)) {
        std::vector<std::string> fields;
        for (size_t at = 0, tab; at <= line.size(); at = tab + 1) {
            tab = std::min(line.find('\t', at), line.size());
            fields.push_back(line.substr(at, tab - at));
        }
        if (fields.size() < 7 || fields[0].starts_with("v/v") || fields[0].starts_with("V/V")) continue;
        listing[fields[1]] = Described(fields[0].starts_with("d/d"), fields[0].find('*') != std::string::npos,
                                       std::stoull(fields[6]));
    }
    return listing;
}

// What fsstat tells of a FAT volume, in bytes from its start.
struct SleuthkitGeometry {
    uint64_t sectorBytes = 0, clusterBytes = 0, fatStart = 0, fatBytes = 0, clustersStart = 0;
};

SleuthkitGeometry SleuthkitFatGeometry(const fs::path& image) {
    auto result = test::RunCommand({test::FindProgram("fsstat"), image.string()});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    std::map<std::string, std::pair<uint64_t, uint64_t>> found;
    const std::regex line(R"(^\**\s*(Sector Size|Cluster Size|FAT 0|Cluster Area): (\d+)(?: - (\d+))?)");
    for (const auto& text : test::SplitLines(result.out)) {
        std::smatch m;
        if (std::regex_search(text, m, line)) found[m[1]] = {std::stoull(m[2]), m[3].matched ? std::stoull(m[3]) : 0};
    }
    SleuthkitGeometry g;
    g.sectorBytes = found["Sector Size"].first;
    g.clusterBytes = found["Cluster Size"].first;
    g.fatStart = found["FAT 0"].first * g.sectorBytes;
    g.fatBytes = (found["FAT 0"].second + 1) * g.sectorBytes - g.fatStart;
    g.clustersStart = found["Cluster Area"].first * g.sectorBytes;
    return g;
}

// The tree below node: "path kind size" for each.
void Collect(const FatNode& node, const std::string& path, std::set<std::string>& into) {
    for (const FatNode& child : node.children) {
        std::string at = path + "/" + child.name;
        into.insert(at + " " + std::to_string(static_cast<int>(child.Kind())) + " " + std::to_string(child.size));
        Collect(child, at, into);
    }
}

class FatSectorSizeTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (auto reason = test::FixtureSkipReason(kFixture, "deleted.tsv")) GTEST_SKIP() << *reason;
        image_ = kFixture / (std::string(GetParam()) + ".img");
        ASSERT_TRUE(fs::is_regular_file(image_)) << image_;
    }

    // Every file mtools reads from image, copied below folder.
    void MtoolsCopy(const fs::path& image, const fs::path& folder) {
        fs::create_directories(folder);
        auto result =
            test::RunCommand({test::FindProgram("mcopy"), "-s", "-n", "-i", image.string(), "::*", folder.string() + "/"},
                             {.environment = {{"MTOOLS_SKIP_CHECK", "1"}}});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
    }

    // recover of the whole partition into out; some deleted files were
    // overwritten, so the run may end with incomplete files.
    void Recover(const fs::path& image, const fs::path& out, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"recover", "--image", image.string(), "--part", "#0", "--out", out.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        auto result = test::RunVelmoraCli(args);
        ASSERT_TRUE(result.exitStatus == 0 || result.exitStatus == 1) << result.err;
    }

    // deleted.tsv rows of this image: path below the root -> source.
    std::map<std::string, fs::path> DeletedFiles() const {
        std::map<std::string, fs::path> files;
        for (const auto& row : test::ReadTsvRows(kFixture / "deleted.tsv"))
            if (row.size() == 3 && row[0] == image_.filename()) files[row[1]] = kFixture / row[2];
        return files;
    }

    fs::path image_;
};

// The engine on the volume's bytes: every count in 512-byte sectors, as
// fsstat places the FAT and the clusters; a first FAT copy that cannot be
// read is taken from the second. With the first sector lost, a FAT32 volume
// is read through the boot sector's copy six of its own sectors on, and a
// FAT16 one is laid out again from its two FAT copies and the directory
// clusters (FAT12 is not rebuilt).
TEST_P(FatSectorSizeTest, GeometryInSectorsOf512Bytes) {
    if (auto missing = test::FirstMissingProgram({"fsstat"}); !missing.empty()) GTEST_SKIP() << missing << " is missing";
    const std::string name = GetParam();
    const bool fat32 = name.starts_with("fat32");
    const SleuthkitGeometry expected = SleuthkitFatGeometry(image_);
    ASSERT_GT(expected.sectorBytes, 0u);
    const std::vector<uint8_t> bytes = ReadWholeFile(image_);
    auto open = [&](std::vector<uint8_t> volume, std::set<uint64_t> unreadable) {
        PartitionEntry p;
        p.kind = fat32 ? fs_kind::kFat32Lba : name.starts_with("fat12") ? fs_kind::kFat12 : fs_kind::kFat16;
        p.sectorCount = volume.size() / 512;
        p.sectorsPerCluster = 0;  // as a partition whose boot sector is lost comes
        auto source = std::make_unique<test::FaultySource>(std::move(volume), std::move(unreadable));
        VolumeReader reader(std::make_shared<const platform::DeviceHandle>(std::move(source)));
        ProgressContext progress;
        DiskEntry disk;
        EXPECT_TRUE(OpenFatVolume(p, disk, reader, fat32, progress));
        return p;
    };
    auto treeOf = [](const PartitionEntry& p) {
        std::set<std::string> tree;
        Collect(test::FatOf(p).root, "", tree);
        return tree;
    };

    const PartitionEntry p = open(bytes, {});
    EXPECT_EQ(p.bytesPerSector, expected.sectorBytes);
    EXPECT_EQ(uint64_t{p.sectorsPerCluster} * 512, expected.clusterBytes);
    EXPECT_EQ(uint64_t{p.fatLayout.reservedSectors} * 512, expected.fatStart);
    EXPECT_EQ(uint64_t{p.fatSectors} * 512, expected.fatBytes);
    EXPECT_EQ(FatClusterPosition(p, kFirstDataCluster), expected.clustersStart);
    const auto tree = treeOf(p);
    EXPECT_EQ(tree.size(), 21u);

    std::set<uint64_t> firstFat;
    for (uint64_t sector = expected.fatStart / 512; sector < (expected.fatStart + expected.fatBytes) / 512; ++sector)
        firstFat.insert(sector);
    EXPECT_EQ(treeOf(open(bytes, firstFat)), tree) << "the first FAT copy unreadable";

    if (!name.starts_with("fat12")) {
        auto lost = bytes;
        std::fill(lost.begin(), lost.begin() + static_cast<ptrdiff_t>(expected.sectorBytes), uint8_t{0});
        const PartitionEntry fromCopy = open(std::move(lost), {});
        EXPECT_EQ(fromCopy.sectorsPerCluster, p.sectorsPerCluster);
        EXPECT_EQ(fromCopy.clusterBase, p.clusterBase);
        EXPECT_EQ(treeOf(fromCopy), tree) << "the first sector lost";
    }
}

TEST_P(FatSectorSizeTest, ListsWhatSleuthkitLists) {
    if (auto missing = test::FirstMissingProgram({"fls"}); !missing.empty()) GTEST_SKIP() << missing << " is missing";
    Listing ours = VelmoraListing(image_);
    EXPECT_EQ(ours, SleuthkitListing(image_));
    EXPECT_EQ(ours.size(), 21u);
    EXPECT_EQ(ours["Old folder"], "folder deleted");
}

TEST_P(FatSectorSizeTest, SavesWhatMtoolsReadsAndDeletedFilesWhole) {
    if (auto missing = test::FirstMissingProgram({"mcopy"}); !missing.empty()) GTEST_SKIP() << missing << " is missing";
    test::ScratchFolder scratch;
    const fs::path mtools = scratch.path() / "mtools", out = scratch.path() / "out";
    ASSERT_NO_FATAL_FAILURE(MtoolsCopy(image_, mtools));
    ASSERT_NO_FATAL_FAILURE(Recover(image_, out));
    int live = 0;
    for (const auto& entry : fs::recursive_directory_iterator(mtools)) {
        if (!entry.is_regular_file()) continue;
        fs::path relative = fs::relative(entry.path(), mtools);
        EXPECT_TRUE(ReadWholeFile(out / "根目录" / relative) == ReadWholeFile(entry.path())) << relative;
        ++live;
    }
    EXPECT_EQ(live, 9);
    auto deleted = DeletedFiles();
    EXPECT_EQ(deleted.size(), 4u);
    for (const auto& [path, source] : deleted)
        EXPECT_TRUE(ReadWholeFile(out / "根目录" / path) == ReadWholeFile(source)) << path;
}

// A copy formatted again by mkfs.fat with the same geometry keeps its
// folders' clusters: the format scan finds Documents (with its sub-folders)
// and "Old folder" under "零散目录", and their files, which lie in one piece,
// are saved as they were.
TEST_P(FatSectorSizeTest, FormatScanFindsTheFoldersOfTheFormattedVolume) {
    if (auto missing = test::FirstMissingProgram({"mkfs.fat", "mcopy"}); !missing.empty())
        GTEST_SKIP() << missing << " is missing";
    // The name tells the geometry: fatN-SECTOR-CLUSTERk.
    std::string name = GetParam();
    const std::string fat = name.substr(3, 2);
    const uint64_t sector = std::stoull(name.substr(6));
    const uint64_t cluster = std::stoull(name.substr(name.rfind('-') + 1)) * 1024;
    test::ScratchFolder scratch;
    const fs::path copy = scratch.path() / "formatted.img", out = scratch.path() / "out";
    const fs::path mtools = scratch.path() / "mtools";
    ASSERT_NO_FATAL_FAILURE(MtoolsCopy(image_, mtools));
    // Sparse as the fixture is: the FAT32 volumes span 136 and 272 MiB.
    ASSERT_EQ(test::RunCommand({"cp", "--sparse=always", image_.string(), copy.string()}).exitStatus, 0);
    auto format = test::RunCommand({test::FindProgram("mkfs.fat"), "--invariant", "-F", fat, "-S", std::to_string(sector),
                                    "-s", std::to_string(cluster / sector), copy.string()});
    ASSERT_EQ(format.exitStatus, 0) << format.err;
    ASSERT_NO_FATAL_FAILURE(Recover(copy, out, {"--format-scan", "--item", "零散目录"}));

    // Saved as 零散目录/NUMBER/PATH: found by the path below the numbered folder.
    std::map<std::string, fs::path> saved;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        if (!entry.is_regular_file()) continue;
        fs::path relative = fs::relative(entry.path(), out);
        ASSERT_EQ(relative.begin()->string(), "零散目录") << relative;
        fs::path below;
        for (auto part = std::next(relative.begin(), 2); part != relative.end(); ++part) below /= *part;
        saved[below.string()] = entry.path();
    }
    const std::map<std::string, fs::path> expected = {
        {"Meeting notes for the team.txt", mtools / "Documents/Meeting notes for the team.txt"},
        {"short.txt", mtools / "Documents/short.txt"},
        {"Reports/2026/Quarterly summary report.bin", mtools / "Documents/Reports/2026/Quarterly summary report.bin"},
        {"Piece number 3.bin", mtools / "frag/Piece number 3.bin"},
        {"First old file.bin", DeletedFiles().at("Old folder/First old file.bin")},
    };
    for (const auto& [path, source] : expected) {
        ASSERT_TRUE(saved.count(path)) << path << " was not saved";
        EXPECT_TRUE(ReadWholeFile(saved[path]) == ReadWholeFile(source)) << path;
    }
}

// FATn-SECTOR-CLUSTER; the last of 512-byte sectors.
INSTANTIATE_TEST_SUITE_P(Volumes, FatSectorSizeTest,
                         ::testing::Values("fat12-4096-4k", "fat12-4096-128k", "fat16-4096-4k", "fat16-4096-16k", "fat16-2048-2k",
                                           "fat32-4096-4k", "fat32-1024-2k", "fat16-512-2k"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
}  // namespace velmora
