// Saving NTFS files from hand-built records: resident and empty files, runs
// with sparse gaps and a last run past the size, compression units of every
// kind, $DATA continued in an extension record, and hostile names.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "disk/time_text.h"
#include "fs/ntfs/ntfs_file_data.h"
#include "fs/ntfs/ntfs_tree_build.h"
#include "fs/tree_paths.h"
#include "save/save_jobs.h"
#include "support/cli_runner.h"
#include "support/fat_volume.h"
#include "support/held_trees.h"
#include "support/lznt1_writer.h"
#include "support/ntfs_image.h"
#include "support/save_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::HandNtfsVolume;
using test::NamedRecord;
constexpr uint64_t kCluster = HandNtfsVolume::kClusterBytes;
// A compression unit is 16 clusters; the run lists and sizes of comp.bin are counted in it.
constexpr uint64_t kUnit = 16 * kCluster;
constexpr uint64_t kTime = 133000000000000000ull;

std::vector<uint8_t> Pattern(size_t size, uint32_t seed) { return test::PatternBytes(size, seed); }

// Repeats one line so that LZNT1 can shrink it, unlike the pattern bytes used for the unit that is
// stored as it is.
std::vector<uint8_t> Text(size_t size) {
    std::string line = "compressible text of a compressed NTFS file; ";
    std::vector<uint8_t> bytes;
    while (bytes.size() < size) bytes.insert(bytes.end(), line.begin(), line.end());
    bytes.resize(size);
    return bytes;
}

// Joins the parts, then cuts the result to size, or pads it with zeros if the parts are shorter.
std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts, size_t size) {
    std::vector<uint8_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    out.resize(size);
    return out;
}

// Rounds up, so one byte more than a cluster counts as two clusters and zero bytes as none.
uint64_t Clusters(size_t bytes) { return (bytes + kCluster - 1) / kCluster; }

// Builds one NTFS volume in memory and opens it in the constructor, so a test starts with the tree
// in partition and only has to adjust options and save. The vectors declared below serve twice:
// they are the bytes put into the image and the bytes expected back.
class NtfsSaveTest : public ::testing::Test {
protected:
    NtfsSaveTest() {
        // The second argument holds the record flags: 3 is a live folder, 1 a live file and 0 a
        // deleted file. The third is the parent record, where 5 is the root, so the other files
        // hang below docs, record 30.
        v.PutRecord(30, NamedRecord(30, 3, 5, "docs").End().Build());
        v.PutRecord(31, NamedRecord(31, 1, 30, "res.txt", kTime).ResidentData(resident).End().Build());
        v.PutRecord(32, NamedRecord(32, 1, 30, "zero.txt").ResidentData({}).End().Build());

        // Two clusters, three sparse ones, then two more of which the file
        // uses only part.
        v.PutCluster(100, first);
        v.PutCluster(110, last);
        // A run starting at 0 is a sparse one. The runs span 2 + 3 + 2 = 7 clusters while realSize
        // is 6 clusters and 123 bytes, so the tail of the last cluster must not reach the saved
        // file.
        v.PutRecord(33, NamedRecord(33, 0, 30, "holes.bin")
                            .NonResident({.runs = test::EncodeRuns({{100, 2}, {0, 3}, {110, 2}}),
                                          .realSize = holes.size()})
                            .End()
                            .Build());

        // Compression units: LZNT1 text, 16 clusters stored as they are, none
        // (zeros), and LZNT1 data that begins with zeros.
        auto packed0 = test::CompressLznt1(unit0);
        auto packed3 = test::CompressLznt1(unit3);
        v.PutCluster(200, packed0);
        v.PutCluster(300, unit1);
        v.PutCluster(400, packed3);
        // The packed sizes must come to fewer than 16 clusters, because 16 - c0 and 16 - c3 below
        // are unsigned and give the sparse rest of each unit.
        uint64_t c0 = Clusters(packed0.size()), c3 = Clusters(packed3.size());
        // Stored and sparse clusters must add up to 16 per unit, or the later units shift. If the
        // packed text took 5 clusters, 11 sparse ones would follow it. A full 16 means the unit is
        // not packed, and 16 sparse ones mean zeros.
        v.PutRecord(34, NamedRecord(34, 1, 30, "comp.bin")
                            .NonResident({.runs = test::EncodeRuns(
                                              {{200, c0}, {0, 16 - c0}, {300, 16}, {0, 16}, {400, c3}, {0, 16 - c3}}),
                                          .realSize = compressed.size(),
                                          .flags = 0x0001})
                            .End()
                            .Build());

        // $DATA in two segments: the second in an extension record.
        v.PutCluster(120, Pattern(2 * kCluster, 5));
        v.PutCluster(130, Pattern(2 * kCluster, 6));
        // The attribute list says which record holds which attribute: the name (0x30) and the
        // first part of $DATA (0x80) are in 35, the rest of $DATA in 36.
        v.PutRecord(35, NamedRecord(35, 1, 30, "split.bin")
                            .AttributeList({{0x30, 35}, {0x80, 35}, {0x80, 36}})
                            .NonResident({.runs = test::EncodeRuns({{120, 2}}), .realSize = 4 * kCluster})
                            .End()
                            .Build());
        // baseReference ties this record to 35. The first segment covers clusters 0 and 1 of the
        // file, so this one starts at lowestVcn 2.
        v.PutRecord(36, test::MftRecordBuilder({.flags = 1, .baseReference = 35, .recordNumber = 36})
                            .NonResident({.runs = test::EncodeRuns({{130, 2}}), .realSize = 4 * kCluster, .lowestVcn = 2})
                            .End()
                            .Build());

        // Names that must not leave their folder.
        v.PutRecord(37, NamedRecord(37, 1, 30, "..").ResidentData(Pattern(10, 7)).End().Build());
        v.PutRecord(38, NamedRecord(38, 0, 30, "a/b").ResidentData(Pattern(11, 8)).End().Build());

        partition = v.Partition();
        ProgressContext progress;
        VolumeReader reader = v.Reader();
        // EXPECT rather than ASSERT, since a fatal assertion returns from its function and cannot
        // be used in a constructor.
        EXPECT_TRUE(OpenNtfsVolume(disk, partition, reader, progress));
    }

    // Saves from the top nodes of the tree with the options as they are at the call, so a test can
    // change them and save again.
    SaveResult SaveAll() {
        ProgressContext progress;
        VolumeReader reader = v.Reader();
        return SaveItems(disk, &partition, reader, TopSaveItems(disk, &partition), options, progress);
    }

    // The order of these members matters: they are initialised from top to bottom, and holes,
    // compressed, target and options are made from members above them. All are ready before the
    // constructor body writes the image.
    HandNtfsVolume v;
    DiskEntry disk;
    PartitionEntry partition;
    std::vector<uint8_t> resident = Pattern(700, 1);
    std::vector<uint8_t> first = Pattern(2 * kCluster, 2), last = Pattern(2 * kCluster, 3);
    std::vector<uint8_t> holes = Concat({first, std::vector<uint8_t>(3 * kCluster), last}, 6 * kCluster + 123);
    std::vector<uint8_t> unit0 = Text(kUnit), unit1 = Pattern(kUnit, 4), unit3 = Concat({std::vector<uint8_t>(8192), Text(kUnit)}, kUnit);
    // Unit 2 is all zeros and has no clusters of its own. The 100 bytes cut off make the file end
    // inside the last packed unit.
    std::vector<uint8_t> compressed = Concat({unit0, unit1, std::vector<uint8_t>(kUnit), unit3}, 4 * kUnit - 100);
    test::ScratchFolder scratch;
    fs::path target = scratch.path() / "out";
    SaveOptions options = test::WithTarget(target.string());
};

TEST_F(NtfsSaveTest, EveryKindOfDataComesBackByteExact) {
    SaveResult result = SaveAll();
    EXPECT_EQ(result.counts.failed, 0u);
    fs::path docs = target / "根目录" / "docs";
    // The last two entries are the hostile names: ".." is saved as "$", and the slash in "a/b"
    // becomes "$", so neither can act as a path.
    std::map<std::string, std::vector<uint8_t>> expected = {
        {"res.txt", resident},
        {"zero.txt", {}},
        {"holes.bin", holes},
        {"comp.bin", compressed},
        {"split.bin", Concat({Pattern(2 * kCluster, 5), Pattern(2 * kCluster, 6)}, 4 * kCluster)},
        {"$", Pattern(10, 7)},
        {"a$b", Pattern(11, 8)},
    };
    std::set<std::string> names;
    for (const auto& [name, bytes] : expected) {
        names.insert("根目录/docs/" + name);
        EXPECT_TRUE(test::ReadWholeFile(docs / name) == bytes) << name;
    }
    // ListTree reports folders too, so they join the set. Comparing whole sets also catches a file
    // saved elsewhere below the target.
    names.insert("根目录");
    names.insert("根目录/docs");
    EXPECT_EQ(test::ListTree(target), names);
    EXPECT_EQ(result.counts.files, expected.size());

    // The file gets its $STANDARD_INFORMATION modification and access times.
    auto seconds = [](fs::file_time_type t) {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(t).time_since_epoch())
            .count();
    };
    // The modification time is one 100 ns tick after kTime. That is 13300000000 seconds after
    // 1601, or 1655526400 in Unix time, and the tick is lost in whole seconds.
    EXPECT_EQ(seconds(fs::last_write_time(docs / "res.txt")), *FiletimeUnixSeconds(kTime + 1));
}

TEST_F(NtfsSaveTest, FlagsAndFilterChooseTheFiles) {
    options.includeNormal = false;
    SaveAll();
    // Only the records with flags 0 remain. Their live parent folders are still created to hold
    // them.
    EXPECT_EQ(test::ListTree(target), (std::set<std::string>{"根目录", "根目录/docs", "根目录/docs/holes.bin",
                                                            "根目录/docs/a$b"}));
    // Without this, a$b from the first save would still be in the second listing.
    fs::remove_all(target);
    options.includeNormal = true;
    options.nameFilter = "*.bin";
    SaveAll();
    EXPECT_EQ(test::ListTree(target), (std::set<std::string>{"根目录", "根目录/docs", "根目录/docs/holes.bin",
                                                            "根目录/docs/comp.bin", "根目录/docs/split.bin"}));
}

TEST_F(NtfsSaveTest, ViewerReadsTheStartOfAFile) {
    VolumeReader reader = v.Reader();
    const NtfsNode* comp = FindTreeNode(test::NtfsOf(partition).Tops(), "根目录/docs/comp.bin");
    ASSERT_NE(comp, nullptr);
    // The 0xEE filler differs from zero, so bytes the reader leaves alone can be told from bytes
    // it clears.
    std::vector<uint8_t> buffer(kUnit + 4096, 0xEE);
    // 1000 bytes asked for: two whole sectors, decompressed.
    EXPECT_EQ(ReadNtfsFileData(1000, partition, reader, *comp, buffer), 1024u);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 1024, compressed.begin()));
    // This byte held 0xEE, so the zero shows that the call also clears buffer space behind the
    // count it returns.
    EXPECT_EQ(buffer[1024], 0);
    // With no limit asked for, the buffer size is the limit. It ends 4096 bytes into the second
    // unit, so the read crosses from packed data to stored data.
    EXPECT_EQ(ReadNtfsFileData(UINT64_MAX, partition, reader, *comp, buffer), buffer.size());
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), compressed.begin()));

    const NtfsNode* holesNode = FindTreeNode(test::NtfsOf(partition).Tops(), "根目录/docs/holes.bin");
    std::vector<uint8_t> all(holes.size() + 1000, 0xEE);
    // The count is in whole sectors: the 123 bytes at the end round up to 512, which the 1000
    // spare bytes have room for. Only the file's own bytes are compared.
    EXPECT_EQ(ReadNtfsFileData(UINT64_MAX, partition, reader, *holesNode, all), (holes.size() + 511) / 512 * 512);
    EXPECT_TRUE(std::equal(holes.begin(), holes.end(), all.begin()));
}

}  // namespace
}  // namespace velmora
