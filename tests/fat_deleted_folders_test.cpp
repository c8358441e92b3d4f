// Deleted folders of volumes that mkfs.fat and mtools wrote
// (tests/fixtures/make-deleted-folders.sh): a folder of 100 long-named files
// filling several directory clusters, deleted with mdeltree, comes back whole,
// its later clusters read on where they follow the first and swept from free
// space where they do not; and a long name that does not decode keeps its
// entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/save_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::ReadWholeFile;

const fs::path kFixture = fs::path(VELMORA_FIXTURE_DIR) / "deleted-folders";

// What recover wrote below out: relative path by file name.
std::map<std::string, std::string> RecoverAll(const fs::path& image, const fs::path& out) {
    auto result = test::RunVelmoraCli({"recover", "--image", image.string(), "--part", "Partition0", "--out", out.string()});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    std::map<std::string, std::string> saved;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        if (entry.is_regular_file()) saved[entry.path().filename().string()] = fs::relative(entry.path(), out).string();
    }
    return saved;
}

struct DeletedFolderCase {
    const char* image;
    // Files saved from the deleted folder itself; the rest come from the
    // clusters the sweep found, below "零散目录".
    size_t inFolder;
};

class DeletedFolderTest : public ::testing::TestWithParam<DeletedFolderCase> {};

TEST_P(DeletedFolderTest, EveryFileOfTheFolderIsListedAndRecoveredByteExact) {
    const auto& c = GetParam();
    fs::path image = kFixture / c.image;
    if (!fs::exists(image)) GTEST_SKIP() << "no " << c.image << " in " << kFixture << " (mkfs.fat or mtools missing)";
    test::ScratchFolder scratch;
    auto saved = RecoverAll(image, scratch.path());

    size_t files = 0, inFolder = 0;
    for (const auto& source : fs::directory_iterator(kFixture / "files")) {
        ++files;
        std::string name = source.path().filename().string();
        auto it = saved.find(name);
        ASSERT_NE(it, saved.end()) << name << " was not recovered";
        EXPECT_TRUE(ReadWholeFile(scratch.path() / it->second) == ReadWholeFile(source.path())) << it->second;
        if (it->second == "根目录/$one/" + name) {
            ++inFolder;
        } else {
            EXPECT_EQ(it->second.rfind("零散目录/", 0), 0u) << it->second;
        }
    }
    EXPECT_EQ(files, 100u);
    EXPECT_EQ(inFolder, c.inFolder);
    EXPECT_EQ(saved.count("kept.txt"), 1u);
    EXPECT_EQ(saved.size(), files + 1) << "nothing else is found";
}

// A 2 KiB cluster holds the "." and ".." entries and 31 files, a 512-byte
// one 7; the contiguous folder is read on to its end.
INSTANTIATE_TEST_SUITE_P(Volumes, DeletedFolderTest,
                         ::testing::Values(DeletedFolderCase{"fat16-spread.img", 31},
                                           DeletedFolderCase{"fat16-contiguous.img", 100},
                                           DeletedFolderCase{"fat32-spread.img", 7}),
                         [](const auto& info) {
                             std::string name = info.param.image;
                             name = name.substr(0, name.find('.'));
                             std::erase(name, '-');
                             return name;
                         });

// The long-name entry of Notes-050.txt damaged in a copy of the volume: its
// file stays listed and saved, by the name as far as it decodes (the bad unit
// listed as '?', which a saved FAT name turns into '$'), or by its short name
// when nothing of the long one is left.
TEST(UndecodableLongNameTest, KeepsTheEntry) {
    fs::path image = kFixture / "fat16-contiguous.img";
    if (!fs::exists(image)) GTEST_SKIP() << "no fat16-contiguous.img in " << kFixture;
    auto bytes = ReadWholeFile(image);
    // The deleted long-name entry: 0xE5, then "Notes" in UTF-16.
    const std::vector<uint8_t> head = {0xE5, 'N', 0, 'o', 0, 't', 0, 'e', 0, 's', 0};
    const std::vector<uint8_t> tail = {'-', 0, '0', 0, '5', 0, '0', 0};  // units 6 to 9, from byte 14 on
    size_t entry = 0;
    for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), head.begin(), head.end())) != bytes.end(); ++at) {
        if (std::equal(tail.begin(), tail.end(), at + 14)) {
            entry = static_cast<size_t>(at - bytes.begin());
            break;
        }
    }
    ASSERT_NE(entry, 0u);
    struct Case {
        const char* what;
        std::vector<std::pair<size_t, uint8_t>> patch;
        std::string expected;
    };
    const Case cases[] = {
        {"a lone surrogate for its t", {{5, 0x00}, {6, 0xD8}}, "No$es-050.txt"},
        {"no unit left", {{1, 0}, {2, 0}, {14, 0}, {15, 0}, {28, 0}, {29, 0}}, "$OTES~50.TXT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto damaged = bytes;
        for (auto [offset, value] : c.patch) damaged[entry + offset] = value;
        test::ScratchFolder scratch;
        fs::path copy = scratch.path() / "damaged.img";
        std::ofstream(copy, std::ios::binary).write(reinterpret_cast<const char*>(damaged.data()),
                                                    static_cast<std::streamsize>(damaged.size()));
        auto saved = RecoverAll(copy, scratch.path() / "out");
        EXPECT_EQ(saved.count("Notes-050.txt"), 0u);
        auto it = std::find_if(saved.begin(), saved.end(), [&](const auto& s) { return s.first == c.expected; });
        ASSERT_NE(it, saved.end()) << c.expected << " was not saved";
        EXPECT_TRUE(ReadWholeFile(scratch.path() / "out" / it->second) == ReadWholeFile(kFixture / "files/Notes-050.txt"));
        EXPECT_EQ(saved.size(), 101u);
    }
}

}  // namespace
}  // namespace velmora
