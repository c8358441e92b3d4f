// Files deleted from ext4 and exFAT volumes on which their blocks interleave
// (written by debugfs, exfat-fuse and the kernel; see
// tests/fixtures/make-carving-volumes.sh), carved by a deep scan and saved
// through the command line as a user does; every saved file is matched by
// its content against the files that were written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/cli_runner.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

const fs::path kFixture = fs::path(VELMORA_FIXTURE_DIR) / "carving-volumes";

// Files that come back only because the scan looks inside another find's
// span and puts a JPEG in two pieces back together, on the volumes whose
// layout the fixture plans, as their manifest must show it. (The progressive
// JPEG it writes in two pieces stays as found: its scans are not decoded.)
struct Planned {
    const char* name;
    unsigned pieces;
    const char* inside;  // the file whose span holds its first block, or "-"
};
constexpr Planned kPlanned[] = {
    // One piece each, starting inside the MP4's span.
    {"photo-exif.jpg", 1, "clip.mp4"},
    {"streamed.docx", 1, "clip.mp4"},
    {"picture-text.png", 1, "clip.mp4"},
    {"slides.pptx", 1, "clip.mp4"},
    {"zip64-records.zip", 1, "clip.mp4"},
    // Two pieces, starting inside the MP4's span.
    {"photo-thumbnail.jpg", 2, "clip.mp4"},
};
// ---------------------------------------------------------------------------

struct Written {
    std::string name;
    uint64_t size = 0;
    std::string sha256;
    unsigned pieces = 0;
    std::string inside;
    uint64_t sector = 0;
    bool sparse = false;
    bool ContiguousOutsideOthers() const { return pieces == 1 && !sparse && inside == "-"; }
    std::string Where() const {
        return name + " (sector " + std::to_string(sector) + ", " + std::to_string(pieces) + " pieces" +
               (inside == "-" ? "" : ", inside " + inside) + (sparse ? ", sparse" : "") + ")";
    }
};

std::map<std::string, Written> ReadManifest(const std::string& volume) {
    std::map<std::string, Written> files;
    for (const std::vector<std::string>& f : test::ReadTsvRows(kFixture / "manifest.tsv")) {
        if (f.size() < 8 || f[0] != volume) continue;
        files[f[1]] = {f[1], std::stoull(f[2]), f[3], static_cast<unsigned>(std::stoul(f[4])), f[5], std::stoull(f[6]),
                       f[7] == "sparse"};
    }
    return files;
}

// sha256sum of each file, by file.
std::map<std::string, std::string> Checksums(const std::vector<std::string>& files) {
    std::vector<std::string> argv{"sha256sum", "--"};
    argv.insert(argv.end(), files.begin(), files.end());
    auto result = test::RunCommand(argv);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    std::map<std::string, std::string> sums;
    for (const std::string& line : test::SplitLines(result.out))
        if (line.size() > 66) sums[line.substr(66)] = line.substr(0, 64);
    return sums;
}

class CarvingVolumesTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const std::string volume = GetParam();
        if (std::ifstream why(kFixture / (volume + ".skipped")); why) {
            std::string reason;
            std::getline(why, reason);
            GTEST_SKIP() << volume << ".img was not made: " << reason;
        }
        if (auto reason = test::FixtureSkipReason(kFixture, volume + ".img")) GTEST_SKIP() << *reason;
        written_ = ReadManifest(volume);
        ASSERT_FALSE(written_.empty()) << "no files of " << volume << " in the manifest";
    }

    std::string Image() const { return (kFixture / (std::string(GetParam()) + ".img")).string(); }

    // Deep scan, its result saved, then every found file saved from the
    // loaded result: the names of the written files whose bytes came back.
    std::set<std::string> RecoveredExactly() {
        auto scan = test::RunVelmoraCli({"--quiet", "deep-scan", "--image", Image(), "--save-scan",
                                         (scratch_.path() / "scan").string()});
        EXPECT_EQ(scan.exitStatus, 0) << scan.err;
        auto saved = test::RunVelmoraCli({"--quiet", "recover", "--image", Image(), "--load-scan",
                                          (scratch_.path() / "scan").string(), "--out",
                                          (scratch_.path() / "out").string()});
        EXPECT_EQ(saved.exitStatus, 0) << saved.err;
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(scratch_.path() / "out"))
            if (entry.is_regular_file()) files.push_back(entry.path().string());
        std::map<std::string, std::string> byChecksum;
        for (const auto& [name, file] : written_) byChecksum[file.sha256] = name;
        std::set<std::string> exact;
        if (files.empty()) return exact;
        for (const auto& [path, sum] : Checksums(files))
            if (auto it = byChecksum.find(sum); it != byChecksum.end()) exact.insert(it->second);
        return exact;
    }

    std::map<std::string, Written> written_;
    test::ScratchFolder scratch_;
};

// A file in one piece that starts outside every other file's span comes back
// byte for byte; the image stays as it was.
TEST_P(CarvingVolumesTest, FilesInOnePieceOutsideOthersComeBackExact) {
    const std::string before = Checksums({Image()})[Image()];
    const std::set<std::string> exact = RecoveredExactly();
    EXPECT_EQ(Checksums({Image()})[Image()], before) << "the image was changed";

    size_t expected = 0;
    std::string missed;
    for (const auto& [name, file] : written_) {
        if (!file.ContiguousOutsideOthers()) continue;
        ++expected;
        if (!exact.count(name)) missed += "\n  " + file.Where();
    }
    EXPECT_GE(expected, 20u) << "the volume holds too few files in one piece outside the others";
    EXPECT_TRUE(missed.empty()) << "not recovered exactly:" << missed;
    std::cout << GetParam() << ": " << exact.size() << " of " << written_.size() << " files exact, " << expected
              << " of them in one piece outside the others\n";
}

// On the volumes written in planned rounds (the kernel's allocator lays out
// ext4-kernel as it likes): the planned files lie as described and come back.
using PlannedCarvingVolumesTest = CarvingVolumesTest;

TEST_P(PlannedCarvingVolumesTest, FilesInsideTheMoviesSpanAndAJpegInTwoPiecesComeBackExact) {
    const std::set<std::string> exact = RecoveredExactly();
    for (const Planned& planned : kPlanned) {
        SCOPED_TRACE(planned.name);
        ASSERT_TRUE(written_.count(planned.name));
        const Written& file = written_.at(planned.name);
        EXPECT_EQ(file.pieces, planned.pieces) << file.Where();
        EXPECT_EQ(file.inside, planned.inside) << file.Where();
        EXPECT_TRUE(exact.count(planned.name)) << "not recovered exactly: " << file.Where();
    }
}

std::string VolumeTestName(const ::testing::TestParamInfo<const char*>& info) {
    std::string name = info.param;
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Volumes, CarvingVolumesTest, ::testing::Values("ext4", "exfat", "ext4-kernel"), VolumeTestName);
INSTANTIATE_TEST_SUITE_P(Volumes, PlannedCarvingVolumesTest, ::testing::Values("ext4", "exfat"), VolumeTestName);

}  // namespace
}  // namespace velmora
