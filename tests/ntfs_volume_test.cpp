// NTFS volumes that mkntfs made and ntfs-3g filled and then deleted from:
// every file, live or deleted, is listed where it was with its size and
// times, and recovered byte for byte (resident, sparse, compressed, large).
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/save_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// ReadManifest fills this by position, so the members must keep the order of the manifest's
// columns: state, type, path, size, the two times, notes.
struct ManifestEntry {
    bool deleted = false;
    bool folder = false;
    std::string path;
    uint64_t size = 0;
    int64_t mtime = 0;
    int64_t atime = 0;
    std::string notes;
};

const fs::path kFixture = fs::path(VELMORA_FIXTURE_DIR) / "ntfs";

// The first two columns are compared with fixed words, so a row counts as live unless it says
// "deleted" and as a file unless it says "dir".
std::vector<ManifestEntry> ReadManifest() {
    std::vector<ManifestEntry> entries;
    for (std::vector<std::string> fields : test::ReadTsvRows(kFixture / "manifest.tsv")) {
        // A row needs its first six columns. The seventh, the notes, may be absent, and the resize
        // below then gives it an empty string so that fields[6] can be read.
        if (fields.size() < 6) continue;
        fields.resize(7);
        entries.push_back({fields[0] == "deleted", fields[1] == "dir", fields[2], std::stoull(fields[3]),
                           std::stoll(fields[4]), std::stoll(fields[5]), fields[6]});
    }
    return entries;
}

// sha256sum prints 64 hex digits and then the file's name; only the digits are kept.
std::string Checksum(const fs::path& file) { return test::RunCommand({"sha256sum", file.string()}).out.substr(0, 64); }

class NtfsToolVolumeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip or a failed ASSERT in SetUp keeps the test body from running, so the tests can
        // rely on a manifest with at least one row. With an empty one their loops would compare
        // nothing.
        if (auto reason = test::FixtureSkipReason(kFixture, "volume.img")) GTEST_SKIP() << *reason;
        manifest_ = ReadManifest();
        ASSERT_FALSE(manifest_.empty());
    }

    std::string Image() const { return (kFixture / "volume.img").string(); }
    std::vector<ManifestEntry> manifest_;
};

TEST_F(NtfsToolVolumeTest, ListsEveryFileWhereItWasWithSizeAndTimes) {
    auto result = test::RunVelmoraCli({"--json", "ls", "--image", Image(), "--part", "Partition0", "--recursive"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    auto document = test::ParseCliJson(result.out);
    EXPECT_EQ(document["engine"], "NTFS");
    // Keyed by path, so the order of the listing and the order of the manifest need not agree.
    std::map<std::string, nlohmann::json> listed;
    for (const auto& entry : document["entries"]) listed[entry["path"].get<std::string>()] = entry;
    ASSERT_TRUE(listed.count("根目录"));
    size_t deletedFiles = 0;
    for (const ManifestEntry& want : manifest_) {
        std::string path = "根目录/" + want.path;
        SCOPED_TRACE(path);
        ASSERT_TRUE(listed.count(path));
        const auto& entry = listed[path];
        // The expected node kinds are 1 for a deleted folder, 2 for a deleted file, 3 for a live
        // folder and 4 for a live file.
        int kind = want.folder ? (want.deleted ? 1 : 3) : (want.deleted ? 2 : 4);
        EXPECT_EQ(entry["nodeKind"], kind);
        // Of a folder only its presence and kind are compared; size and times are checked for
        // files.
        if (want.folder) continue;
        deletedFiles += want.deleted;
        EXPECT_EQ(entry["size"], want.size);
        // A time of 0 in the manifest leaves nothing to compare, here and for the access time
        // below.
        if (want.mtime != 0) {
            EXPECT_EQ(entry["modified"], test::ShownNtfsTime(want.mtime));
        }
        if (want.atime != 0) {
            EXPECT_EQ(entry["accessed"], test::ShownNtfsTime(want.atime));
        }
    }
    // Without a deleted file in the manifest the loop would pass and prove nothing about deleted
    // ones.
    EXPECT_GT(deletedFiles, 0u);
    // The volume's own files never show.
    EXPECT_FALSE(listed.count("根目录/$MFT"));
}

TEST_F(NtfsToolVolumeTest, RecoversLiveAndDeletedFilesByteExactWithTheirTimes) {
    // Checksum and write time are taken before the run and compared at the end, to show that
    // recovering only reads the image.
    auto before = Checksum(Image());
    auto modified = fs::last_write_time(Image());
    test::ScratchFolder scratch;
    fs::path out = scratch.path() / "out";
    auto result = test::RunVelmoraCli({"--json", "recover", "--image", Image(), "--part", "Partition0", "--out",
                                       out.string()},
                                      {.timeout = std::chrono::minutes(5)});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    auto counts = test::ParseCliJson(result.out);
    EXPECT_EQ(counts["failed"], 0);
    size_t files = 0;
    for (const ManifestEntry& want : manifest_) {
        if (want.folder) continue;
        ++files;
        SCOPED_TRACE(want.path);
        fs::path saved = out / "根目录" / want.path;
        ASSERT_TRUE(fs::is_regular_file(saved));
        EXPECT_TRUE(test::ReadWholeFile(saved) == test::ReadWholeFile(kFixture / "files" / want.path));
        if (want.mtime != 0) {
            // The manifest counts whole seconds since the Unix epoch, while a file time has its
            // own clock and finer ticks. It is moved to the system clock and cut to seconds before
            // the two are compared.
            auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::file_clock::to_sys(fs::last_write_time(saved)).time_since_epoch());
            EXPECT_EQ(seconds.count(), want.mtime);
        }
    }
    // The tool may save files that the manifest does not name, so its count is a lower bound and
    // not an exact match.
    EXPECT_GE(counts["files"].get<size_t>(), files);
    EXPECT_EQ(Checksum(Image()), before);
    EXPECT_EQ(fs::last_write_time(Image()), modified);
}

// First --no-normal has to leave out the live files and keep the deleted ones, then --item has to
// narrow the job to one path.
TEST_F(NtfsToolVolumeTest, ItemsAndFlagsChooseWhatIsSaved) {
    test::ScratchFolder scratch;
    fs::path out = scratch.path() / "deleted";
    auto result = test::RunVelmoraCli({"--json", "recover", "--image", Image(), "--part", "Partition0", "--no-normal",
                                       "--out", out.string()});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    for (const ManifestEntry& want : manifest_) {
        if (want.folder) continue;
        EXPECT_EQ(fs::exists(out / "根目录" / want.path), want.deleted) << want.path;
    }
    // One item: a file's path saves that file alone, into the target.
    const ManifestEntry* one = nullptr;
    // There is no break, so the last deleted file of the manifest is the one taken.
    for (const ManifestEntry& e : manifest_)
        if (!e.folder && e.deleted) one = &e;
    ASSERT_NE(one, nullptr);
    fs::path single = scratch.path() / "single";
    result = test::RunVelmoraCli({"--json", "recover", "--image", Image(), "--part", "Partition0", "--item",
                                  "根目录/" + one->path, "--out", single.string()});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // Neither the root folder nor the file's parents are rebuilt: an item at a/b.txt must leave
    // just b.txt in the target.
    EXPECT_EQ(test::ListTree(single), (std::set<std::string>{fs::path(one->path).filename().string()}));
}

// On a volume that was not formatted again, a format scan has to agree with the plain listing.
TEST_F(NtfsToolVolumeTest, FormatScanBuildsTheSameTree) {
    auto ls = test::RunVelmoraCli({"--json", "ls", "--image", Image(), "--part", "Partition0", "--recursive"});
    auto scan = test::RunVelmoraCli({"--json", "format-scan", "--image", Image(), "--part", "Partition0"});
    ASSERT_EQ(scan.exitStatus, 0) << scan.err;
    // The two JSON arrays are compared whole, so the order of the entries and each of their fields
    // must match too.
    EXPECT_EQ(test::ParseCliJson(scan.out)["entries"], test::ParseCliJson(ls.out)["entries"]);
}

}  // namespace
}  // namespace velmora
