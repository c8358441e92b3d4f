// Disks whose partition tables count in 4096-byte sectors: partitioned by
// sgdisk and sfdisk on loop devices with 4096-byte sectors, the volumes made
// there by mkfs.fat, mkntfs and mkfs.exfat. Read as image files (which carry
// no sector size), through loop devices reporting 512 (a drive out of its
// USB enclosure) and 4096 (a 4Kn drive), and beside 512-byte disks that must
// not be taken for them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/cli_runner.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = VELMORA_FIXTURE_DIR;
const fs::path k4kn = kFixtures / "4kn";

struct Extent {
    uint64_t start = 0;  // 512-byte sectors
    uint64_t count = 0;
};

// What sfdisk read back from the 4Kn device, in 512-byte sectors.
std::vector<Extent> ToolExtents(const std::string& name) {
    std::vector<Extent> extents;
    std::ifstream in(k4kn / (name + ".parts"));
    for (uint64_t start, size; in >> start >> size;) extents.push_back({start * 8, size * 8});
    return extents;
}

std::string FileBytes(const fs::path& path, uint64_t from = 0) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

nlohmann::json ListedDisk(const std::vector<std::string>& args, const std::string& path) {
    auto run = RunVelmoraCli(args);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    auto disks = DisksWithPath(ParseCliJson(run.out), path);
    EXPECT_EQ(disks.size(), 1u) << run.out;
    return disks.empty() ? nlohmann::json::object() : disks[0];
}

nlohmann::json ListedImage(const fs::path& image, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--json", "disks", "--image", image.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return ListedDisk(args, image.string());
}

struct Expected {
    std::string kind;
    std::string label;
};

struct DiskCase {
    const char* image;
    std::vector<size_t> toolRows;  // the rows of NAME.parts listed, in order (an extended partition is not)
    std::vector<Expected> partitions;
};

void ExpectPartitions(const nlohmann::json& disk, const DiskCase& c) {
    auto extents = ToolExtents(c.image);
    const auto& listed = disk["partitions"];
    ASSERT_EQ(listed.size(), c.partitions.size()) << listed.dump(1);
    for (size_t i = 0; i < c.partitions.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_LT(c.toolRows[i], extents.size());
        EXPECT_EQ(listed[i]["startSector"], extents[c.toolRows[i]].start);
        EXPECT_EQ(listed[i]["sectorCount"], extents[c.toolRows[i]].count);
        EXPECT_EQ(listed[i]["fileType"], c.partitions[i].kind);
        EXPECT_EQ(listed[i]["label"], c.partitions[i].label);
    }
}

const DiskCase kGpt4k = {"gpt-4k", {0, 1, 2}, {{"FAT16", "FAT16K     "}, {"NTFS", "NTFS4K"}, {"exFAT", "EXFAT4K"}}};
const DiskCase kMbr4k = {"mbr-4k", {0, 2}, {{"FAT32", "FAT32K     "}, {"FAT16", "LOGIC4K    "}}};

class SectorSizeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = FixtureSkipReason(k4kn, "mbr-4k.img")) GTEST_SKIP() << *reason;
    }
};

TEST_F(SectorSizeTest, ImagesWithTablesIn4096ByteSectorsAreFoundWithoutAHint) {
    for (const DiskCase& c : {kGpt4k, kMbr4k}) {
        SCOPED_TRACE(c.image);
        const fs::path image = k4kn / (std::string(c.image) + ".img");
        auto disk = ListedImage(image);
        EXPECT_EQ(disk["sectorSize"], 4096);
        EXPECT_EQ(disk["deviceSectorSize"], 0);
        ExpectPartitions(disk, c);
        auto table = RunVelmoraCli({"disks", "--image", image.string()});
        EXPECT_NE(table.out.find("分区表为4096字节扇区"), std::string::npos) << table.out;
    }
}

// Each FAT and NTFS volume of the two disks lists what the tools wrote,
// gone.txt as deleted, and every file, the deleted one too, is saved with
// the bytes it was written with.
TEST_F(SectorSizeTest, VolumesOf4096ByteSectorsAreBrowsedAndSaved) {
    const std::vector<std::pair<std::string, std::string>> volumes = {
        {"gpt-4k", "#0"}, {"gpt-4k", "#1"}, {"mbr-4k", "#0"}, {"mbr-4k", "#1"}};
    const fs::path files = k4kn / "files";
    const std::vector<std::string> kept = {"keep.txt", "docs/report.txt", "docs/big.bin"};
    ScratchFolder scratch;
    for (const auto& [name, part] : volumes) {
        SCOPED_TRACE(name + " " + part);
        const std::string image = (k4kn / (name + ".img")).string();
        auto listing = RunVelmoraCli({"--json", "ls", "--image", image, "--part", part, "--recursive"});
        ASSERT_EQ(listing.exitStatus, 0) << listing.err;
        std::map<std::string, std::string> statuses;
        const nlohmann::json document = ParseCliJson(listing.out);
        for (const auto& entry : document["entries"]) statuses[entry["path"]] = entry["status"];
        for (const std::string& path : kept) EXPECT_EQ(statuses["根目录/" + path], "正常文件") << path;
        EXPECT_EQ(statuses["根目录/docs"], "正常文件夹");
        // FAT keeps a deleted name without its first letter.
        auto deleted = std::find_if(statuses.begin(), statuses.end(),
                                    [](const auto& s) { return s.first.ends_with("one.txt"); });
        ASSERT_NE(deleted, statuses.end()) << listing.out;
        EXPECT_EQ(deleted->second, "已删除文件");

        const fs::path out = scratch.path() / (name + part.substr(1));
        auto saved = RunVelmoraCli({"--quiet", "recover", "--image", image, "--part", part, "--out", out.string()});
        ASSERT_EQ(saved.exitStatus, 0) << saved.err;
        for (const std::string& path : kept) EXPECT_TRUE(FileBytes(out / "根目录" / path) == FileBytes(files / path)) << path;
        // Saved under a name a folder can hold: FAT's lost letter is no "?".
        fs::path gone;
        for (const auto& entry : fs::directory_iterator(out / "根目录"))
            if (entry.path().filename().string().ends_with("one.txt")) gone = entry.path();
        EXPECT_TRUE(FileBytes(gone) == FileBytes(files / "gone.txt")) << gone;
    }
}

// The GPT's primary header gone: the protective slot fits 4096-byte sectors
// only, and the backup header at the disk's last 4096-byte sector is read.
TEST_F(SectorSizeTest, LostPrimaryGptHeaderStillTellsTheSizeAndTheBackupIsRead) {
    ScratchFolder scratch;
    const fs::path image = scratch.path() / "gpt-4k.img";
    fs::copy_file(k4kn / "gpt-4k.img", image);
    {
        std::fstream disk(image, std::ios::binary | std::ios::in | std::ios::out);
        disk.seekp(4096);
        disk.write(std::string(4096, '\0').data(), 4096);
    }
    auto disk = ListedImage(image);
    EXPECT_EQ(disk["sectorSize"], 4096);
    ExpectPartitions(disk, kGpt4k);
}

// 512-byte disks, the protective slot of a GPT whose header is damaged
// among them, never pass for 4096-byte ones.
TEST_F(SectorSizeTest, DisksIn512ByteSectorsStaySo) {
    for (const char* name : {"gpt.img", "gpt-bad-header.img", "gpt-bad-array.img", "mbr-logical.img",
                             "mbr-primary.img", "whole-fat32.img"}) {
        SCOPED_TRACE(name);
        if (!fs::exists(kFixtures / name)) GTEST_SKIP() << "no fixture " << name;
        auto disk = ListedImage(kFixtures / name);
        EXPECT_EQ(disk["sectorSize"], 512);
        EXPECT_FALSE(disk["partitions"].empty());
    }
}

// An image of one volume has no table: a volume counting in 4096-byte
// sectors tells the size; other sizes leave 512.
TEST_F(SectorSizeTest, AWholeVolumeImageTakesItsVolumesSectors) {
    const struct {
        const char* image;
        int sectorSize;
    } cases[] = {{"fat-4k/fat16-4096-4k.img", 4096}, {"fat-4k/fat32-4096-4k.img", 4096},
                 {"ntfs-4k/c4k.img", 4096},          {"fat-4k/fat16-2048-2k.img", 512},
                 {"fat-4k/fat32-1024-2k.img", 512},  {"whole-ntfs.img", 512}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        if (!fs::exists(kFixtures / c.image)) GTEST_SKIP() << "no fixture " << c.image;
        auto disk = ListedImage(kFixtures / c.image);
        EXPECT_EQ(disk["sectorSize"], c.sectorSize);
        ASSERT_EQ(disk["partitions"].size(), 1u);
        EXPECT_EQ(disk["partitions"][0]["startSector"], 0);
    }
}

TEST_F(SectorSizeTest, TheUserOverridesTheGuess) {
    const fs::path image = k4kn / "gpt-4k.img";
    auto as512 = ListedImage(image, {"--sector-size", "512"});
    EXPECT_EQ(as512["sectorSize"], 512);
    EXPECT_EQ(as512["sectorSizeChosen"], true);
    // In 512-byte sectors only the protective slot is left, no GPT.
    ASSERT_EQ(as512["partitions"].size(), 1u);
    EXPECT_EQ(as512["partitions"][0]["startSector"], 1);
    auto as4096 = ListedImage(image, {"--sector-size", "4096"});
    ExpectPartitions(as4096, kGpt4k);
    auto refused = RunVelmoraCli({"disks", "--image", image.string(), "--sector-size", "1024"});
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_NE(refused.err.find("--sector-size"), std::string::npos) << refused.err;
}

// Ranges of 4096-byte sectors zeroed in a copy of a fixture.
struct Wipe {
    uint64_t start = 0;
    uint64_t count = 0;
};

fs::path WipedCopy(const fs::path& folder, const std::string& name, const std::vector<Wipe>& wipes) {
    const fs::path image = folder / (name + ".img");
    fs::copy_file(k4kn / (name + ".img"), image, fs::copy_options::overwrite_existing);
    std::fstream disk(image, std::ios::binary | std::ios::in | std::ios::out);
    for (const Wipe& wipe : wipes) {
        disk.seekp(static_cast<std::streamoff>(wipe.start * 4096));
        std::string zeros(wipe.count * 4096, '\0');
        disk.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    return image;
}

struct LostCase {
    const char* what;
    const char* image;
    std::vector<Wipe> wipes;
    std::vector<std::pair<size_t, std::string>> found;  // NAME.parts row, file type
};

// The tables gone (and, in some rows, a volume's boot sector with them): the
// quick and precise searches and the deep scan find every volume once, at the
// start the partitioning tool gave it, by its boot sector or its copy.
TEST_F(SectorSizeTest, ScansFindEveryVolumeOnceAfterTheTableIsWiped) {
    // The GPT's primary and backup (its last 40 sectors of 24576), the MBR
    // and the EBR.
    const std::vector<Wipe> gptTables = {{0, 256}, {24536, 40}};
    const std::vector<Wipe> mbrTables = {{0, 1}, {67840, 1}};
    auto with = [](std::vector<Wipe> wipes, Wipe more) {
        wipes.push_back(more);
        return wipes;
    };
    const LostCase cases[] = {
        {"gpt wiped", "gpt-4k", gptTables, {{0, "FAT16"}, {1, "NTFS"}, {2, "exFAT"}}},
        {"exfat boot region gone", "gpt-4k", with(gptTables, {14592, 1}), {{0, "FAT16"}, {1, "NTFS"}, {2, "exFAT"}}},
        {"mbr and ebr wiped", "mbr-4k", mbrTables, {{0, "FAT32"}, {2, "FAT16"}}},
        {"fat32 boot sector gone", "mbr-4k", with(mbrTables, {256, 1}), {{0, "FAT32"}, {2, "FAT16"}}},
    };
    ScratchFolder scratch;
    for (const LostCase& c : cases) {
        const fs::path image = WipedCopy(scratch.path(), c.image, c.wipes);
        auto extents = ToolExtents(c.image);
        for (std::vector<std::string> scan : {std::vector<std::string>{"lost-partitions"},
                                              std::vector<std::string>{"lost-partitions", "--precise"},
                                              std::vector<std::string>{"deep-scan"}}) {
            SCOPED_TRACE(std::string(c.what) + ": " + scan.back());
            std::vector<std::string> args = {"--json", "--quiet"};
            args.insert(args.end(), scan.begin(), scan.end());
            args.insert(args.end(), {"--image", image.string()});
            auto disk = ListedDisk(args, image.string());
            std::vector<std::pair<uint64_t, std::string>> listed, expected;
            for (const auto& p : disk["partitions"]) {
                if (p["originName"] == "bootSector") listed.emplace_back(p["startSector"], p["fileType"]);
                // A FAT of a volume found by its boot sector is no other volume.
                if (p["originName"] == "rebuilt") {
                    EXPECT_EQ(p["fileType"], "NTFS") << p.dump();
                }
            }
            for (const auto& [row, type] : c.found) expected.emplace_back(extents[row].start, type);
            std::sort(listed.begin(), listed.end());
            EXPECT_EQ(listed, expected);
        }
    }
}

// The quick search probes where cylinders (255 x 63 sectors) start; an NTFS
// volume of 4096-byte sectors whose boot sector is gone, ending where the
// volume at cylinder 8 starts, is known by its backup in its last 4096-byte
// sector just before.
TEST(SectorSizeQuickSearch, FindsAVolumeOf4096ByteSectorsByTheBackupBeforeTheNextCylinder) {
    if (auto missing = FirstMissingProgram({"mkntfs", "mkfs.fat"}); !missing.empty()) GTEST_SKIP() << missing << " is missing";
    ScratchFolder scratch;
    const fs::path disk = scratch.path() / "disk.img", ntfs = scratch.path() / "ntfs.img", fat = scratch.path() / "fat.img";
    constexpr uint64_t kNext = 8 * 16065;                 // cylinder 8, a multiple of 8 sectors
    constexpr uint64_t kNtfsStart = kNext - 16 * 2048;    // 16 MiB before
    for (const auto& [path, bytes] : {std::pair{disk, (kNext + 16384) * 512}, {ntfs, uint64_t{16} << 20}, {fat, uint64_t{8} << 20}}) {
        std::ofstream(path, std::ios::binary).close();
        fs::resize_file(path, bytes);
    }
    ASSERT_EQ(RunCommand({FindProgram("mkntfs"), "-q", "-Q", "-F", "-s", "4096", "-L", "Before4k", ntfs.string()}).exitStatus, 0);
    ASSERT_EQ(RunCommand({FindProgram("mkfs.fat"), "-F", "16", "-s", "1", "-n", "NEXT", fat.string()}).exitStatus, 0);
    {
        std::fstream out(disk, std::ios::binary | std::ios::in | std::ios::out);
        std::string volume = FileBytes(ntfs);
        std::fill_n(volume.begin(), 4096, '\0');  // its boot sector gone
        out.seekp(static_cast<std::streamoff>(kNtfsStart * 512));
        out.write(volume.data(), static_cast<std::streamsize>(volume.size()));
        std::string next = FileBytes(fat);
        out.seekp(static_cast<std::streamoff>(kNext * 512));
        out.write(next.data(), static_cast<std::streamsize>(next.size()));
    }
    auto found = ListedDisk({"--json", "--quiet", "lost-partitions", "--image", disk.string()}, disk.string());
    std::vector<std::pair<uint64_t, std::string>> listed;
    for (const auto& p : found["partitions"]) listed.emplace_back(p["startSector"], p["label"]);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::pair<uint64_t, std::string>>{{kNtfsStart, "Before4k"}, {kNext, "NEXT       "}}));
}

// A loop device over the image, its logical sectors of sectorSize bytes.
class SectorLoop {
public:
    SectorLoop(const fs::path& image, int sectorSize, bool writable = false) {
        std::vector<std::string> argv = {FindProgram("losetup"), "-f", "--show", "--sector-size",
                                         std::to_string(sectorSize), image.string()};
        if (!writable) argv.insert(argv.begin() + 3, "-r");
        auto run = RunCommand(argv);
        auto lines = SplitLines(run.out);
        if (run.exitStatus == 0 && lines.size() == 1) path_ = lines[0];
        error_ = run.err;
    }
    ~SectorLoop() {
        if (!path_.empty()) RunCommand({FindProgram("losetup"), "-d", path_});
    }
    SectorLoop(const SectorLoop&) = delete;
    SectorLoop& operator=(const SectorLoop&) = delete;
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }

private:
    std::string path_, error_;
};

// The drive partitioned in an enclosure that showed 4096-byte sectors, now
// attached directly: the device says 512, the table says 4096, and the disk
// list says so. A 4Kn drive says 4096 itself and needs no note.
TEST_F(SectorSizeTest, DrivesReportTheirSectorsAndTheTableDecides) {
    if (geteuid() != 0 || !FirstMissingProgram({"losetup"}).empty()) GTEST_SKIP() << "needs root and losetup";
    for (int reported : {512, 4096}) {
        SCOPED_TRACE(reported);
        SectorLoop loop(k4kn / "gpt-4k.img", reported);
        ASSERT_FALSE(loop.path().empty()) << "losetup failed: " << loop.error();
        auto disk = ListedDisk({"--json", "disks", "--disk", loop.path()}, loop.path());
        EXPECT_EQ(disk["sectorSize"], 4096);
        EXPECT_EQ(disk["deviceSectorSize"], reported);
        ExpectPartitions(disk, kGpt4k);
        auto table = RunVelmoraCli({"disks", "--disk", loop.path()});
        EXPECT_EQ(table.out.find("分区表为4096字节扇区") != std::string::npos, reported == 512) << table.out;
    }
}

// A 4Kn drive copied onto a drive of 512-byte sectors and back, each start
// counted in its own drive's sectors: byte for byte what the source holds.
TEST(SectorSizeImaging, BetweenDrivesOf4096And512ByteSectors) {
    if (geteuid() != 0 || !FirstMissingProgram({"losetup"}).empty()) GTEST_SKIP() << "needs root and losetup";
    ScratchFolder scratch;
    const fs::path source = scratch.path() / "source.img";
    const uint64_t size = 8 << 20;
    {
        std::string bytes(size, '\0');
        uint32_t state = 7;
        for (char& byte : bytes) byte = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
        std::ofstream(source, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
    }
    const fs::path first = scratch.path() / "first.img", second = scratch.path() / "second.img";
    for (const fs::path& target : {first, second}) {
        std::ofstream(target, std::ios::binary).close();
        fs::resize_file(target, size);
    }
    struct Copy {
        fs::path from;
        int fromSectors;
        uint64_t sourceStart;
        fs::path to;
        int toSectors;
        uint64_t targetStart;
    };
    // 1 MiB in: 2048 sectors of 512 bytes, 256 of 4096.
    for (const Copy& copy : {Copy{source, 4096, 0, first, 512, 0}, Copy{first, 512, 2048, second, 4096, 256}}) {
        SCOPED_TRACE(copy.to.filename().string());
        SectorLoop from(copy.from, copy.fromSectors), to(copy.to, copy.toSectors, true);
        ASSERT_FALSE(from.path().empty() || to.path().empty()) << from.error() << to.error();
        auto run = RunVelmoraCli({"--json", "--quiet", "image", "--disk", from.path(), "--source-start",
                                  std::to_string(copy.sourceStart), "--to-disk", to.path(), "--target-start",
                                  std::to_string(copy.targetStart)});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        auto report = ParseCliJson(run.out);
        EXPECT_EQ(report["sectorSize"], copy.fromSectors);
        EXPECT_EQ(report["bytesCopied"], size - copy.sourceStart * copy.fromSectors);
    }
    EXPECT_TRUE(FileBytes(first) == FileBytes(source));
    EXPECT_TRUE(FileBytes(second, 1 << 20) == FileBytes(source, 1 << 20));
}

}  // namespace
}  // namespace velmora::test
