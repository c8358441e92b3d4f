// FAT volumes in the geometries mkfs.fat makes: the boot-sector tests take
// every one and refuse random sectors; disks holding large-cluster FAT16,
// one-FAT FAT32 and FAT12 volumes are listed, browsed, found again without
// their partition table and saved byte-exact, with sleuthkit's icat as a
// second witness.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <random>

#include "disk/boot_sectors.h"
#include "disk/byte_view.h"
#include "disk/disk_model.h"
#include "support/cli_runner.h"
#include "support/save_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::ReadWholeFile;
using test::RunCommand;

// Checks the boot-sector tests alone first, on sectors that must pass exactly one of them or none,
// and then the command line on whole disks. A ToolDisk builds the disk of one DiskCase and
// remembers the bytes of the files put on it. The disk test lists, browses and recovers that
// image, matches the saved files to the remembered ones by their Comparable paths and, where icat
// is installed, compares them with its reading too. Setup helpers report failures through fatal
// assertions, which only leave the helper itself, so callers have to check for them before they go
// on.
void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A failed assertion returns from this function only, so calls are wrapped in
// ASSERT_NO_FATAL_FAILURE where the caller has to stop as well.
void RunTool(const std::vector<std::string>& argv) {
    auto result = RunCommand(argv);
    ASSERT_EQ(result.exitStatus, 0) << argv[0] << ": " << result.err;
}

// Which of the three FAT tests hold, as "12", "16", "32" joined.
std::string FatTestsHolding(std::span<const uint8_t> sector) {
    // Joined rather than returning the first match, so a sector that passes two tests shows up, as
    // "1216" for instance, and fails the comparison.
    std::string holding;
    if (IsFat12BootSector(sector)) holding += "12";
    if (IsFat16BootSector(sector)) holding += "16";
    if (IsFat32BootSector(sector)) holding += "32";
    return holding;
}

TEST(FatGeometriesTest, BootSectorTestsTakeEveryGeometryMkfsFatMakes) {
    if (auto missing = test::FirstMissingProgram({"mkfs.fat"}); !missing.empty()) GTEST_SKIP() << missing << " is missing";
    test::ScratchFolder folder;
    fs::path image = folder.path() / "volume.img";
    // Cluster counts well inside each type's range; the files are sparse.
    const std::pair<int, uint64_t> types[] = {{12, 2000}, {16, 20000}, {32, 70000}};
    for (auto [fat, clusters] : types) {
        // Sectors per cluster is a power of two stored in one byte, so 128 is the largest. With
        // three types, eight sizes and one or two FATs this makes 48 volumes.
        for (unsigned perCluster = 1; perCluster <= 128; perCluster *= 2) {
            for (int fats : {1, 2}) {
                SCOPED_TRACE("FAT" + std::to_string(fat) + " -s " + std::to_string(perCluster) + " -f " +
                             std::to_string(fats));
                // A new file for each volume, so nothing the previous mkfs.fat wrote is left in
                // it.
                fs::remove(image);
                std::ofstream(image).close();
                // The 64 extra clusters and 128 KiB make room for reserved sectors, FATs and root
                // directory. Where the FATs need more, it comes off the cluster count: FAT32 with
                // one-sector clusters ends up near 69,000, still above the 65,525 that type needs.
                fs::resize_file(image, (clusters + 64) * perCluster * 512 + (128 << 10));
                ASSERT_NO_FATAL_FAILURE(RunTool({test::FindProgram("mkfs.fat"), "-F", std::to_string(fat), "-s",
                                             std::to_string(perCluster), "-f", std::to_string(fats), image.string()}));
                std::vector<uint8_t> boot(512);
                std::ifstream(image, std::ios::binary).read(reinterpret_cast<char*>(boot.data()), 512);
                EXPECT_EQ(FatTestsHolding(boot), std::to_string(fat));
            }
        }
    }
    // With -C mkfs.fat creates the file itself and refuses one that exists. The size is in KiB:
    // 1440 gives 1,474,560 bytes.
    fs::remove(image);
    ASSERT_NO_FATAL_FAILURE(RunTool({test::FindProgram("mkfs.fat"), "-C", image.string(), "1440"}));
    EXPECT_EQ(FatTestsHolding(ReadWholeFile(image)), "12") << "1.44 MB floppy";
}

TEST(FatGeometriesTest, RandomSectorsWithSignatureAndTypeTextAreNoVolumes) {
    // A fixed seed, so a failing sector number comes up again in the next run.
    std::mt19937_64 random(20240601);
    std::vector<uint8_t> sector(512);
    // Where the type text lies in a boot sector: byte 54 for FAT12 and FAT16, byte 82 for FAT32.
    // Each text gets 20,000 of the sectors.
    const std::pair<uint64_t, std::string> texts[] = {{54, "FAT12   "}, {54, "FAT16   "}, {82, "FAT32   "}};
    for (int i = 0; i < 60000; ++i) {
        for (size_t at = 0; at < sector.size(); at += 8) {
            uint64_t word = random();
            std::copy_n(reinterpret_cast<const uint8_t*>(&word), 8, sector.begin() + static_cast<ptrdiff_t>(at));
        }
        // Text and signature go in after the random fill, which would overwrite them otherwise.
        // The tests therefore have to refuse these sectors by their other fields.
        const auto& [offset, text] = texts[i % 3];
        std::copy(text.begin(), text.end(), sector.begin() + static_cast<ptrdiff_t>(offset));
        sector[510] = 0x55;
        sector[511] = 0xAA;
        ASSERT_EQ(FatTestsHolding(sector), "") << "random sector " << i;
    }
}

// One disk to build and what the program should report about it. mbrType is the hexadecimal type
// given to sfdisk, mkfs holds extra mkfs.fat arguments, and lostSearchFinds decides whether the
// search without a partition table is run.
struct DiskCase {
    const char* name;
    int fat;
    uint64_t bytes;
    const char* mbrType;  // nullptr: the volume starts in sector 0
    std::vector<std::string> mkfs;
    FsKind kind;
    const char* fileType;
    bool lostSearchFinds;
};

// The sizes keep each volume in its type's range of cluster counts: 200 MiB in 32 KiB clusters is
// about 6,400 and 600 MiB in 64 KiB clusters about 9,600, both above FAT12's limit of 4,084.
const DiskCase kDisks[] = {
    {"FAT16, 32 KiB clusters", 16, 200ull << 20, "6", {"-s", "64"}, fs_kind::kFat16, "FAT16", true},
    {"FAT16, 64 KiB clusters", 16, 600ull << 20, "6", {"-s", "128"}, fs_kind::kFat16, "FAT16", true},
    {"FAT32, one FAT", 32, 300ull << 20, "c", {"-f", "1"}, fs_kind::kFat32Lba, "FAT32", true},
    {"FAT12, 16 MB partition", 12, 16ull << 20, "1", {}, fs_kind::kFat12, "FAT12", false},
    {"FAT12, 1.44 MB floppy", 12, 1474560, nullptr, {}, fs_kind::kFat12, "FAT12", false},
};

// In sectors; 2048 of 512 bytes put the volume at 1 MiB.
constexpr uint64_t kPartitionStart = 2048;

// The disk of one case, made with sfdisk, mkfs.fat and mtools: DIR/SMALL.BIN,
// DIR/FRAG.BIN (written into the hole a deleted file left, so it is split
// when the tool reuses the hole), and GONE.BIN, deleted.
class ToolDisk {
public:
    // A constructor can't return a failure, so whoever creates a ToolDisk must check
    // HasFatalFailure() before using it.
    explicit ToolDisk(const DiskCase& c) : start_(c.mbrType ? kPartitionStart : 0) { Build(c); }

    const fs::path& Image() const { return image_; }
    const fs::path& Folder() const { return folder_.path(); }
    uint64_t Start() const { return start_; }
    // What each file held, by its path in the volume.
    const std::map<std::string, std::vector<uint8_t>>& Written() const { return written_; }

private:
    void Build(const DiskCase& c) {
        ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
        std::ofstream(image_).close();
        fs::resize_file(image_, c.bytes);
        if (c.mbrType) {
            std::ofstream(folder_.path() / "table") << "start=" << kPartitionStart << ", type=" << c.mbrType << "\n";
            auto result = RunCommand({"sfdisk", "--quiet", image_.string()}, {.stdinFile = folder_.path() / "table"});
            ASSERT_EQ(result.exitStatus, 0) << result.err;
        }
        std::vector<std::string> mkfs{test::FindProgram("mkfs.fat"), "-F", std::to_string(c.fat)};
        mkfs.insert(mkfs.end(), c.mkfs.begin(), c.mkfs.end());
        // mkfs.fat takes this offset in sectors, whereas mtools takes bytes.
        if (c.mbrType) mkfs.insert(mkfs.end(), {"--offset", std::to_string(kPartitionStart)});
        mkfs.push_back(image_.string());
        ASSERT_NO_FATAL_FAILURE(RunTool(mkfs));
        // Byte 13 of the boot sector is sectors per cluster. The file sizes below are built on it,
        // so each fills the same number of clusters in every geometry.
        uint64_t cluster = uint64_t{ByteView(ReadWholeFile(image_)).U8(start_ * 512 + 13)} * 512;
        ASSERT_NO_FATAL_FAILURE(Tool({"mmd", "::DIR"}));
        ASSERT_NO_FATAL_FAILURE(Put("DIR/SMALL.BIN", cluster * 2 + 100, 1));
        ASSERT_NO_FATAL_FAILURE(Put("HOLE.BIN", cluster, 2));
        // AFTER.BIN takes the space behind HOLE.BIN, so deleting HOLE.BIN leaves a gap of one
        // cluster, while FRAG.BIN needs four.
        ASSERT_NO_FATAL_FAILURE(Put("AFTER.BIN", cluster, 3));
        ASSERT_NO_FATAL_FAILURE(Tool({"mdel", "::HOLE.BIN"}));
        ASSERT_NO_FATAL_FAILURE(Put("DIR/FRAG.BIN", cluster * 3 + 7, 4));
        ASSERT_NO_FATAL_FAILURE(Put("GONE.BIN", cluster / 2 + 3, 5));
        // Deleted last, so no later write can take its cluster. It stays in written_, because
        // recovery is expected to bring it back; at half a cluster it needs no chain.
        ASSERT_NO_FATAL_FAILURE(Tool({"mdel", "::GONE.BIN"}));
        written_.erase("HOLE.BIN");  // its cluster now holds FRAG.BIN
    }
    void Tool(std::vector<std::string> argv) {
        // mtools expects the image and the volume's byte offset after the program name, such as
        // "@@1048576" for sector 2048.
        argv.insert(argv.begin() + 1, {"-i", image_.string() + "@@" + std::to_string(start_ * 512)});
        RunTool(argv);
    }
    void Put(const std::string& path, uint64_t size, uint8_t seed) {
        std::vector<uint8_t> bytes(size);
        // i * 131 alone repeats every 256 bytes and would make all clusters of a file alike. The i
        // / 977 term makes them differ, so clusters saved in the wrong order are noticed.
        for (uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + seed * 17 + i / 977);
        fs::path source = folder_.path() / ("source" + std::to_string(seed));
        WriteFile(source, bytes);
        written_[path] = bytes;
        Tool({"mcopy", source.string(), "::" + path});
    }

    uint64_t start_;
    // Must stay declared before image_, whose initializer uses its path.
    test::ScratchFolder folder_;
    fs::path image_ = folder_.path() / "disk.img";
    std::map<std::string, std::vector<uint8_t>> written_;
};

// The path without its deleted file's first character, which FAT drops.
std::string Comparable(std::string path) {
    // "DIR/GONE.BIN" becomes "dir/?one.bin". Live files are treated the same way, so names in one
    // folder must differ after their first character.
    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::tolower(c); });
    size_t name = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
    if (name < path.size()) path[name] = '?';
    return path;
}

// icat's bytes of the file fls lists at that path; nullopt when it lists none.
std::optional<std::vector<uint8_t>> IcatBytes(const ToolDisk& disk, const std::string& path) {
    auto listed = RunCommand({"fls", "-r", "-p", "-o", std::to_string(disk.Start()), disk.Image().string()});
    for (const auto& line : test::SplitLines(listed.out)) {
        size_t colon = line.find(":\t");
        if (colon == std::string::npos || Comparable(line.substr(colon + 2)) != Comparable(path)) continue;
        // The inode stands between the last space and the colon, which skips the file type and the
        // star fls puts before deleted files: "r/r * 9:" gives "9".
        size_t inode = line.find_last_of(' ', colon);
        auto cat = RunCommand({"icat", "-o", std::to_string(disk.Start()), disk.Image().string(),
                               line.substr(inode + 1, colon - inode - 1)});
        if (cat.exitStatus != 0) return std::nullopt;
        return std::vector<uint8_t>(cat.out.begin(), cat.out.end());
    }
    return std::nullopt;
}

class FatGeometryDiskTest : public ::testing::TestWithParam<DiskCase> {};

TEST_P(FatGeometryDiskTest, ListedBrowsedFoundAndSavedByteExact) {
    const DiskCase& c = GetParam();
    if (auto missing = test::FirstMissingProgram({"sfdisk", "mkfs.fat", "mmd", "mcopy", "mdel"}); !missing.empty())
        GTEST_SKIP() << missing << " is missing";
    ToolDisk disk(c);
    // Stops here when building the disk failed, as the checks below would only report follow-up
    // errors.
    if (HasFatalFailure()) return;
    const std::string image = disk.Image().string();

    auto listed = test::RunVelmoraCli({"--json", "disks", "--image", image});
    ASSERT_EQ(listed.exitStatus, 0) << listed.err;
    auto partitions = test::DisksWithPath(test::ParseCliJson(listed.out), image).at(0)["partitions"];
    // Fatal, because the next lines index the first partition.
    ASSERT_EQ(partitions.size(), 1u) << listed.out;
    EXPECT_EQ(partitions[0]["kind"], c.kind);
    EXPECT_EQ(partitions[0]["fileType"], c.fileType);
    EXPECT_EQ(partitions[0]["startSector"], disk.Start());
    EXPECT_GT(partitions[0]["sectorCount"].get<uint64_t>(), 0u);

    auto tree = test::RunVelmoraCli({"--json", "ls", "--image", image, "--part", "Partition0", "--recursive"});
    ASSERT_EQ(tree.exitStatus, 0) << tree.err;
    EXPECT_EQ(test::ParseCliJson(tree.out)["engine"], c.fileType);

    fs::path out = disk.Folder() / "saved";
    auto saved = test::RunVelmoraCli({"--quiet", "recover", "--image", image, "--part", "Partition0", "--out",
                                      out.string()});
    ASSERT_EQ(saved.exitStatus, 0) << saved.err;
    std::map<std::string, std::vector<uint8_t>> found;
    for (const auto& entry : fs::recursive_directory_iterator(out / "根目录")) {
        // Paths are taken relative to the saved root folder, so they line up with the keys of
        // Written().
        if (entry.is_regular_file())
            found[Comparable(fs::relative(entry.path(), out / "根目录").string())] = ReadWholeFile(entry.path());
    }
    bool witness = test::FirstMissingProgram({"fls", "icat"}).empty();
    // Goes by what was written, so other deleted files that recover may bring back, such as
    // HOLE.BIN, don't fail the test.
    for (const auto& [path, bytes] : disk.Written()) {
        SCOPED_TRACE(path);
        auto it = found.find(Comparable(path));
        ASSERT_NE(it, found.end()) << "not saved";
        EXPECT_TRUE(it->second == bytes) << "saved " << it->second.size() << " bytes, " << bytes.size() << " written";
        // The second witness is optional: without the tools, or when icat has no bytes for the
        // path, only the comparison with the written bytes counts.
        if (auto icat = witness ? IcatBytes(disk, path) : std::nullopt) {
            EXPECT_TRUE(*icat == it->second) << "icat differs";
        }
    }

    if (!c.lostSearchFinds) return;
    // The same disk without its partition table.
    auto bytes = ReadWholeFile(disk.Image());
    // Clears the partition table only. Cases that get this far have their volume at sector 2048,
    // so its boot sector stays intact and can be found.
    std::fill_n(bytes.begin(), 512, uint8_t{0});
    fs::path lost = disk.Folder() / "lost.img";
    WriteFile(lost, bytes);
    auto search = test::RunVelmoraCli({"--json", "--quiet", "lost-partitions", "--image", lost.string()});
    ASSERT_EQ(search.exitStatus, 0) << search.err;
    auto again = test::DisksWithPath(test::ParseCliJson(search.out), lost.string()).at(0)["partitions"];
    ASSERT_EQ(again.size(), 1u) << search.out;
    EXPECT_EQ(again[0]["fileType"], c.fileType);
    EXPECT_EQ(again[0]["startSector"], disk.Start());
}

INSTANTIATE_TEST_SUITE_P(Volumes, FatGeometryDiskTest, ::testing::ValuesIn(kDisks),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "FAT16, 32 KiB clusters" becomes "FAT1632KiBclusters". Names in
                             // kDisks must stay distinct after that.
                             std::string name;
                             for (char ch : std::string(info.param.name))
                                 if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                             return name;
                         });

}  // namespace
}  // namespace velmora
