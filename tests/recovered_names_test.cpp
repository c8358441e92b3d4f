// Names from disk data on their way to the target folder through
// velmora-cli recover: FAT long names, NTFS names and found files from a
// scan result file, named "..", ".", "a/b", with control characters, with a
// lone surrogate and longer than a Linux name may be. Every output stays below
// the target, every part is one valid component, and a link planted under a
// would-be output name is never written through.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "disk/image_file.h"
#include "disk/path_part.h"
#include "platform/text_encoding.h"
#include "save/found_files_save.h"
#include "scan/scan_result_file.h"
#include "support/cli_runner.h"
#include "support/disk_builder.h"
#include "support/mft_builder.h"
#include "support/ntfs_image.h"
#include "support/save_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::DiskImage;
using test::kSector;

// 100 characters of three bytes each: 304 bytes with ".txt".
std::string LongUtf8Name() {
    std::string name;
    for (int i = 0; i < 100; ++i) name += "文";
    return name + ".txt";
}

// The long name cut to 255 bytes on a character boundary, its extension kept.
std::string LongUtf8NameCut() { return LongUtf8Name().substr(0, 249) + ".txt"; }

// A lone high surrogate, as the builders' UTF-8 to UTF-16 conversion takes it.
const std::string kLoneSurrogate = "\xED\xA0\x80";
const std::string kControls = "ctl\x01\n\r\x7f.txt";

// --- a FAT16 volume with long names --------------------------------------------

// Whole-disk FAT16 from PutFat16: 4 sectors per cluster, the FAT at sector 4,
// the root at sector 20, cluster 2 at sector 52.
class LongNameFat16 {
public:
    LongNameFat16() {
        uint64_t root = test::PutFat16(image_, 0, {.totalSectors16 = 4096, .root = {{"NAMES      ", 0x08}}});
        rootNext_ = root * kSector + 32;
        SetFat(0, 0xFFF8);
        SetFat(1, 0xFFFF);
    }

    // A folder entry in parent (0: the root) with its own cluster; returns the cluster.
    uint32_t Folder(uint32_t parent, const std::string& name) {
        uint32_t cluster = nextCluster_++;
        SetFat(cluster, 0xFFFF);
        Entry(parent, name, 0x10, cluster, 0);
        uint64_t at = ClusterAt(cluster);
        image_.PutText(at, ".          ");
        image_.Put8(at + 11, 0x10);
        image_.Put16(at + 26, static_cast<uint16_t>(cluster));
        image_.PutText(at + 32, "..         ");
        image_.Put8(at + 43, 0x10);
        image_.Put16(at + 58, static_cast<uint16_t>(parent));
        folderNext_[cluster] = at + 64;
        return cluster;
    }

    void File(uint32_t parent, const std::string& name, const std::string& data) {
        uint32_t cluster = nextCluster_++;
        SetFat(cluster, 0xFFFF);
        Entry(parent, name, 0x20, cluster, static_cast<uint32_t>(data.size()));
        image_.PutText(ClusterAt(cluster), data);
    }

    std::vector<uint8_t>& Bytes() { return image_.bytes(); }

private:
    uint64_t ClusterAt(uint32_t cluster) const { return (52 + 4ull * (cluster - 2)) * kSector; }
    void SetFat(uint32_t cluster, uint16_t value) { image_.Put16(4 * kSector + 2ull * cluster, value); }

    // Long-name entries for name (last part first), then a short entry.
    void Entry(uint32_t parent, const std::string& name, uint8_t attributes, uint32_t cluster, uint32_t size) {
        uint64_t& at = parent == 0 ? rootNext_ : folderNext_.at(parent);
        std::string shortName = "NAME" + std::to_string(shortNumber_++);
        shortName.resize(8, ' ');
        shortName += "   ";
        uint8_t sum = 0;
        for (char c : shortName) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<uint8_t>(c));
        std::u16string units = test::Utf16(name);
        size_t parts = (units.size() + 12) / 13;
        units.push_back(u'\0');
        units.resize(parts * 13, u'\xFFFF');
        static constexpr unsigned kSlots[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        for (size_t p = parts; p-- > 0;) {
            image_.Put8(at, static_cast<uint8_t>((p + 1) | (p + 1 == parts ? 0x40 : 0)));
            image_.Put8(at + 11, 0x0F);
            image_.Put8(at + 13, sum);
            for (unsigned k = 0; k < 13; ++k) image_.Put16(at + kSlots[k], units[p * 13 + k]);
            at += 32;
        }
        image_.PutText(at, shortName);
        image_.Put8(at + 11, attributes);
        image_.Put16(at + 26, static_cast<uint16_t>(cluster));
        image_.Put32(at + 28, size);
        at += 32;
    }

    DiskImage image_{4096};
    uint64_t rootNext_ = 0;
    std::map<uint32_t, uint64_t> folderNext_;
    uint32_t nextCluster_ = 2;
    unsigned shortNumber_ = 0;
};

// --- checks of the target -----------------------------------------------------

// Every entry below target as a path relative to it; each lies below the
// canonical target, each part is one valid UTF-8 component of at most 255
// bytes. Links are listed, not followed.
std::set<std::string> CheckedOutputs(const fs::path& target) {
    std::set<std::string> outputs;
    const std::string root = fs::canonical(target).string() + "/";
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(target, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path& path = it->path();
        // Lexically: fs::relative would resolve a planted link.
        std::string entry = path.lexically_relative(target).string();
        if (!fs::is_symlink(path)) {
            EXPECT_TRUE(fs::canonical(path).string().starts_with(root)) << entry;
        }
        for (const fs::path& part : fs::path(entry)) {
            std::string text = part.string();
            EXPECT_LE(text.size(), kMaxNameBytes) << entry;
            EXPECT_NE(text, "..") << entry;
            EXPECT_TRUE(platform::IsValidUtf8(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())))
                << entry;
        }
        outputs.insert(entry);
    }
    EXPECT_FALSE(ec) << ec.message();
    return outputs;
}

std::string ReadText(const fs::path& path) {
    auto bytes = test::ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

class RecoveredNamesTest : public ::testing::Test {
protected:
    fs::path WriteImage(const std::vector<uint8_t>& bytes) {
        fs::path image = scratch_.path() / "names.img";
        std::ofstream out(image, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return image;
    }
    // Runs recover and checks that nothing beside the target changed.
    void Recover(std::vector<std::string> args) {
        auto before = test::ListTree(scratch_.path());
        args.insert(args.begin(), {"--quiet", "recover"});
        args.insert(args.end(), {"--out", target_.string()});
        auto result = test::RunVelmoraCli(args);
        EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
        std::set<std::string> beside;
        for (const std::string& entry : test::ListTree(scratch_.path()))
            if (entry != "target" && !entry.starts_with("target/")) beside.insert(entry);
        std::set<std::string> expected;
        for (const std::string& entry : before)
            if (entry != "target" && !entry.starts_with("target/")) expected.insert(entry);
        EXPECT_EQ(beside, expected) << "nothing changes beside the target";
    }

    test::ScratchFolder scratch_;
    fs::path target_ = scratch_.path() / "target";
};

TEST_F(RecoveredNamesTest, FatLongNamesBecomeHarmlessParts) {
    LongNameFat16 volume;
    uint32_t dotdot = volume.Folder(0, "..");
    volume.File(dotdot, ".", "dot in dotdot");
    uint32_t slash = volume.Folder(0, "a/b");
    volume.File(slash, "inner.txt", "inner");
    volume.File(0, "x/y.txt", "slash");
    volume.File(0, kControls, "controls");
    // The unit that does not convert is listed as '?', saved as '$'.
    volume.File(0, "bad" + kLoneSurrogate + ".txt", "surrogate");
    volume.File(0, LongUtf8Name(), "long");
    fs::path image = WriteImage(volume.Bytes());
    Recover({"--image", image.string(), "--part", "Partition0"});

    auto outputs = CheckedOutputs(target_);
    const std::string top = "根目录/";
    const std::set<std::string> expected = {
        "根目录", top + "$", top + "$/$", top + "a$b", top + "a$b/inner.txt", top + "x$y.txt", top + kControls,
        top + "bad$.txt", top + LongUtf8NameCut()};
    EXPECT_EQ(outputs, expected);
    EXPECT_EQ(ReadText(target_ / "根目录/$/$"), "dot in dotdot");
    EXPECT_EQ(ReadText(target_ / "根目录/bad$.txt"), "surrogate");
    EXPECT_EQ(ReadText(target_ / "根目录" / LongUtf8NameCut()), "long");
}

TEST_F(RecoveredNamesTest, NtfsNamesBecomeHarmlessParts) {
    test::HandNtfsVolume v;
    auto dir = [&](uint32_t n, uint64_t parent, const std::string& name) {
        v.PutRecord(n, test::NamedRecord(n, 3, parent, name).End().Build());
    };
    auto file = [&](uint32_t n, uint64_t parent, const std::string& name, const std::string& data) {
        std::vector<uint8_t> bytes(data.begin(), data.end());
        v.PutRecord(n, test::NamedRecord(n, 1, parent, name).ResidentData(bytes).End().Build());
    };
    dir(30, 5, "..");
    file(31, 30, ".", "dot in dotdot");
    dir(32, 5, "a/b");
    file(33, 32, "inner.txt", "inner");
    file(34, 5, "x/y.txt", "slash");
    file(35, 5, kControls, "controls");
    file(36, 5, "bad" + kLoneSurrogate + ".txt", "surrogate");
    file(37, 5, LongUtf8Name(), "long");
    fs::path image = WriteImage(v.image().bytes());
    Recover({"--image", image.string(), "--part", "Partition0"});

    // The unit that does not convert becomes '?', which NTFS names keep.
    auto outputs = CheckedOutputs(target_);
    const std::string top = "根目录/";
    const std::set<std::string> expected = {
        "根目录", top + "$", top + "$/$", top + "a$b", top + "a$b/inner.txt", top + "x$y.txt", top + kControls,
        top + "bad?.txt", top + LongUtf8NameCut()};
    EXPECT_EQ(outputs, expected);
    EXPECT_EQ(ReadText(target_ / "根目录/$/$"), "dot in dotdot");
}

TEST_F(RecoveredNamesTest, FoundFileNamesFromAScanFileStayInside) {
    DiskImage bytes(2048);
    bytes.PutText(100 * kSector, "escape");
    bytes.PutText(200 * kSector, "slash");
    bytes.PutText(300 * kSector, "dots");
    bytes.PutText(400 * kSector, "long");
    fs::path image = WriteImage(bytes.bytes());
    DiskList disks;
    platform::OpenError error;
    ASSERT_TRUE(OpenImageFile(disks, image.string(), &error)) << error.message;
    DiskEntry& disk = disks.back();
    disk.FoundFileSectors[100] = {6, "../../escape.jpg"};
    disk.FoundFileSectors[200] = {5, "a/b.jpg"};
    disk.FoundFileSectors[300] = {4, ".."};
    disk.FoundFileSectors[400] = {4, LongUtf8Name()};
    std::string scan = (scratch_.path() / ("names" + std::string(kScanResultExtension))).string();
    ASSERT_TRUE(SaveScanResult(disk, scan));
    Recover({"--image", image.string(), "--load-scan", scan});

    auto outputs = CheckedOutputs(target_);
    const std::string group = kFoundFilesGroupName;
    const std::set<std::string> expected = {group, group + "/..$..$escape.jpg", group + "/a$b.jpg", group + "/$",
                                            group + "/" + LongUtf8NameCut()};
    EXPECT_EQ(outputs, expected);
    // Found files are whole sectors.
    EXPECT_EQ(ReadText(target_ / group / "..$..$escape.jpg").substr(0, 6), "escape");
}

// Links planted under the names the save would use, for a file and for a
// folder: neither is written through, the outputs take other names.
TEST_F(RecoveredNamesTest, LinksPlantedInTheTargetAreNotFollowed) {
    LongNameFat16 volume;
    uint32_t docs = volume.Folder(0, "docs");
    volume.File(docs, "inside.txt", "inside");
    volume.File(0, "a.txt", "top file");
    fs::path image = WriteImage(volume.Bytes());

    fs::path outside = scratch_.path() / "outside";
    fs::create_directories(outside);
    fs::create_directories(target_ / "根目录");
    fs::create_symlink(outside, target_ / "根目录/docs");
    fs::create_symlink(outside / "a.txt", target_ / "根目录/a.txt");
    Recover({"--image", image.string(), "--part", "Partition0"});

    EXPECT_TRUE(fs::is_empty(outside)) << "nothing written through the links";
    EXPECT_EQ(fs::read_symlink(target_ / "根目录/docs"), outside);
    EXPECT_EQ(fs::read_symlink(target_ / "根目录/a.txt"), outside / "a.txt");
    EXPECT_EQ(ReadText(target_ / "根目录/a.txt0.txt"), "top file");
    EXPECT_EQ(ReadText(target_ / "根目录/docs0/inside.txt"), "inside");
    CheckedOutputs(target_);
}

}  // namespace
}  // namespace velmora
