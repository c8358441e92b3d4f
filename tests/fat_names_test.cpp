// Names as a FAT32 volume that mkfs.fat and mtools wrote holds them
// (tests/fixtures/make-fat-names.sh), with a few entries patched as other
// systems leave them: every live file is saved under the name it was written
// with, byte-exact, in the code page the run reads 8.3 names in.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/save_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::ReadWholeFile;

const fs::path kFixture = fs::path(VELMORA_FIXTURE_DIR) / "fat-names";

// One file whose stored entry a row patches or whose name it checks.
struct NameCase {
    const char* what;
    const char* shortName;  // the 11 name bytes of its short entry as written
    std::vector<std::pair<int, uint8_t>> patch;  // offsets from that entry
    const char* source;     // below files/
    const char* saved;      // below 根目录/
    const char* codePage;   // --codepage; none when null
    const char* lang;       // LANG of the run; the runner's Chinese when null
};

const std::vector<NameCase>& Cases() {
    static const std::vector<NameCase> cases = {
        // The two long-name entries before it marked deleted: a live file
        // that took over the slot of a deleted one.
        {"stale long name", "OLDLON~1TXT", {{-64, 0xE5}, {-32, 0xE5}}, "Old long name.txt", "OLDLON~1.TXT", "437", nullptr},
        {"long name of another short name", "LIVENA~1TXT",
         {{0, 'R'}, {1, 'E'}, {2, 'N'}, {3, 'A'}, {4, 'M'}, {5, 'E'}, {6, 'D'}, {7, ' '}}, "Live name.txt", "RENAMED.TXT",
         "437", nullptr},
        {"empty", "EMPTY   TXT", {}, "EMPTY.TXT", "EMPTY.TXT", "437", nullptr},
        {"lower-case base and extension", "README  TXT", {}, "readme.txt", "readme.txt", "437", nullptr},
        {"lower-case extension", "NOTES   TXT", {}, "NOTES.txt", "NOTES.txt", "437", nullptr},
        {"in a lower-case folder", "LIST    TXT", {}, "docs/LIST.TXT", "docs/LIST.TXT", "437", nullptr},
        {"0x05 for 0xE5", "X05ABC  TXT", {{0, 0x05}}, "X05ABC.TXT", "σ05ABC.TXT", "437", nullptr},
        {"code page 437", "XBER    TXT", {{0, 0x9A}}, "XBER.TXT", "ÜBER.TXT", "437", nullptr},
        {"850 of a German user", "XBER    TXT", {{0, 0x9A}}, "XBER.TXT", "ÜBER.TXT", nullptr, "de_DE.UTF-8"},
        {"GBK of a Chinese user", "XXXX    TXT", {{0, 0xD6}, {1, 0xD0}, {2, 0xCE}, {3, 0xC4}}, "XXXX.TXT", "中文.TXT",
         nullptr, nullptr},
        {"GBK chosen by an English user", "XXXX    TXT", {{0, 0xD6}, {1, 0xD0}, {2, 0xCE}, {3, 0xC4}}, "XXXX.TXT",
         "中文.TXT", "936", "en_US.UTF-8"},
    };
    return cases;
}

// Where the short entry named name lies in image.
size_t ShortEntryAt(const std::vector<uint8_t>& image, const std::string& name) {
    auto at = std::search(image.begin(), image.end(), name.begin(), name.end());
    return at == image.end() ? 0 : static_cast<size_t>(at - image.begin());
}

// Every file below folder, by its path relative to it.
std::set<std::string> FilesBelow(const fs::path& folder) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), folder).string());
    }
    return files;
}

class WrittenNamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = test::FixtureSkipReason(kFixture, "names.img")) GTEST_SKIP() << *reason;
        auto image = ReadWholeFile(kFixture / "names.img");
        std::set<std::string> patched;  // rows of several runs share an entry
        for (const auto& c : Cases()) {
            if (!patched.insert(c.shortName).second) continue;
            size_t entry = ShortEntryAt(image, c.shortName);
            ASSERT_NE(entry, 0u) << c.shortName;
            for (auto [offset, value] : c.patch) image[entry + offset] = value;
        }
        patched_ = scratch_.path() / "patched.img";
        std::ofstream(patched_, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }

    test::ScratchFolder scratch_;
    fs::path patched_;
};

// Each run (one code-page choice) saves the live files only: a file listed
// as deleted, or under a stale name, goes missing.
TEST_F(WrittenNamesTest, LiveFilesAreSavedUnderTheNamesTheyWereWrittenWith) {
    std::map<std::pair<std::string, std::string>, std::vector<const NameCase*>> runs;
    for (const auto& c : Cases()) runs[{c.codePage ? c.codePage : "", c.lang ? c.lang : ""}].push_back(&c);
    const std::set<std::string> sources = FilesBelow(kFixture / "files");
    int run = 0;
    for (const auto& [choice, rows] : runs) {
        SCOPED_TRACE("--codepage '" + choice.first + "' LANG '" + choice.second + "'");
        fs::path out = scratch_.path() / ("out" + std::to_string(run++));
        std::vector<std::string> args{"recover", "--image", patched_.string(), "--part", "Partition0",
                                      "--out", out.string(), "--no-deleted"};
        if (!choice.first.empty()) args.insert(args.begin(), {"--codepage", choice.first});
        test::CommandOptions options;
        if (!choice.second.empty()) options.environment["LANG"] = choice.second;
        auto result = test::RunVelmoraCli(args, options);
        ASSERT_EQ(result.exitStatus, 0) << result.err;

        // A file a row renames or reads in its own code page is this run's
        // only when the row is.
        std::map<std::string, std::string> expected;
        for (const auto& source : sources) expected[source] = source;
        for (const auto& c : Cases()) expected.erase(c.source);
        for (const NameCase* c : rows) expected[c->source] = c->saved;
        const fs::path root = out / "根目录";
        for (const auto& [source, saved] : expected) {
            SCOPED_TRACE(source);
            if (!fs::is_regular_file(root / saved)) {
                ADD_FAILURE() << saved << " was not saved";
                continue;
            }
            EXPECT_TRUE(ReadWholeFile(root / saved) == ReadWholeFile(kFixture / "files" / source));
        }
        EXPECT_EQ(FilesBelow(out).size(), sources.size()) << "every live file once, and nothing else";
    }
}

// The forensic toolkit reads the unpatched volume alike: every file it names
// is saved under that path.
TEST_F(WrittenNamesTest, TheToolkitListsTheSameFiles) {
    std::string fls = test::FindProgram("fls");
    if (fls.empty()) GTEST_SKIP() << "fls (sleuthkit) is missing";
    auto listed = test::RunCommand({fls, "-r", "-p", "-F", "-o", "2048", (kFixture / "names.img").string()});
    ASSERT_EQ(listed.exitStatus, 0) << listed.err;
    std::set<std::string> named;
    for (const auto& line : test::SplitLines(listed.out)) {
        if (line.rfind("r/r ", 0) == 0 && line.find('$') == std::string::npos) named.insert(line.substr(line.find('\t') + 1));
    }
    EXPECT_EQ(named.size(), FilesBelow(kFixture / "files").size());

    fs::path out = scratch_.path() / "out";
    auto result = test::RunVelmoraCli({"--codepage", "437", "recover", "--image", (kFixture / "names.img").string(),
                                       "--part", "Partition0", "--out", out.string()});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(FilesBelow(out / "根目录"), named);
}

}  // namespace
}  // namespace velmora
