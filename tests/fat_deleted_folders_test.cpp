// Deleted folders of volumes that mkfs.fat and mtools wrote
// (tests/fixtures/make-deleted-folders.sh): a folder of long-named files
// filling several directory clusters, deleted with mdeltree, comes back whole,
// its later clusters read on where they follow the first and swept from free
// space wherever they lie, past stale directory clusters of folders long
// gone, and even when no entry leads to the folder any more; and a long name
// that does not decode keeps its entry.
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
const std::string kOrphans = "零散目录";

// What recover wrote below out: relative paths by file name (a name saved
// twice is there twice).
std::multimap<std::string, std::string> RecoverAll(const fs::path& image, const fs::path& out) {
    auto result = test::RunVelmoraCli({"recover", "--image", image.string(), "--part", "Partition0", "--out", out.string()});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    std::multimap<std::string, std::string> saved;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        if (!entry.is_regular_file()) continue;
        saved.emplace(entry.path().filename().string(), fs::relative(entry.path(), out).string());
    }
    return saved;
}

// The folder a file was saved in matches the one expected; "零散目录" alone
// stands for any numbered folder there.
bool InExpectedFolder(const fs::path& saved, const std::string& expected) {
    std::string folder = saved.parent_path().string();
    if (expected != kOrphans) return folder == expected;
    std::string number = saved.parent_path().filename().string();
    return saved.parent_path().parent_path() == kOrphans && !number.empty() &&
           std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

class DeletedFolderTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DeletedFolderTest, EveryFileIsSavedOnceByteExactWhereItBelongs) {
    if (auto reason = test::FixtureSkipReason(kFixture, "expected.tsv")) GTEST_SKIP() << *reason;
    struct Expected {
        std::string folder, name, source;
    };
    std::vector<Expected> expected;
    for (const auto& row : test::ReadTsvRows(kFixture / "expected.tsv")) {
        if (row.size() == 4 && row[0] == GetParam()) expected.push_back({row[1], row[2], row[3]});
    }
    ASSERT_FALSE(expected.empty()) << "no files of " << GetParam() << " in expected.tsv";
    test::ScratchFolder scratch;
    auto saved = RecoverAll(kFixture / GetParam(), scratch.path());

    for (const auto& file : expected) {
        if (saved.count(file.name) != 1) {
            ADD_FAILURE() << file.name << " was saved " << saved.count(file.name) << " times, not once";
            continue;
        }
        fs::path path = saved.find(file.name)->second;
        EXPECT_TRUE(InExpectedFolder(path, file.folder)) << path << " is not in " << file.folder;
        EXPECT_TRUE(ReadWholeFile(scratch.path() / path) == ReadWholeFile(kFixture / file.source)) << path;
    }
    EXPECT_EQ(saved.size(), expected.size()) << "nothing else is saved";
}

// Later clusters behind the files' data, or one after the other; a folder
// grown around a file in the root (2 KiB, 512-byte and 4 KiB clusters); a
// stale cluster of an older folder in free space before the far one; a folder
// no entry leads to, with a sub-folder that lies before it (FAT12 too).
INSTANTIATE_TEST_SUITE_P(Volumes, DeletedFolderTest,
                         ::testing::Values("fat16-spread.img", "fat16-contiguous.img", "fat32-spread.img",
                                           "fat16-grown.img", "fat32-grown.img", "fat32-grown-4k.img",
                                           "fat16-stale.img", "fat32-stale.img", "fat12-reused.img",
                                           "fat16-reused.img", "fat32-reused.img"),
                         [](const auto& info) {
                             std::string name = info.param;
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
