// Files whose attributes overflow their MFT record, built record by record
// where a case needs exact control: the pieces of their data in extension
// records named by a resident or a non-resident attribute list, found whole,
// and named incomplete where a piece's record belongs to another file now.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "fs/ntfs/ntfs_tree_build.h"
#include "fs/tree_paths.h"
#include "save/save_jobs.h"
#include "support/cli_runner.h"
#include "support/held_trees.h"
#include "support/ntfs_image.h"
#include "support/save_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::HandNtfsVolume;
using test::PiecedFile;

struct PiecedCase {
    const char* what;
    PiecedFile file;
    std::function<void(HandNtfsVolume&)> afterwards;  // what happened to the volume since
    const char* path;                                 // where the file is listed
    NodeKind kind;
    const char* incomplete;  // a part of the reason, or nullptr when saved whole
};

void PrintTo(const PiecedCase& c, std::ostream* out) { *out << c.what; }

PiecedFile Pieced(uint16_t flags = 1) {
    return {.record = 40, .flags = flags, .name = "video.mp4", .extensions = {41, 42, 43}, .firstCluster = 200};
}

PiecedFile With(PiecedFile file, const std::function<void(PiecedFile&)>& change) {
    change(file);
    return file;
}

void Reuse42(HandNtfsVolume& v) { v.PutRecord(42, test::NamedRecord(42, 1, 5, "other.txt").ResidentData({}).End().Build()); }

const PiecedCase kCases[] = {
    {"resident list", Pieced(), nullptr, "根目录/video.mp4", NodeKind::kFile, nullptr},
    {"non-resident list", With(Pieced(), [](PiecedFile& f) { f.listCluster = 300; }), nullptr, "根目录/video.mp4",
     NodeKind::kFile, nullptr},
    {"name in an extension record", With(Pieced(), [](PiecedFile& f) { f.listCluster = 300, f.nameInExtension = true; }),
     nullptr, "根目录/video.mp4", NodeKind::kFile, nullptr},
    // Deleting the file counted its base record's sequence on.
    {"deleted, its extension records free", With(Pieced(0), [](PiecedFile& f) { f.sequence = 2, f.listCluster = 300; }),
     nullptr, "根目录/video.mp4", NodeKind::kDeletedFile, nullptr},
    {"an extension record used again", With(Pieced(0), [](PiecedFile& f) { f.sequence = 2, f.listCluster = 300; }),
     Reuse42, "根目录/video.mp4", NodeKind::kDeletedFile, "MFT record 42"},
    {"extension records of an earlier file in that record",
     With(Pieced(), [](PiecedFile& f) { f.sequence = 9, f.baseSequence = 7; }), nullptr, "根目录/video.mp4",
     NodeKind::kFile, "now belongs to another file"},
    {"its only name in a record used again",
     With(Pieced(0), [](PiecedFile& f) { f.sequence = 2, f.nameInExtension = true; }),
     [](HandNtfsVolume& v) { v.PutRecord(43, test::NamedRecord(43, 1, 5, "other.txt").ResidentData({}).End().Build()); },
     "零散目录/$$$File40", NodeKind::kDeletedFile, "MFT record 43"},
};

class PiecedFileTest : public ::testing::TestWithParam<PiecedCase> {};

TEST_P(PiecedFileTest, ListedWithItsSizeAndSavedWholeOrNamedIncomplete) {
    const PiecedCase& c = GetParam();
    HandNtfsVolume v;
    std::vector<uint8_t> bytes = test::PutPiecedFile(v, c.file);
    if (c.afterwards) c.afterwards(v);
    DiskEntry disk;
    PartitionEntry partition = v.Partition();
    VolumeReader reader = v.Reader();
    ProgressContext progress;
    ASSERT_TRUE(OpenNtfsVolume(disk, partition, reader, progress));

    const NtfsNode* node = FindTreeNode(test::NtfsOf(partition).Tops(), c.path);
    ASSERT_NE(node, nullptr) << c.what;
    EXPECT_EQ(node->size, bytes.size()) << c.what;
    EXPECT_EQ(node->Kind(), c.kind) << c.what;

    test::ScratchFolder scratch;
    fs::path target = scratch.path() / "out";
    SaveItem item;
    item.ntfsNode = node;
    SaveResult result = SaveItems(disk, &partition, reader, {item}, test::WithTarget(target.string()), progress);
    fs::path saved = target / fs::path(c.path).filename();
    ASSERT_TRUE(fs::exists(saved)) << c.what;
    if (!c.incomplete) {
        EXPECT_EQ(result.counts.files, 1u) << c.what;
        EXPECT_TRUE(test::ReadWholeFile(saved) == bytes) << c.what;
        return;
    }
    EXPECT_EQ(result.counts.incomplete, 1u) << c.what;
    ASSERT_EQ(result.problems.size(), 1u) << c.what;
    EXPECT_NE(result.problems[0].reason.find(c.incomplete), std::string::npos) << c.what << ": " << result.problems[0].reason;
    // What the volume still holds stays at its place.
    std::vector<uint8_t> got = test::ReadWholeFile(saved);
    ASSERT_EQ(got.size(), bytes.size()) << c.what;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 2 * HandNtfsVolume::kClusterBytes, bytes.begin())) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, PiecedFileTest, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace velmora
