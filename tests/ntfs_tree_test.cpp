// The NTFS tree from hand-built MFTs: what the tools cannot make on purpose
// (reused parents, cycles, records claiming one number, the older header
// layout, an MFT that goes on beyond its run).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fs/ntfs/ntfs_file_data.h"
#include "fs/tree_paths.h"
#include "fs/ntfs/ntfs_tree_build.h"
#include "fs/ntfs/ntfs_tree_records.h"
#include "fs/ntfs/ntfs_volume.h"
#include "fs/tree_paths.h"
#include "platform/message_hook.h"
#include "save/save_jobs.h"
#include "support/cli_runner.h"
#include "support/held_trees.h"
#include "support/ntfs_image.h"
#include "support/save_test_support.h"

namespace velmora {
namespace {

using test::HandNtfsVolume;
using test::NamedRecord;

struct Listed {
    NodeKind kind;
    uint64_t size;
};

std::map<std::string, Listed> Paths(const PartitionEntry& p) {
    std::map<std::string, Listed> out;
    std::function<void(const NtfsNode&)> walk = [&](const NtfsNode& node) {
        for (const NtfsNode& child : node.children) {
            out[TreeNodePath(child)] = {child.Kind(), child.size};
            walk(child);
        }
    };
    for (const NtfsNode* top : test::NtfsOf(p).Tops()) walk(*top);
    return out;
}

bool Build(HandNtfsVolume& volume, PartitionEntry& partition) {
    DiskEntry disk;
    partition = volume.Partition();
    VolumeReader reader = volume.Reader();
    ProgressContext progress;
    return OpenNtfsVolume(disk, partition, reader, progress);
}

std::vector<uint8_t> Dir(uint32_t n, uint64_t parent, const std::string& name, uint16_t flags = 3) {
    return NamedRecord(n, flags, parent, name).End().Build();
}

std::vector<uint8_t> File(uint32_t n, uint64_t parent, const std::string& name, uint64_t size, uint16_t flags = 1) {
    return NamedRecord(n, flags, parent, name).ResidentData(std::vector<uint8_t>(size, 'x')).End().Build();
}

TEST(NtfsTreeTest, SweepPlacesLiveDeletedAndOrphanedRecords) {
    HandNtfsVolume v;
    v.PutRecord(3, File(3, 5, "$Volume", 0));          // metadata below the root: never listed
    v.PutRecord(20, File(20, 50, "early.txt", 10));     // its folder comes later in the MFT
    v.PutRecord(30, Dir(30, 5, "docs"));
    v.PutRecord(31, File(31, 30, "a.txt", 700));
    v.PutRecord(32, File(32, 30, "gone.txt", 12, 0));  // deleted, in a live folder
    v.PutRecord(33, Dir(33, 5, "old", 2));             // deleted folder
    v.PutRecord(34, File(34, 33, "in-old.txt", 5, 0));
    v.PutRecord(35, File(35, 5, "reused.txt", 1));     // the record of a folder, reused by a file
    v.PutRecord(36, File(36, 35, "lost-parent.txt", 2, 0));
    v.PutRecord(37, File(37, 60, "no-parent.txt", 3, 0));  // record 60 holds nothing
    v.PutRecord(38, NamedRecord(38, 4, 5, "flags4").End().Build());
    v.PutRecord(39, Dir(39, 30, "sub"));
    v.PutRecord(50, Dir(50, 5, "late"));
    {
        // A file without $DATA: its $FILE_NAME allocated size.
        test::MftRecordBuilder r({.flags = 1, .recordNumber = 51});
        r.StandardInformation({1, 2, 3, 4});
        r.FileName({.parentReference = 5, .name = "empty-data", .allocatedSize = 4096});
        v.PutRecord(51, r.End().Build());
    }
    PartitionEntry p;
    ASSERT_TRUE(Build(v, p));
    auto paths = Paths(p);
    std::map<std::string, std::pair<NodeKind, uint64_t>> expected = {
        {"根目录/docs", {NodeKind::kDirectory, 0}},
        {"根目录/docs/sub", {NodeKind::kDirectory, 0}},
        {"根目录/docs/a.txt", {NodeKind::kFile, 700}},
        {"根目录/docs/gone.txt", {NodeKind::kDeletedFile, 12}},
        {"根目录/old", {NodeKind::kDeletedDirectory, 0}},
        {"根目录/old/in-old.txt", {NodeKind::kDeletedFile, 5}},
        {"根目录/reused.txt", {NodeKind::kFile, 1}},
        {"根目录/late", {NodeKind::kDirectory, 0}},
        {"根目录/late/early.txt", {NodeKind::kFile, 10}},
        {"根目录/empty-data", {NodeKind::kFile, 4096}},
        {"零散目录/$$$Folder35", {NodeKind::kDeletedDirectory, 0}},
        {"零散目录/$$$Folder35/lost-parent.txt", {NodeKind::kDeletedFile, 2}},
        {"零散目录/$$$Folder60", {NodeKind::kDeletedDirectory, 0}},
        {"零散目录/$$$Folder60/no-parent.txt", {NodeKind::kDeletedFile, 3}},
    };
    ASSERT_EQ(paths.size(), expected.size());
    for (const auto& [path, want] : expected) {
        ASSERT_TRUE(paths.count(path)) << path;
        EXPECT_EQ(paths[path].kind, want.first) << path;
        EXPECT_EQ(paths[path].size, want.second) << path;
    }
    // Folders first, then files in MFT order; the late folder read out of
    // turn as a parent is not listed a second time.
    const NtfsTree& tree = test::NtfsOf(p);
    std::vector<std::string> docs;
    for (const NtfsNode& child : FindTreeNode(tree.Tops(), "根目录/docs")->children) docs.push_back(child.name);
    EXPECT_EQ(docs, (std::vector<std::string>{"sub", "a.txt", "gone.txt"}));
    size_t lates = 0;
    for (const NtfsNode& child : tree.root.children) lates += child.name == "late";
    EXPECT_EQ(lates, 1u);
    EXPECT_EQ(p.mftStartSector, HandNtfsVolume::kMftCluster * HandNtfsVolume::kSectorsPerCluster);
    const NtfsNode* a = FindTreeNode(tree.Tops(), "根目录/docs/a.txt");
    EXPECT_EQ(a->created, 130000000000000000ull);
    EXPECT_EQ(a->modified, 130000000000000001ull);
    EXPECT_EQ(a->accessed, 130000000000000003ull);
}

TEST(NtfsTreeTest, ParentCyclesAndSelfParentsEndBelowTheOrphanFolder) {
    HandNtfsVolume v;
    v.PutRecord(20, File(20, 40, "in-cycle.txt", 4));
    v.PutRecord(40, Dir(40, 41, "ping"));
    v.PutRecord(41, Dir(41, 40, "pong"));
    v.PutRecord(22, File(22, 42, "self.txt", 4));
    v.PutRecord(42, Dir(42, 42, "self-parent"));
    PartitionEntry p;
    ASSERT_TRUE(Build(v, p));
    auto paths = Paths(p);
    size_t found = 0;
    for (const auto& [path, listed] : paths) {
        if (path.ends_with("/in-cycle.txt") || path.ends_with("/self.txt")) {
            EXPECT_TRUE(path.starts_with("零散目录/$$$Folder")) << path;
            ++found;
        }
    }
    EXPECT_EQ(found, 2u);
}

TEST(NtfsTreeTest, TwoRecordsClaimingOneNumber) {
    HandNtfsVolume v;
    v.PutRecord(30, File(30, 5, "first.txt", 1));
    v.PutRecord(31, File(30, 5, "second.txt", 2));  // stores number 30 too
    PartitionEntry p;
    ASSERT_TRUE(Build(v, p));
    auto paths = Paths(p);
    EXPECT_EQ(paths.count("根目录/first.txt"), 1u);
    EXPECT_EQ(paths.count("根目录/second.txt"), 1u);
}

TEST(NtfsTreeTest, OlderHeaderLayoutTakesItsNumberFromItsPosition) {
    HandNtfsVolume v;
    v.PutRecord(30, Dir(30, 5, "docs"));
    test::MftRecordBuilder old({.sequenceOffset = 0x2A, .flags = 1});
    old.StandardInformation({1, 2, 3, 4});
    old.FileName({.parentReference = 30, .name = "old-layout.txt"});
    v.PutRecord(31, old.ResidentData(std::vector<uint8_t>(9, 'o')).End().Build());
    PartitionEntry p;
    ASSERT_TRUE(Build(v, p));
    const NtfsNode* node = FindTreeNode(test::NtfsOf(p).Tops(), "根目录/docs/old-layout.txt");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->recordNumber, 31u);
    MftRecordInfo info;
    VolumeReader reader = v.Reader();
    EXPECT_TRUE(ReadMftRecord(reader, 31, info, p, test::NtfsOf(p).mft));
    EXPECT_EQ(info.fileSize, 9u);
    // With the stored-number layout a record must be the one asked for.
    EXPECT_FALSE(ReadMftRecord(reader, 32, info, p, test::NtfsOf(p).mft));
}

TEST(NtfsTreeTest, MftGoingOnBeyondItsOnlyRunGainsASecondRun) {
    HandNtfsVolume v;
    // Records 64 to 71 sit in the two clusters behind the run (4 records a
    // cluster); the third cluster holds none.
    uint64_t next = HandNtfsVolume::kMftCluster + HandNtfsVolume::kMftClusters;
    v.PutRecord(64, Dir(64, 5, "beyond"));
    v.PutRecord(68, File(68, 64, "far.txt", 3));
    PartitionEntry p;
    ASSERT_TRUE(Build(v, p));
    ASSERT_EQ(test::NtfsOf(p).mft.runs.size(), 2u);
    EXPECT_EQ(test::NtfsOf(p).mft.runs[1], (DataRun{next, 2}));
    EXPECT_EQ(Paths(p).count("根目录/beyond/far.txt"), 1u);
}

TEST(NtfsTreeTest, BackupBootSectorAndEmptyRunList) {
    HandNtfsVolume v;
    v.PutRecord(30, File(30, 5, "kept.txt", 1));
    std::fill_n(v.image().bytes().begin(), 512, 0);  // the first sector is gone
    PartitionEntry p;
    ASSERT_TRUE(Build(v, p));
    EXPECT_EQ(Paths(p).count("根目录/kept.txt"), 1u);

    // An $MFT whose $DATA stores no runs: nothing to sweep, but a tree.
    HandNtfsVolume empty;
    empty.PutRecord(0, NamedRecord(0, 1, 5, "$MFT")
                           .NonResident({.runs = {}, .realSize = 1 << 20, .runOffset = 0})
                           .End()
                           .Build());
    PartitionEntry e;
    ASSERT_TRUE(Build(empty, e));
    EXPECT_TRUE(Paths(e).empty());

    // Neither boot sector: the volume cannot be opened.
    HandNtfsVolume none;
    std::fill_n(none.image().bytes().begin(), 512, 0);
    std::fill_n(none.image().bytes().end() - 512, 512, 0);
    PartitionEntry n;
    EXPECT_FALSE(Build(none, n));
}

TEST(NtfsTreeTest, StopEndsTheSweep) {
    HandNtfsVolume v;
    v.PutRecord(30, File(30, 5, "a.txt", 1));
    DiskEntry disk;
    PartitionEntry p = v.Partition();
    VolumeReader reader = v.Reader();
    ProgressContext progress;
    progress.RequestStop();
    EXPECT_FALSE(OpenNtfsVolume(disk, p, reader, progress));
}

// Records a deep scan found inside the partition: the tree is built from
// them, and children found before their parents move below them.
TEST(NtfsTreeTest, ScanBasedBuildFromFoundAreas) {
    HandNtfsVolume v;
    uint64_t areaStart = 2000;  // sectors
    auto put = [&](uint64_t index, const std::vector<uint8_t>& record) {
        v.image().PutBytes((areaStart + 2 * index) * 512, record);
    };
    put(0, File(40, 30, "child.txt", 6));   // before its folder
    put(1, Dir(30, 5, "folder"));
    put(2, File(41, 99, "stray.txt", 7));   // its folder never found
    put(3, File(20, 5, "reserved.txt", 1)); // numbers up to 26 are never taken
    put(4, File(40, 30, "child.txt", 8));   // a second copy of record 40
    DiskEntry disk;
    disk.FoundMftAreas.insert({areaStart, 10});
    PartitionEntry p = v.Partition();
    VolumeReader reader = v.Reader();
    ProgressContext progress;
    ASSERT_TRUE(OpenNtfsVolume(disk, p, reader, progress));
    auto paths = Paths(p);
    EXPECT_EQ(paths.count("根目录/folder/child.txt"), 1u);
    EXPECT_EQ(paths.count("零散目录/$$$Folder99/stray.txt"), 1u);
    EXPECT_EQ(paths.count("根目录/reserved.txt"), 0u);
    NtfsTree& tree = test::NtfsOf(p);
    EXPECT_EQ(tree.scannedRecordPositions.at(40), areaStart);
    EXPECT_EQ(tree.scannedRecordCandidates.count(40), 1u);

    // The saved record is the one whose name and size match the node.
    const NtfsNode* second = nullptr;
    for (const NtfsNode& child : FindTreeNode(tree.Tops(), "根目录/folder")->children)
        if (child.size == 8) second = &child;
    ASSERT_NE(second, nullptr);
    MftRecordInfo info;
    ASSERT_TRUE(ReadNodeRecord(reader, p, *second, info));
    ASSERT_TRUE(info.residentData);
    EXPECT_EQ(info.residentData->size(), 8u);

    // Positions that hold no record any more give up: a file viewed says so,
    // a save says so once however many of its files meet it.
    std::vector<std::pair<std::string, std::string>> shown;
    platform::SetMessageHook([&](const std::string& caption, const std::string& text) { shown.emplace_back(caption, text); });
    tree.scannedRecordPositions[40] = 4000;
    tree.scannedRecordPositions[41] = 4002;
    MftRecordInfo gone;
    bool noRecord = false;
    EXPECT_FALSE(ReadNodeRecord(reader, p, *second, gone, &noRecord));
    EXPECT_TRUE(noRecord);
    EXPECT_TRUE(shown.empty());
    std::vector<uint8_t> data(512);
    EXPECT_EQ(ReadNtfsFileData(8, p, reader, *second, data), 0u);
    const std::vector<std::pair<std::string, std::string>> once{{"警告", "mft错误"}};
    EXPECT_EQ(shown, once);

    shown.clear();
    test::ScratchFolder scratch;
    SaveOptions options = test::WithTarget(scratch.path().string());
    ProgressContext saving;
    SaveResult saved = SaveItems(disk, &p, reader, TopSaveItems(disk, &p), options, saving);
    platform::SetMessageHook(nullptr);
    EXPECT_EQ(saved.counts.failed, 3u);  // both copies of record 40, and record 41
    EXPECT_EQ(shown, once);
}

// A number far past those set lands in the hash part; the vector may grow
// over it later, and the value set first must still be found, and stay.
TEST(RecordTableTest, FirstValueStaysWhereverItsNumberLies) {
    RecordTable<int> table;
    EXPECT_TRUE(table.Set(5, 1));
    EXPECT_FALSE(table.Set(5, 2));
    EXPECT_TRUE(table.Set(4000000000u, 3));
    EXPECT_TRUE(table.Set(200000, 4));
    for (uint32_t n = 6; n < 210000; ++n)
        if (n != 200000) table.Set(n, 7);
    EXPECT_FALSE(table.Set(200000, 9));
    for (auto [record, value] : {std::pair<uint32_t, int>{5, 1}, {4000000000u, 3}, {200000, 4}, {209999, 7},
                                 {210000, 0}, {UINT32_MAX, 0}})
        EXPECT_EQ(table.Find(record), value) << record;
}

}  // namespace
}  // namespace velmora
