// Save jobs: items found by their tree paths, totals against free space,
// found files, and the tally the command line prints.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "fs/tree_paths.h"
#include "save/save_jobs.h"
#include "support/cli_runner.h"
#include "support/event_recorder.h"
#include "support/fat_volume.h"
#include "support/held_trees.h"
#include "support/save_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::AddFatNode;
using test::ReadWholeFile;

// A progress window whose stop button is pressed at the first step.
struct StoppingSink : ProgressSink {
    // The context takes the sink in its constructor, so this pointer can only be set afterwards.
    // It must be set before the job runs, because Step uses it without a check.
    ProgressContext* context = nullptr;
    void SetRange(uint64_t, uint64_t) override {}
    void Step() override { context->RequestStop(); }
    void SetPosition(uint64_t) override {}
    void Close() override {}
};

class SaveJobsTest : public ::testing::Test {
protected:
    // Lays out one small volume that every test starts from. The body may use volume, disk, a and
    // b because members are initialised before it runs.
    SaveJobsTest() {
        PartitionEntry& p = volume.Partition();
        FatNode& docs = AddFatNode(test::FatOf(p).root, "docs", NodeKind::kDirectory);
        volume.Put(5, a);
        // Only a.txt gets a cluster chain. The deleted files are given data but no chain, so they
        // have to be read back without one.
        volume.Chain({5});
        AddFatNode(docs, "a.txt", NodeKind::kFile, 5, static_cast<uint32_t>(a.size()));
        volume.Put(9, b);
        AddFatNode(docs, "b.txt", NodeKind::kDeletedFile, 9, static_cast<uint32_t>(b.size()));
        // The slash is part of the name, not a folder level. It checks that lookup does not simply
        // split a path at each slash and that saving does not make a folder called x. It shares
        // cluster 9 with b.txt, so both must come out as b.
        AddFatNode(docs, "x/y", NodeKind::kDeletedFile, 9, static_cast<uint32_t>(b.size()));
        AddFatNode(test::FatOf(p).orphan, "lost.bin", NodeKind::kDeletedFile, 9, 10);

        // Found files: two inside the partition, one before and one after it.
        uint64_t start = p.startSector;
        disk.sizeBytes = volume.Image().size();
        // Keys are absolute disk sectors, and each value starts with the size in bytes and the
        // name.
        disk.FoundFileSectors[start - 10] = {100, "before.jpg"};
        disk.FoundFileSectors[start + 40] = {1000, "2048.jpg"};
        // A fragmented one, put back together from two pieces.
        disk.FoundFileSectors[start + 60] = {700, "x.png", {{start + 60, 1}, {start + 80, 2}}};
        // The partition covers startSector up to, but not including, startSector + sectorCount, so
        // this file begins on the first sector outside it.
        disk.FoundFileSectors[start + p.sectorCount] = {100, "after.jpg"};
    }

    // Each call gets a fresh context, so no stop or progress carries over from one save to the
    // next within a test.
    SaveResult Save(const std::vector<SaveItem>& items, const PartitionEntry* partition) {
        ProgressContext context;
        return SaveItems(disk, partition, volume.Reader(), items, options, context);
    }

    // A miss fails the test without ending it and hands back an empty item, so the caller still
    // runs on.
    SaveItem Find(std::string_view path) {
        auto item = FindSaveItem(disk, &volume.Partition(), path);
        EXPECT_TRUE(item) << path;
        return item.value_or(SaveItem{});
    }

    test::FatVolume volume{test::FatVolumeShape{}};
    DiskEntry disk;
    std::vector<uint8_t> a = test::PatternBytes(300, 1);
    std::vector<uint8_t> b = test::PatternBytes(5000, 2);
    // The order of these three matters: target is built from scratch, and options from target,
    // while members are initialised in the order they are declared.
    test::ScratchFolder scratch;
    fs::path target = scratch.path() / "out";
    SaveOptions options = test::WithTarget(target.string());
};

TEST_F(SaveJobsTest, ItemsAreFoundByTheirTreePaths) {
    const PartitionEntry& p = volume.Partition();
    // The item points at the tree's own node, not at a copy, so it must not be used once the tree
    // is freed or rebuilt.
    EXPECT_EQ(Find("根目录").node, &test::FatOf(p).root);
    EXPECT_EQ(Find("根目录/docs/a.txt").node->firstCluster, 5u);
    EXPECT_EQ(Find("根目录/docs/x/y").node->name, "x/y");
    EXPECT_EQ(Find("零散目录/lost.bin").node->name, "lost.bin");
    EXPECT_TRUE(Find("Extra Found Files").foundGroup);
    EXPECT_EQ(Find("Extra Found Files/2048.jpg").foundSector, p.startSector + 40);
    // Short forms are taken below the root; a path from another top node is not.
    EXPECT_EQ(Find("docs/a.txt").node->firstCluster, 5u);
    EXPECT_EQ(Find("root/docs/x/y").node->name, "x/y");
    // Each of these nearly matches: "doc" is only the start of docs, lost.bin lies below the other
    // top node, and the two found files lie outside the partition. The empty path finds nothing
    // either.
    for (const char* missing : {"根目录/docs/none", "根目录/doc", "docs/none", "lost.bin", "零散目录/a.txt",
                                "Extra Found Files/before.jpg", "Extra Found Files/after.jpg", ""})
        EXPECT_FALSE(FindSaveItem(disk, &p, missing)) << missing;
    // With no partition the found files are not limited to a sector range, and there is no tree,
    // so the root's path finds nothing.
    EXPECT_TRUE(FindSaveItem(disk, nullptr, "Extra Found Files/before.jpg")) << "the whole disk";
    EXPECT_FALSE(FindSaveItem(disk, nullptr, "根目录"));
}

// Deeper than any tree build nests: sizing, path lookup and freeing the
// nodes go without recursion, which would overflow the stack here.
TEST_F(SaveJobsTest, TreesNestedDeeperThanTheStackAreWalked) {
    PartitionEntry& p = volume.Partition();
    FatNode* folder = &test::FatOf(p).root;
    std::string path = "根目录";
    for (int i = 0; i < 200000; ++i) {
        // Each round moves down into the folder just added, which gives one chain 200000 folders
        // deep rather than that many siblings.
        folder = &AddFatNode(*folder, "d", NodeKind::kDirectory);
        path += "/d";
    }
    AddFatNode(*folder, "deep.txt", NodeKind::kFile, 5, 300);
    path += "/deep.txt";
    const FatNode* deep = Find(path).node;
    ASSERT_TRUE(deep);
    EXPECT_EQ(TreeNodePath(*deep), path);
    // The three files in docs give 300 + 5000 + 5000, and deep.txt adds 300. The file lost.bin is
    // not counted, as it is not below this root.
    EXPECT_EQ(SaveItemSize(disk, &p, Find("根目录"), options), 300u + 5000 + 5000 + 300);
    // Opening the partition again frees the old tree.
    EXPECT_TRUE(p.tree.Renew<FatTree>().root.children.empty());
}

TEST_F(SaveJobsTest, TopItemsAreSavedWithTheirTally) {
    SaveResult result = Save(TopSaveItems(disk, &volume.Partition()), &volume.Partition());
    ASSERT_EQ(result.status, SaveStatus::kDone);
    // Three files in docs, lost.bin with 10 bytes, and the two found files inside the partition
    // with 1000 and 700 make six files and 12010 bytes.
    EXPECT_EQ(result.totalBytes, 300u + 5000 + 5000 + 10 + 1000 + 700);
    EXPECT_EQ(result.counts.files, 6u);
    EXPECT_EQ(result.counts.failed, 0u);
    EXPECT_EQ(result.counts.bytes, 300u + 5000 + 5000 + 10 + 1000 + 700);
    EXPECT_EQ(ReadWholeFile(target / "根目录/docs/a.txt"), a);
    EXPECT_EQ(ReadWholeFile(target / "根目录/docs/b.txt"), b);
    EXPECT_EQ(ReadWholeFile(target / "根目录/docs/x$y"), b);
    EXPECT_TRUE(fs::exists(target / "零散目录/lost.bin"));
    // Found files are their size in bytes from their start sector.
    uint64_t at = (volume.Partition().startSector + 40) * 512;
    // The image begins at disk sector 0, so an absolute sector times 512 is directly an offset
    // into it.
    std::vector<uint8_t> expected(volume.Image().begin() + static_cast<ptrdiff_t>(at),
                                  volume.Image().begin() + static_cast<ptrdiff_t>(at + 1000));
    EXPECT_EQ(ReadWholeFile(target / "Extra Found Files/2048.jpg"), expected);
    // A pieced one is its pieces in turn, the last cut at its size.
    auto sectors = [&](uint64_t sector, uint64_t bytes) {
        auto from = volume.Image().begin() + static_cast<ptrdiff_t>((volume.Partition().startSector + sector) * 512);
        return std::vector<uint8_t>(from, from + static_cast<ptrdiff_t>(bytes));
    };
    std::vector<uint8_t> pieced = sectors(60, 512);
    // The file is 700 bytes long and the first piece gives 512, so 188 are left for the second,
    // although that piece spans two sectors.
    std::vector<uint8_t> second = sectors(80, 188);
    pieced.insert(pieced.end(), second.begin(), second.end());
    EXPECT_EQ(ReadWholeFile(target / "Extra Found Files/x.png"), pieced);
    EXPECT_FALSE(fs::exists(target / "Extra Found Files/before.jpg"));
    EXPECT_FALSE(fs::exists(target / "Extra Found Files/after.jpg"));
}

TEST_F(SaveJobsTest, FlagsAndFilterShapeTheTotalAndTheFiles) {
    options.includeDeleted = false;
    options.nameFilter = "*.txt";
    // Leaving out deleted files drops b.txt and x/y, and the filter drops the found files, so only
    // the 300 bytes of a.txt remain.
    SaveResult result = Save({Find("根目录"), Find("Extra Found Files")}, &volume.Partition());
    EXPECT_EQ(result.totalBytes, 300u);
    EXPECT_EQ(result.counts.files, 1u);
    // The found files group was chosen too, but nothing in it passed the filter, so no empty
    // folder is left for it.
    EXPECT_EQ(test::ListTree(target), (std::set<std::string>{"根目录", "根目录/docs", "根目录/docs/a.txt"}));
}

TEST_F(SaveJobsTest, WholeDiskFoundFilesWithoutAPartition) {
    VolumeReader diskReader = volume.Reader();
    ProgressContext context;
    SaveResult result = SaveItems(disk, nullptr, diskReader, TopSaveItems(disk, nullptr), options, context);
    // All four found files count here, including the two outside the partition. One may end as
    // incomplete, but the loop below allows none to fail.
    EXPECT_EQ(result.counts.files + result.counts.incomplete, 4u);
    for (const auto& problem : result.problems)
        EXPECT_FALSE(problem.failed) << problem.path;
    EXPECT_EQ(fs::file_size(target / "Extra Found Files/before.jpg"), 100u);
    EXPECT_TRUE(fs::exists(target / "Extra Found Files/after.jpg"));
}

TEST_F(SaveJobsTest, NothingIsWrittenWithoutRoomOrItems) {
    FatNode& huge = AddFatNode(test::FatOf(volume.Partition()).orphan, "huge", NodeKind::kDirectory);
    // 4000 files of almost 4 GiB claim about 15.6 TiB. The test relies on the target's drive
    // having less than that free.
    for (int i = 0; i < 4000; ++i) AddFatNode(huge, "h" + std::to_string(i), NodeKind::kDeletedFile, 9, UINT32_MAX);
    disk.sizeBytes = uint64_t{1} << 44;  // a disk that could back every claim
    SaveResult result = Save({Find("零散目录")}, &volume.Partition());
    EXPECT_EQ(result.status, SaveStatus::kNotEnoughSpace);
    EXPECT_GT(result.totalBytes, result.freeBytes);
    // The refusal comes before any writing, so not even a folder appears below the target.
    EXPECT_EQ(test::ListTree(target), std::set<std::string>{});

    EXPECT_EQ(Save({}, &volume.Partition()).status, SaveStatus::kNothingToSave);
    { std::ofstream(scratch.path() / "file") << "x"; }
    options.targetFolder = (scratch.path() / "file").string();
    EXPECT_EQ(Save({Find("根目录")}, &volume.Partition()).status, SaveStatus::kTargetUnusable);
}

TEST_F(SaveJobsTest, ClaimsTheDiskCannotBackDoNotRefuseTheBatch) {
    FatNode& huge = AddFatNode(test::FatOf(volume.Partition()).orphan, "huge", NodeKind::kDirectory);
    for (int i = 0; i < 16; ++i) AddFatNode(huge, "h" + std::to_string(i), NodeKind::kDeletedFile, 9, UINT32_MAX);
    SaveResult result = Save({Find("零散目录")}, &volume.Partition());
    EXPECT_EQ(result.status, SaveStatus::kDone);
    // The 17 files are the 16 huge ones and lost.bin, which is also the single whole file in the
    // tally below.
    EXPECT_LE(result.totalBytes, 17 * disk.sizeBytes) << "each file counts at most the disk's size";
    // Each is written with what the disk holds, and named as incomplete.
    EXPECT_EQ(result.counts.files, 1u);
    EXPECT_EQ(result.counts.incomplete, 16u);
    EXPECT_EQ(result.counts.failed, 0u);
}

// A window shows each file as it is closed: saved, incomplete or failed, and why.
TEST_F(SaveJobsTest, EveryFileClosedIsReportedWithItsOutcome) {
    AddFatNode(test::FatOf(volume.Partition()).orphan, "huge", NodeKind::kDeletedFile, 9, UINT32_MAX);
    fs::create_directories(target / "根目录");
    // A plain file now holds the name that the docs folder needs, so the three files below it must
    // fail while the other top node is still saved. The temporary stream closes at the end of this
    // statement, before the job starts.
    std::ofstream(target / "根目录" / "docs") << "a file where the folder goes";
    test::EventRecorder recorder;
    ProgressContext context(nullptr, nullptr, &recorder);
    SaveResult result = SaveItems(disk, &volume.Partition(), volume.Reader(), {Find("根目录"), Find("零散目录")}, options, context);
    ASSERT_EQ(result.status, SaveStatus::kDone);
    using Outcome = FileSavedEvent::Outcome;
    std::map<std::string, Outcome> outcomes;
    for (const FileSavedEvent& event : recorder.Of<FileSavedEvent>()) {
        // emplace reports false for a name already present, so a file reported twice fails here.
        EXPECT_TRUE(outcomes.emplace(fs::path(event.path).filename().string(), event.outcome).second) << event.path;
        // A reason must be given exactly when the outcome is anything other than saved.
        EXPECT_EQ(event.reason.empty(), event.outcome == Outcome::kSaved) << event.path;
    }
    EXPECT_EQ(outcomes, (std::map<std::string, Outcome>{{"a.txt", Outcome::kFailed},
                                                        {"b.txt", Outcome::kFailed},
                                                        {"x$y", Outcome::kFailed},
                                                        {"lost.bin", Outcome::kSaved},
                                                        {"huge", Outcome::kIncomplete}}));
    // The tally and the events must agree: one saved, one incomplete and three failed make five.
    EXPECT_EQ(result.counts.files + result.counts.incomplete + result.counts.failed, outcomes.size());
}

TEST_F(SaveJobsTest, StopFromTheProgressWindowEndsTheJob) {
    StoppingSink sink;
    ProgressContext context(&sink);
    sink.context = &context;
    SaveResult result = SaveItems(disk, &volume.Partition(), volume.Reader(), TopSaveItems(disk, &volume.Partition()), options, context);
    EXPECT_EQ(result.status, SaveStatus::kStopped);
    // The first file is small enough to be written whole before the stop takes hold, so it still
    // counts.
    EXPECT_EQ(result.counts.files, 1u);
}

// A stop ends the copy of the file being written; a file left short by it is
// removed, since its length alone would make it look whole.
TEST_F(SaveJobsTest, FileCutShortByAStopIsRemovedAndAFinishedOneKept) {
    struct Case {
        // 200 << 10 is 204800 bytes and fits in one piece of 262144. 400 << 10 is 409600, so
        // 147456 bytes are still uncopied when the stop comes.
        uint64_t size;
        bool kept;
    };
    // One copy piece is 256 KiB: the stop comes after the first.
    for (Case c : {Case{200 << 10, true}, Case{400 << 10, false}}) {
        SCOPED_TRACE(c.size);
        // Without this, the big.bin kept by the first round would still be there when the second
        // checks that none exists.
        fs::remove_all(target);
        std::vector<uint8_t> data = test::PatternBytes(c.size, 7);
        volume.Put(20, data);
        AddFatNode(test::FatOf(volume.Partition()).root, "big.bin", NodeKind::kDeletedFile, 20, static_cast<uint32_t>(c.size));
        StoppingSink sink;
        ProgressContext context(&sink);
        sink.context = &context;
        SaveResult result = SaveItems(disk, &volume.Partition(), volume.Reader(), {Find("根目录/big.bin")}, options, context);
        EXPECT_EQ(result.status, SaveStatus::kStopped);
        // An item chosen by itself goes directly below the target, without the folders of its tree
        // path.
        fs::path saved = target / "big.bin";
        if (c.kept) {
            EXPECT_EQ(result.counts.files, 1u);
            EXPECT_EQ(ReadWholeFile(saved), data);
        } else {
            EXPECT_EQ(result.counts.files, 0u);
            EXPECT_EQ(result.counts.failed, 1u);
            // This has to end the test on failure, since the next line reads the first problem.
            ASSERT_EQ(result.problems.size(), 1u);
            EXPECT_NE(result.problems[0].reason.find("stop"), std::string::npos) << result.problems[0].reason;
            EXPECT_FALSE(fs::exists(saved));
        }
        // Takes away the big.bin added in this round, so that the next lookup finds the one with
        // the new size.
        test::FatOf(volume.Partition()).root.children.pop_back();
    }
}

// A stop that came before the job started is kept, not cleared by the job.
TEST_F(SaveJobsTest, StopRequestedBeforeTheJobStartsIsKept) {
    ProgressContext context;
    context.RequestStop();
    SaveResult result = SaveItems(disk, &volume.Partition(), volume.Reader(), TopSaveItems(disk, &volume.Partition()), options, context);
    EXPECT_EQ(result.status, SaveStatus::kStopped);
    // No file is begun at all, unlike a stop at the first step, which still leaves one file saved.
    EXPECT_EQ(result.counts.files, 0u);
}

}  // namespace
}  // namespace velmora
