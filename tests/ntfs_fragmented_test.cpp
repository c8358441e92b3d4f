// NTFS volumes that mkntfs made and ntfs-3g filled the way full, old volumes
// end up (files in hundreds of runs continued in extension records through
// resident and non-resident attribute lists, a fragmented $MFT, hard links,
// named streams, a valid data length below the size, records and clusters of
// deleted files taken again): every file listed where it was with its size
// and time, and saved byte-exact or named incomplete, never worse than the
// forensic toolkit's icat.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/save_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

const fs::path kFixture = fs::path(VELMORA_FIXTURE_DIR) / "ntfs-fragmented";

struct WrittenFile {
    bool deleted = false;
    std::string path;
    uint64_t size = 0;
    int64_t mtime = 0;
    bool exact = true;       // else the volume no longer leads to the whole file
    bool icatExact = false;  // the toolkit's icat gave it back exactly
    std::string notes;
    bool Noted(const std::string& note) const { return ("," + notes + ",").find("," + note + ",") != std::string::npos; }
};

std::map<std::string, std::vector<WrittenFile>> ReadManifest() {
    std::map<std::string, std::vector<WrittenFile>> cases;
    for (std::vector<std::string> f : test::ReadTsvRows(kFixture / "manifest.tsv")) {
        if (f.size() < 7) continue;
        f.resize(8);
        cases[f[0]].push_back({f[1] == "deleted", f[2], std::stoull(f[3]), std::stoll(f[4]), f[5] == "exact",
                               f[6] == "exact", f[7]});
    }
    return cases;
}

class NtfsFragmentedTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (auto reason = test::FixtureSkipReason(kFixture, "manifest.tsv")) GTEST_SKIP() << *reason;
        files_ = ReadManifest()[GetParam()];
        ASSERT_FALSE(files_.empty()) << "no files of " << GetParam() << " in the manifest";
    }

    std::string Image() const { return (kFixture / (std::string(GetParam()) + ".img")).string(); }
    std::vector<WrittenFile> files_;
};

// Where the file should be listed: where it was, but for a deleted file whose
// names ntfs-3g took away ("$$$File<record>" below the orphan node, found by
// its size) and one whose folder's record a new folder took (in the orphan
// folder of that record).
std::string ListedPath(const WrittenFile& file, const std::map<std::string, nlohmann::json>& listed) {
    bool nameless = file.Noted("nameless"), moved = file.Noted("reused-parent");
    if (!nameless && !moved) return "根目录/" + file.path;
    std::string name = fs::path(file.path).filename().string();
    for (const auto& [path, entry] : listed) {
        if (path.rfind("零散目录/$$$", 0) != 0 || entry["size"] != file.size) continue;
        std::string last = fs::path(path).filename().string();
        if ((nameless && last.rfind("$$$File", 0) == 0) || (moved && last == name)) return path;
    }
    return "";
}

TEST_P(NtfsFragmentedTest, EveryFileListedWhereItWasAndSavedWholeOrNamedIncomplete) {
    auto ls = test::RunVelmoraCli({"--json", "ls", "--image", Image(), "--part", "Partition0", "--recursive"});
    ASSERT_EQ(ls.exitStatus, 0) << ls.err;
    std::map<std::string, nlohmann::json> listed;
    nlohmann::json listing = test::ParseCliJson(ls.out);
    for (const auto& entry : listing["entries"]) listed[entry["path"].get<std::string>()] = entry;

    test::ScratchFolder scratch;
    fs::path out = scratch.path() / "out";
    auto saved = test::RunVelmoraCli({"--json", "recover", "--image", Image(), "--part", "Partition0", "--out",
                                      out.string()},
                                     {.timeout = std::chrono::minutes(5)});
    auto summary = test::ParseCliJson(saved.out);
    ASSERT_TRUE(summary.is_object()) << saved.err;
    EXPECT_EQ(summary["failed"], 0);
    std::map<std::string, std::string> incomplete;
    for (const auto& problem : summary["incompleteFiles"])
        incomplete[fs::relative(problem["path"].get<std::string>(), out).string()] = problem["reason"];

    for (const WrittenFile& file : files_) {
        SCOPED_TRACE(file.path + (file.deleted ? " (deleted)" : ""));
        std::string path = ListedPath(file, listed);
        ASSERT_TRUE(listed.count(path)) << "not listed";
        const nlohmann::json& entry = listed[path];
        EXPECT_EQ(entry["size"], file.size);
        EXPECT_EQ(entry["nodeKind"], file.deleted ? 2 : 4);
        EXPECT_EQ(entry["modified"], test::ShownNtfsTime(file.mtime));
        // The new folder that took the old one's record is NewDir.
        if (file.Noted("reused-parent")) {
            EXPECT_FALSE(listed.count("根目录/NewDir/" + fs::path(file.path).filename().string()));
        }
        // What the toolkit's icat gives back whole must come back whole here
        // too; where it gives another file's bytes, the file is named.
        if (file.icatExact) {
            EXPECT_TRUE(file.exact);
        }
        if (!file.exact) {
            EXPECT_TRUE(incomplete.count(path)) << "saved as whole";
            continue;
        }
        EXPECT_FALSE(incomplete.count(path)) << incomplete[path];
        EXPECT_TRUE(test::ReadWholeFile(out / path) == test::ReadWholeFile(kFixture / "files" / GetParam() / file.path));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NtfsFragmentedTest,
                         ::testing::Values("nonresident-list", "resident-list", "streams", "fragmented-mft",
                                           "sparse-compressed", "deleted-fragmented", "hardlinks", "valid-data-length",
                                           "reused-folder", "overwritten"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name) c = c == '-' ? '_' : c;
                             return name;
                         });

// Named streams are saved beside their files unless left out.
TEST(NtfsFragmentedStreams, NoStreamsLeavesThemOut) {
    if (auto reason = test::FixtureSkipReason(kFixture, "streams.img")) GTEST_SKIP() << *reason;
    test::ScratchFolder scratch;
    for (bool streams : {true, false}) {
        fs::path out = scratch.path() / (streams ? "with" : "without");
        std::vector<std::string> args = {"recover", "--image", (kFixture / "streams.img").string(), "--part",
                                         "Partition0", "--out", out.string(), "--item", "a.txt:big"};
        if (!streams) args.push_back("--no-streams");
        auto result = test::RunVelmoraCli(args);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(fs::exists(out / "a.txt:big"), streams);
    }
}

}  // namespace
}  // namespace velmora
