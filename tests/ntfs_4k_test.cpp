// NTFS volumes of 4096-byte sectors and 4096-byte MFT records, as mkntfs -s
// 4096 and Windows on 4Kn drives make them, filled through ntfs-3g
// (tests/fixtures/make-ntfs-4k.sh): listed as the forensic toolkit lists
// them, saved as they were written, also through the backup boot sector in
// the volume's last 4096-byte sector and through $MFTMirr; the scans find
// them, and browse them from the records found where no boot sector is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "disk/image_file.h"
#include "fs/ntfs/ntfs_tree_build.h"
#include "support/cli_runner.h"
#include "support/held_trees.h"
#include "support/save_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

const fs::path kFixture = fs::path(VELMORA_FIXTURE_DIR) / "ntfs-4k";
constexpr uint64_t kVolumeSector = 4096;

// A file or folder as a listing shows it: what the toolkit and velmora-cli
// must agree on.
struct Listed {
    bool deleted = false;
    bool folder = false;
    uint64_t size = 0;  // files only
    uint64_t record = 0;
    bool operator==(const Listed&) const = default;
};

void PrintTo(const Listed& l, std::ostream* os) {
    *os << (l.deleted ? "deleted " : "") << (l.folder ? "folder" : "file") << " size " << l.size << " record "
        << l.record;
}

using Listing = std::map<std::string, Listed>;

// fls -r -p -l: "r/r * 65-128-2:\tPATH\tfour times\tSIZE\tuid\tgid". The
// volume's own files ($MFT, $Extend/...), the toolkit's $OrphanFiles and
// named streams are left out: the browser shows none of them.
Listing ToolkitListing(const fs::path& flsOutput) {
    Listing listing;
    std::ifstream in(flsOutput);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        if (fields.size() < 7 || fields[1].empty() || fields[1][0] == '$' || fields[1].find(':') != std::string::npos)
            continue;
        const std::string& head = fields[0];
        Listed entry;
        entry.folder = head.size() > 2 && head[2] == 'd';
        entry.deleted = head.find(" * ") != std::string::npos;
        entry.record = std::stoull(head.substr(head.rfind(' ') + 1));
        if (!entry.folder) entry.size = std::stoull(fields[6]);
        listing[fields[1]] = entry;
    }
    return listing;
}

// `ls --recursive` below the root: nodeKind 1 deleted folder, 2 deleted
// file, 3 folder, 4 file.
Listing CliListing(const std::vector<std::string>& selection) {
    std::vector<std::string> args{"--json", "ls"};
    args.insert(args.end(), selection.begin(), selection.end());
    args.push_back("--recursive");
    auto result = test::RunVelmoraCli(args);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    Listing listing;
    const std::string root = "根目录/";
    auto document = test::ParseCliJson(result.out);
    for (const auto& entry : document["entries"]) {
        std::string path = entry["path"].get<std::string>();
        if (path.rfind(root, 0) != 0) continue;
        int kind = entry["nodeKind"].get<int>();
        Listed listed;
        listed.folder = kind == 1 || kind == 3;
        listed.deleted = kind == 1 || kind == 2;
        listed.record = entry["id"].get<uint64_t>();
        if (!listed.folder) listed.size = entry["size"].get<uint64_t>();
        listing[path.substr(root.size())] = listed;
    }
    return listing;
}

// The manifest's files of one volume: status and path.
std::vector<std::pair<bool, std::string>> ManifestOf(const std::string& volume) {
    std::vector<std::pair<bool, std::string>> files;
    for (const auto& fields : test::ReadTsvRows(kFixture / "manifest.tsv")) {
        if (fields.size() == 4 && fields[0] == volume) files.emplace_back(fields[1] == "deleted", fields[2]);
    }
    return files;
}

std::vector<uint8_t> Le64(uint64_t value) {
    std::vector<uint8_t> bytes(8);
    for (size_t i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

// Writes bytes over the file at offset.
void Patch(const fs::path& file, uint64_t offset, const std::vector<uint8_t>& bytes) {
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
}

class Ntfs4kTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = test::FixtureSkipReason(kFixture, "c4k.img")) GTEST_SKIP() << *reason;
    }

    // The listing of image through selection equals the toolkit's of volume.
    void ExpectListedAsTheToolkitLists(const std::string& volume, const std::vector<std::string>& selection) {
        fs::path fls = kFixture / (volume + ".fls");
        if (!fs::exists(fls)) GTEST_SKIP() << "sleuthkit was missing when " << kFixture << " was made";
        Listing toolkit = ToolkitListing(fls);
        ASSERT_GT(toolkit.size(), 150u) << "every entry of the big folder, the fill and the deleted files";
        EXPECT_EQ(CliListing(selection), toolkit);
    }

    // The folders and the file of the manifest are saved whole (the fill,
    // whose deleted pieces' clusters were taken again, is left out), each
    // file with the bytes written, the deleted ones too.
    void ExpectSavedAsWritten(const std::string& volume, const std::vector<std::string>& selection) {
        fs::path out = scratch_.path() / "out";
        fs::remove_all(out);
        std::vector<std::string> args{"--json", "recover"};
        args.insert(args.end(), selection.begin(), selection.end());
        for (const char* item : {"docs", "many", "olddir", "readme.txt"}) args.insert(args.end(), {"--item", item});
        args.insert(args.end(), {"--out", out.string()});
        auto result = test::RunVelmoraCli(args);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        auto document = test::ParseCliJson(result.out);
        EXPECT_EQ(document["files"], 128) << "5 in docs, 120 in many, 2 in olddir and readme.txt";
        EXPECT_EQ(document["incomplete"], 0);
        auto manifest = ManifestOf(volume);
        ASSERT_EQ(manifest.size(), 11u);
        for (const auto& [deleted, path] : manifest) {
            SCOPED_TRACE(path);
            fs::path saved = out / path;
            ASSERT_TRUE(fs::is_regular_file(saved));
            EXPECT_TRUE(test::ReadWholeFile(saved) == test::ReadWholeFile(kFixture / "files" / volume / path));
        }
    }

    fs::path CopyOf(const std::string& volume) {
        fs::path copy = scratch_.path() / (volume + ".img");
        fs::copy_file(kFixture / (volume + ".img"), copy, fs::copy_options::overwrite_existing);
        return copy;
    }

    test::ScratchFolder scratch_;
};

enum class Damage { kNone, kBootSectorUnusable, kMftClusterWrong };

struct VolumeCase {
    const char* volume;
    Damage damage;
    const char* what;
};

class Ntfs4kVolumeTest : public Ntfs4kTest, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(Ntfs4kVolumeTest, ListedAsTheToolkitListsAndSavedAsWritten) {
    const VolumeCase& c = GetParam();
    fs::path image = CopyOf(c.volume);
    uint64_t backup = fs::file_size(image) - kVolumeSector;
    switch (c.damage) {
        case Damage::kNone: break;
        // A cluster size NTFS cannot have: only the backup in the volume's
        // last 4096-byte sector gives the geometry.
        case Damage::kBootSectorUnusable: Patch(image, 13, {3}); break;
        // Both boot sectors place the MFT where there is none: $MFTMirr leads to it.
        case Damage::kMftClusterWrong:
            Patch(image, 48, Le64(100));
            Patch(image, backup + 48, Le64(100));
            break;
    }
    std::vector<std::string> selection{"--image", image.string(), "--part", "Partition0"};
    ExpectListedAsTheToolkitLists(c.volume, selection);
    ExpectSavedAsWritten(c.volume, selection);
}

INSTANTIATE_TEST_SUITE_P(Cases, Ntfs4kVolumeTest,
                         ::testing::Values(VolumeCase{"c4k", Damage::kNone, "c4k"},
                                           VolumeCase{"c16k", Damage::kNone, "c16k"},
                                           VolumeCase{"c4k", Damage::kBootSectorUnusable, "c4k_backup_boot_sector"},
                                           VolumeCase{"c16k", Damage::kMftClusterWrong, "c16k_mft_mirror"}),
                         [](const auto& info) { return std::string(info.param.what); });

// The 4 KiB-cluster volume 1 MiB into a disk without a partition table,
// its boot sector (or both) zeroed: the scan finds it, and the tree built
// from the records it found lists what the toolkit lists and saves the
// files as they were written.
struct ScanCase {
    const char* scan;
    bool backupGone;
    int origin;  // of the entry found: 2 by a boot sector, 1 rebuilt from $MFT and $MFTMirr
    const char* what;
};

class Ntfs4kScanTest : public Ntfs4kTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(Ntfs4kScanTest, FindsTheVolumeAndListsAndSavesItFromItsRecords) {
    const ScanCase& c = GetParam();
    constexpr uint64_t kStart = 2048;
    fs::path disk = scratch_.path() / "disk.img";
    {
        auto volume = test::ReadWholeFile(kFixture / "c4k.img");
        std::fill(volume.begin(), volume.begin() + kVolumeSector, uint8_t{0});
        if (c.backupGone) std::fill(volume.end() - kVolumeSector, volume.end(), uint8_t{0});
        std::ofstream out(disk, std::ios::binary);
        out << std::string(kStart * 512, '\0');
        out.write(reinterpret_cast<const char*>(volume.data()), static_cast<std::streamsize>(volume.size()));
        out << std::string(1 << 20, '\0');
    }
    fs::path scan = scratch_.path() / "disk.scan";
    auto scanned = test::RunVelmoraCli({"--json", "--quiet", c.scan, "--image", disk.string(), "--save-scan", scan.string()});
    ASSERT_EQ(scanned.exitStatus, 0) << scanned.err;
    std::string text;
    const uint64_t volumeSectors = fs::file_size(kFixture / "c4k.img") / 512;
    auto document = test::ParseCliJson(scanned.out);
    for (const auto& partition : document["disks"][0]["partitions"]) {
        if (partition["origin"] != c.origin || partition["startSector"] != kStart) continue;
        EXPECT_TRUE(text.empty()) << "found once";
        text = partition["text"].get<std::string>();
        if (c.origin == 2) {
            EXPECT_EQ(partition["sectorCount"], volumeSectors - 8) << "the boot sector's count";
            EXPECT_EQ(partition["label"], "Sectors4k") << "from $Volume, record 3 of 4096 bytes";
        }
    }
    ASSERT_FALSE(text.empty()) << scanned.out;
    std::vector<std::string> selection{"--image", disk.string(), "--load-scan", scan.string(), "--part", text};
    ExpectListedAsTheToolkitLists("c4k", selection);
    ExpectSavedAsWritten("c4k", selection);
}

INSTANTIATE_TEST_SUITE_P(Cases, Ntfs4kScanTest,
                         ::testing::Values(ScanCase{"lost-partitions", false, 2, "lost_partitions_by_the_backup"},
                                           ScanCase{"deep-scan", false, 2, "deep_scan_by_the_backup"},
                                           ScanCase{"deep-scan", true, 1, "deep_scan_rebuilt_from_the_mft"}),
                         [](const auto& info) { return std::string(info.param.what); });

// Both boot sectors gone and no record found by a scan, only the MFT's
// start placed (as a volume rebuilt from a scan result has it): the record
// there tells its own size, and the sweep reads every record at that size.
TEST_F(Ntfs4kTest, WithoutBootSectorsThePlacedMftIsSweptAtTheSizeOfItsRecords) {
    fs::path image = CopyOf("c4k");
    Patch(image, 0, std::vector<uint8_t>(kVolumeSector, 0));
    Patch(image, fs::file_size(image) - kVolumeSector, std::vector<uint8_t>(kVolumeSector, 0));
    DiskList disks;
    platform::OpenError error;
    ASSERT_TRUE(OpenImageFile(disks, image.string(), &error)) << error.message;
    DiskEntry& disk = disks.back();
    PartitionEntry& p = disk.partitions.emplace_back();
    p.kind = fs_kind::kNtfs;
    p.sectorCount = disk.sizeBytes / 512;
    p.sectorsPerCluster = 8;
    p.mftStartSector = 4 * 8;  // mkntfs puts the MFT at cluster 4
    auto reader = OpenVolume(disk, &p, nullptr);
    ASSERT_TRUE(reader);
    ProgressContext progress;
    MftLocation location;
    ASSERT_TRUE(OpenNtfsVolume(disk, p, *reader, progress, &location));
    EXPECT_EQ(location, MftLocation::kFound);
    EXPECT_EQ(test::NtfsOf(p).mft.recordBytes, 4096u);
    std::set<std::string> names;
    for (const auto& child : test::NtfsOf(p).root.children) names.insert(child.name);
    EXPECT_EQ(names, (std::set<std::string>{"docs", "fill", "many", "olddir", "readme.txt", "rest.bin"}));
}

}  // namespace
}  // namespace velmora
