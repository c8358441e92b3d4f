// What the NTFS boot sector says, on volumes that mkntfs made and ntfs-3g
// filled (tests/fixtures/make-ntfs-clusters.sh): clusters of 128 KiB and
// 2 MiB, stored as negative powers of two, read like 4 KiB ones; an MFT
// position that leads nowhere is mended by the mirror, and where the mirror
// cannot help either the open fails and names the scan that still finds the
// records.
#include <gtest/gtest.h>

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

const fs::path kFixture = fs::path(VELMORA_FIXTURE_DIR) / "ntfs-clusters";

struct ManifestEntry {
    bool deleted = false;
    bool folder = false;
    std::string path;
    uint64_t size = 0;
};

// Rows without exactly four fields are skipped without a word, and a size that is not a number
// makes std::stoull throw. The fixed entry count in SetUp is what turns a skipped row into a
// failure.
std::vector<ManifestEntry> ReadManifest() {
    std::vector<ManifestEntry> entries;
    for (const auto& fields : test::ReadTsvRows(kFixture / "manifest.tsv")) {
        if (fields.size() == 4)
            entries.push_back({fields[0] == "deleted", fields[1] == "dir", fields[2], std::stoull(fields[3])});
    }
    return entries;
}

// Bytes written over a copy of a volume at a byte offset.
struct Patch {
    uint64_t offset;
    std::vector<uint8_t> bytes;
};

// Lowest byte first, as NTFS stores its numbers: 200 becomes C8 followed by seven zeros, and 1 <<
// 40 has its single 01 in byte 5.
std::vector<uint8_t> Le64(uint64_t value) {
    std::vector<uint8_t> bytes(8);
    for (size_t i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

// Each test gets its own fixture object and so its own scratch folder; within one test the helpers
// reuse the same names in it.
class NtfsBootSectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp at once, so without the fixture the manifest is not read
        // and its count is not checked.
        if (auto reason = test::FixtureSkipReason(kFixture, "4k.img")) GTEST_SKIP() << *reason;
        manifest_ = ReadManifest();
        ASSERT_EQ(manifest_.size(), 7u);
    }

    // A copy of the 4 KiB volume with patches applied to it.
    fs::path PatchedCopy(const std::vector<Patch>& patches) {
        // Each call starts again from the fixture under the same name, so patches of earlier calls
        // are gone and a path returned before now shows the newest copy.
        fs::path copy = scratch_.path() / "patched.img";
        fs::copy_file(kFixture / "4k.img", copy, fs::copy_options::overwrite_existing);
        // Opening for both reading and writing keeps the contents; std::ios::out alone would
        // truncate the copy to nothing.
        std::fstream file(copy, std::ios::in | std::ios::out | std::ios::binary);
        for (const Patch& patch : patches) {
            file.seekp(static_cast<std::streamoff>(patch.offset));
            file.write(reinterpret_cast<const char*>(patch.bytes.data()), static_cast<std::streamsize>(patch.bytes.size()));
        }
        EXPECT_TRUE(file.good());
        return copy;
    }

    // The boot sector and its backup in the volume's last sector, both given
    // value at offset.
    static std::vector<Patch> BothBootSectors(uint64_t offset, uint64_t value) {
        // With offset 48 the patches land at byte 48 and at file size - 464. Both sectors need the
        // value, or the untouched one could still supply the right position.
        uint64_t backup = fs::file_size(kFixture / "4k.img") - 512;
        return {{offset, Le64(value)}, {backup + offset, Le64(value)}};
    }

    // A failed ASSERT leaves only this helper, so the calling test goes on. The check runs one
    // way: manifest entries must be listed, while extra listed entries pass.
    void ExpectListsEveryEntry(const std::vector<std::string>& command) {
        auto result = test::RunVelmoraCli(command);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        auto document = test::ParseCliJson(result.out);
        std::map<std::string, nlohmann::json> listed;
        for (const auto& entry : document["entries"]) listed[entry["path"].get<std::string>()] = entry;
        for (const ManifestEntry& want : manifest_) {
            std::string path = "根目录/" + want.path;
            SCOPED_TRACE(path);
            // This must come before the lookups below, since operator[] would add a null entry for
            // a path that is missing.
            ASSERT_TRUE(listed.count(path));
            // The folder test comes first, so a folder is expected as 3 whether deleted or not; of
            // the files, deleted ones are 2 and live ones 4.
            EXPECT_EQ(listed[path]["nodeKind"], want.folder ? 3 : want.deleted ? 2 : 4);
            if (!want.folder) {
                EXPECT_EQ(listed[path]["size"], want.size);
            }
        }
    }

    void ExpectListedAndSaved(const fs::path& image) {
        ExpectListsEveryEntry({"--json", "ls", "--image", image.string(), "--part", "Partition0", "--recursive"});
        fs::path out = scratch_.path() / "out";
        // Tests call this for several images in a row, and files left by the one before would hide
        // a file that this run failed to save.
        fs::remove_all(out);
        auto result = test::RunVelmoraCli(
            {"--json", "recover", "--image", image.string(), "--part", "Partition0", "--out", out.string()});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        // The loop below looks only for files it wants, so this count is what catches a surplus
        // one.
        EXPECT_EQ(test::ParseCliJson(result.out)["files"], 4);
        for (const ManifestEntry& want : manifest_) {
            if (want.folder) continue;
            SCOPED_TRACE(want.path);
            fs::path saved = out / "根目录" / want.path;
            ASSERT_TRUE(fs::is_regular_file(saved));
            EXPECT_TRUE(test::ReadWholeFile(saved) == test::ReadWholeFile(kFixture / "files" / want.path));
        }
    }

    std::vector<ManifestEntry> manifest_;
    test::ScratchFolder scratch_;
};

TEST_F(NtfsBootSectorTest, EveryClusterSizeIsListedAndSavedByteExact) {
    for (const char* image : {"4k.img", "128k.img", "2m.img"}) {
        SCOPED_TRACE(image);
        ExpectListedAndSaved(kFixture / image);
    }
}

TEST_F(NtfsBootSectorTest, ScansFindLargeClusterVolumesByTheirBootSector) {
    for (const char* volume : {"128k.img", "2m.img"}) {
        SCOPED_TRACE(volume);
        // The volume 1 MiB into a disk without a partition table.
        fs::path disk = scratch_.path() / "disk.img";
        fs::remove(disk);
        {
            // The inner block closes the stream, which puts the buffered bytes into the file
            // before a scan opens it.
            std::ofstream out(disk, std::ios::binary);
            // 1 << 20 bytes are 2048 sectors of 512 bytes, the start sector expected below.
            out << std::string(1 << 20, '\0');
            std::ifstream in(kFixture / volume, std::ios::binary);
            out << in.rdbuf();
            out << std::string(8 << 20, '\0');
        }
        for (const char* scan : {"lost-partitions", "deep-scan"}) {
            SCOPED_TRACE(scan);
            auto result = test::RunVelmoraCli({"--json", "--quiet", scan, "--image", disk.string()});
            ASSERT_EQ(result.exitStatus, 0) << result.err;
            auto document = test::ParseCliJson(result.out);
            size_t found = 0;
            for (const auto& partition : document["disks"][0]["partitions"]) {
                if (partition["origin"] != 2) continue;
                ++found;
                EXPECT_EQ(partition["startSector"], 2048);
                EXPECT_EQ(partition["kind"], 7);
                EXPECT_EQ(partition["label"], "Clusters");  // read from the MFT's $Volume record
            }
            // Without this count, a scan that reported no partition of origin 2 would pass, as the
            // loop would have checked nothing.
            EXPECT_EQ(found, 1u);
        }
    }
}

// The 4 KiB volume keeps its MFT at cluster 4.
constexpr uint64_t kMftCluster = 4;
// Record 0 of the MFT therefore starts at byte 4 * 4096 = 16384, where the last case below writes
// 1024 zeros.
constexpr uint64_t kClusterBytes = 4096;

TEST_F(NtfsBootSectorTest, MirrorLeadsToTheMftWhereTheBootSectorDoesNot) {
    // The first three cases leave the MFT whole and spoil only the pointer to it; the last keeps
    // the pointer and wipes the record it leads to. The mirror's own pointer stays right
    // throughout. UINT64_MAX / 2 is 2^63 - 1, which at 8 sectors per cluster no longer fits 64
    // bits, so a plain multiplication would wrap around.
    const struct {
        const char* what;
        std::vector<Patch> patches;
    } cases[] = {
        {"MFT cluster elsewhere", BothBootSectors(48, 100)},
        {"MFT cluster past the volume", BothBootSectors(48, 1ull << 40)},
        {"MFT cluster past 64-bit sectors", BothBootSectors(48, UINT64_MAX / 2)},
        {"the MFT's record 0 lost", {{kMftCluster * kClusterBytes, std::vector<uint8_t>(1024)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectListedAndSaved(PatchedCopy(c.patches));
    }
}

TEST_F(NtfsBootSectorTest, NoMftEitherWayFailsAndPointsAtTheScans) {
    std::vector<Patch> patches = BothBootSectors(48, 100);
    // Offset 56 holds the mirror's cluster. All four patches go into one call, because a second
    // PatchedCopy would begin from the clean fixture and lose the first pair.
    for (Patch& patch : BothBootSectors(56, 200)) patches.push_back(std::move(patch));
    fs::path image = PatchedCopy(patches);
    fs::path out = scratch_.path() / "out";
    // No --json here: the checks below read the plain message on stderr, which must be a single
    // line.
    const std::vector<std::string> commands[] = {
        {"ls", "--image", image.string(), "--part", "Partition0"},
        {"recover", "--image", image.string(), "--part", "Partition0", "--out", out.string()},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.front());
        auto result = test::RunVelmoraCli(command);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(test::SplitLines(result.err).size(), 1u) << result.err;
        EXPECT_NE(result.err.find("Partition0: the MFT was not found"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("deep-scan --part Partition0 --save-scan FILE"), std::string::npos);
        EXPECT_NE(result.err.find("format-scan --part Partition0 --load-scan FILE"), std::string::npos);
    }
    // The recover command has to fail before it creates its target folder.
    EXPECT_FALSE(fs::exists(out));

    // What the message proposes finds the records where they lie.
    fs::path scan = scratch_.path() / "found.scn";
    // Only pointers were overwritten, so the records themselves are still intact for the scan to
    // find.
    auto deep = test::RunVelmoraCli(
        {"--quiet", "deep-scan", "--image", image.string(), "--part", "Partition0", "--save-scan", scan.string()});
    ASSERT_EQ(deep.exitStatus, 0) << deep.err;
    // The full listing must come from the saved scan, since the image's boot sectors still lead
    // nowhere.
    ExpectListsEveryEntry({"--json", "format-scan", "--image", image.string(), "--part", "Partition0", "--load-scan",
                           scan.string()});
}

}  // namespace
}  // namespace velmora
