// Saving FAT trees: files along their chains and contiguously, the include
// flags, the filter, cleaned names inside the target, numbered names, times.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "fs/fat/fat_file_data.h"
#include "save/fat_save.h"
#include "support/cli_runner.h"
#include "support/fat_volume.h"
#include "support/held_trees.h"
#include "support/save_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::FatVolume;
using test::FatVolumeShape;
using test::PatternBytes;
using test::ReadWholeFile;
using test::AddFatNode;

// Each test runs twice, on a FAT16 and on a FAT32 volume. The Put helpers write file data into
// clusters and add a matching node to the partition's tree by hand; Save then walks that tree and
// reads the data back through the volume's reader. No directory entries are written here, so a
// node's name, size and first cluster are just what the test gave it.
class FatSaveTest : public ::testing::TestWithParam<bool> {
protected:
    FatVolume volume{FatVolumeShape{.fat32 = GetParam()}};
    test::ScratchFolder scratch;
    fs::path target = scratch.path() / "out";
    SaveOptions options = test::WithTarget(target.string());
    // The next cluster no file has been given yet. Both Put helpers take clusters from here and
    // only move it forward, so files in one test do not overlap.
    uint32_t nextCluster = 3;
    // Goes up with each file, so files of equal size still get patterns from different seeds and a
    // mix-up between them can show.
    uint32_t seed = 1;

    // The cluster size depends on the volume's shape, so tests state sizes as multiples of it to
    // hit the same boundaries on both widths.
    uint64_t C() const { return volume.ClusterBytes(); }

    // Lays size bytes out over clusters with gaps between them (so only the
    // chain gives them back in order) and links them.
    std::vector<uint8_t> PutFragmented(FatNode& parent, const std::string& name, uint64_t size) {
        std::vector<uint8_t> data = PatternBytes(size, seed++);
        std::vector<uint32_t> chain;
        // Counting at least one byte gives an empty file a cluster too; without it chain[0] and
        // chain.begin() + 1 below would be out of range.
        for (uint64_t at = 0; at < std::max<uint64_t>(size, 1); at += C()) {
            chain.push_back(nextCluster);
            nextCluster += 2;
        }
        // A file of 3 * C() + 5 bytes starting at cluster 3 takes 3, 5, 7 and 9, and its chain
        // becomes 3, 9, 7, 5. The first cluster stays in front, so a contiguous read from it
        // begins with the right data and then goes wrong.
        std::reverse(chain.begin() + 1, chain.end());  // backwards after the first
        for (size_t i = 0; i < chain.size(); ++i) {
            // Both ends are clamped to the size, so the last cluster gets only the rest: for 3 *
            // C() + 5 bytes, piece 3 is the final 5 bytes. For size 0 the piece is empty.
            uint64_t begin = std::min<uint64_t>(i * C(), size), end = std::min<uint64_t>((i + 1) * C(), size);
            volume.Put(chain[i], {data.begin() + static_cast<ptrdiff_t>(begin), data.begin() + static_cast<ptrdiff_t>(end)});
        }
        volume.Chain(chain);
        AddFatNode(parent, name, NodeKind::kFile, chain[0], static_cast<uint32_t>(size));
        return data;
    }

    // A deleted file: contiguous clusters, chain freed.
    std::vector<uint8_t> PutContiguous(FatNode& parent, const std::string& name, uint64_t size,
                                       NodeKind kind = NodeKind::kDeletedFile) {
        std::vector<uint8_t> data = PatternBytes(size, seed++);
        uint32_t first = nextCluster;
        volume.Put(first, data);
        // Skips the clusters used and at least one more. Exactly C() bytes use one cluster and
        // advance by three; C() + 1 bytes use two and also advance by three. No chain is linked,
        // so a node of kind kFile made here needs useFat off to be read in full.
        nextCluster += static_cast<uint32_t>(size / C() + 2);
        AddFatNode(parent, name, kind, first, static_cast<uint32_t>(size));
        return data;
    }

    // Every call has its own progress object, so the counts cover that call alone. The options are
    // read at the time of the call, and a test changes them beforehand. Saving the root puts
    // everything under the folder 根目录; saving a single file node puts it directly into the target.
    SaveCounts Save(const FatNode& node) {
        ProgressContext context;
        SaveProgress progress(context, options.family, 1);
        StartFatSave(volume.Reader(), volume.Partition(), node, options, progress);
        return progress.Counts();
    }

    FatNode& Root() { return test::FatOf(volume.Partition()).root; }
};

// The live files can only match if their chains are followed, the deleted ones only if their
// clusters are read in a row.
TEST_P(FatSaveTest, FilesAroundTheClusterSizeComeBackByteExact) {
    FatNode& live = AddFatNode(Root(), "live", NodeKind::kDirectory);
    FatNode& gone = AddFatNode(Root(), "gone", NodeKind::kDirectory);
    std::vector<uint64_t> sizes = {0, 1, C() - 1, C(), C() + 1, 3 * C() + 5};
    std::vector<std::vector<uint8_t>> chained, contiguous;
    for (uint64_t size : sizes) {
        chained.push_back(PutFragmented(live, "f" + std::to_string(size) + ".bin", size));
        contiguous.push_back(PutContiguous(gone, "d" + std::to_string(size) + ".bin", size));
    }
    SaveCounts counts = Save(Root());
    // Six sizes, each once live and once deleted, make 12 files; the empty ones count as saved.
    EXPECT_EQ(counts.files, 2 * sizes.size());
    EXPECT_EQ(counts.failed, 0u);
    for (size_t i = 0; i < sizes.size(); ++i) {
        std::string size = std::to_string(sizes[i]);
        EXPECT_EQ(ReadWholeFile(target / "根目录/live" / ("f" + size + ".bin")), chained[i]) << size;
        EXPECT_EQ(ReadWholeFile(target / "根目录/gone" / ("d" + size + ".bin")), contiguous[i]) << size;
    }
}

TEST_P(FatSaveTest, WithoutTheFatLiveFilesAreSavedContiguously) {
    std::vector<uint8_t> data = PutFragmented(Root(), "frag.bin", 3 * C());
    const FatNode& node = Root().children.back();
    options.useFat = false;
    Save(node);
    // With three clusters from 3 on, the chain is 3, 7, 5. Reading 3, 4, 5 instead gives the first
    // piece, the unused gap cluster and the last piece, which is why the result must differ from
    // the data.
    EXPECT_EQ(ReadWholeFile(target / "frag.bin"), volume.Gather({node.firstCluster, node.firstCluster + 1, node.firstCluster + 2}, 3 * C()));
    EXPECT_NE(ReadWholeFile(target / "frag.bin"), data);

    options.useFat = true;  // an unloaded FAT has the same effect
    test::FatOf(volume.Partition()).fatTable.clear();
    Save(node);
    // The first output still holds the name frag.bin, so the second save adds a number and repeats
    // the extension.
    EXPECT_EQ(ReadWholeFile(target / "frag.bin0.bin"), ReadWholeFile(target / "frag.bin"));
}

TEST_P(FatSaveTest, BrokenChainsEndTheFileEarly) {
    std::vector<uint8_t> freed = PutFragmented(Root(), "freed.bin", 4 * C());
    // A zero entry marks a free cluster, so the chain breaks after the first cluster and only C()
    // bytes come back.
    volume.SetEntry(Root().children.back().firstCluster, 0);
    std::vector<uint8_t> past = PutFragmented(Root(), "past.bin", 4 * C());
    // The entry count is one past the last valid cluster number, the smallest link that leads
    // outside the table.
    volume.SetEntry(Root().children.back().firstCluster, static_cast<uint32_t>(FatEntryCount(volume.Partition())));
    std::vector<uint8_t> looping = PutFragmented(Root(), "loop.bin", 2 * C());
    FatNode& loop = Root().children.back();
    // The size asks for 50 clusters while the chain has two, so the size cannot end the read; only
    // noticing a cluster already visited can.
    loop.size = static_cast<uint32_t>(50 * C());  // the two clusters point at each other
    volume.SetEntry(loop.firstCluster + 2, loop.firstCluster);
    volume.SetEntry(loop.firstCluster, loop.firstCluster + 2);

    SaveCounts counts = Save(Root());
    EXPECT_EQ(ReadWholeFile(target / "根目录/freed.bin"), std::vector<uint8_t>(freed.begin(), freed.begin() + C()));
    EXPECT_EQ(ReadWholeFile(target / "根目录/past.bin"), std::vector<uint8_t>(past.begin(), past.begin() + C()));
    EXPECT_EQ(ReadWholeFile(target / "根目录/loop.bin"), looping) << "each cluster once";
    EXPECT_EQ(counts.incomplete, 3u);
}

TEST_P(FatSaveTest, EmptyFilesForSizeZeroAndIncompleteOnesForClustersOutsideTheData) {
    // With size 0 the first cluster does not matter: the file is complete and is the one counted
    // in files below.
    AddFatNode(Root(), "zero.txt", NodeKind::kFile, 5, 0);
    // Data clusters are numbered from 2, so 1 here and 0 in the next entry lie below the data, and
    // 0x0FFFFFF0 lies far past its end on either width.
    AddFatNode(Root(), "low.txt", NodeKind::kFile, 1, 100);
    AddFatNode(Root(), "lowgone.txt", NodeKind::kDeletedFile, 0, 100);
    AddFatNode(Root(), "past.txt", NodeKind::kFile, 0x0FFFFFF0, 100);
    SaveCounts counts = Save(Root());
    EXPECT_EQ(counts.files, 1u);
    EXPECT_EQ(counts.incomplete, 3u) << "100 bytes each that no cluster holds";
    // Incomplete files are still created, with nothing in them.
    for (const char* name : {"zero.txt", "low.txt", "lowgone.txt", "past.txt"})
        EXPECT_EQ(fs::file_size(target / "根目录" / name), 0u) << name;
}

TEST_P(FatSaveTest, IncludeFlagsAndFilterChooseTheFiles) {
    FatNode& docs = AddFatNode(Root(), "docs", NodeKind::kDirectory);
    PutFragmented(docs, "live.txt", 10);
    PutContiguous(docs, "gone.txt", 10);
    PutFragmented(docs, "live.dat", 10);
    FatNode& old = AddFatNode(Root(), "old", NodeKind::kDeletedDirectory);
    PutContiguous(old, "inner.txt", 10);
    // The last two cases show both kinds of filter: a pattern with a wildcard must fit the name,
    // while plain text such as "live" matches names that contain it.
    struct Case {
        bool deleted, normal;
        std::string filter;
        std::set<std::string> files;
    } cases[] = {
        {true, true, "", {"docs/live.txt", "docs/gone.txt", "docs/live.dat", "old/inner.txt"}},
        {false, true, "", {"docs/live.txt", "docs/live.dat"}},
        {true, false, "", {"docs/gone.txt", "old/inner.txt"}},
        {false, false, "", {}},
        {true, true, "*.txt", {"docs/live.txt", "docs/gone.txt", "old/inner.txt"}},
        {true, true, "live", {"docs/live.txt", "docs/live.dat"}},
    };
    for (const Case& c : cases) {
        // Leftovers of the previous case would be listed again and would push new files to
        // numbered names.
        fs::remove_all(target);
        options.includeDeleted = c.deleted;
        options.includeNormal = c.normal;
        options.nameFilter = c.filter;
        Save(Root());
        std::set<std::string> files;
        // The listing holds folders as well, and only files are compared.
        for (const std::string& entry : test::ListTree(target / "根目录"))
            if (fs::is_regular_file(target / "根目录" / entry)) files.insert(entry);
        EXPECT_EQ(files, c.files) << c.deleted << c.normal << " " << c.filter;
    }
}

TEST_P(FatSaveTest, HostileNamesStayInsideTheTarget) {
    std::string longName;
    for (int i = 0; i < 100; ++i) longName += "名";
    // This folder is saved as "$", and the "." folder inside it as "$" again, which gives the path
    // 根目录/$/$ for the deepest level.
    FatNode& dotdot = AddFatNode(Root(), "..", NodeKind::kDirectory);
    FatNode& dot = AddFatNode(dotdot, ".", NodeKind::kDeletedDirectory);
    PutContiguous(dot, "..", 3);
    PutContiguous(dotdot, "a/b", 3);
    PutContiguous(dotdot, "../../escape", 3);
    PutContiguous(dotdot, "ctl\x01\x1f.txt", 3);
    PutContiguous(dotdot, longName + ".txt", 3);
    PutContiguous(dotdot, "what?.txt", 3);
    // An empty name becomes "$" as well, but the "." folder already has that name here, so the
    // file ends up as "$0".
    PutContiguous(dotdot, "", 3);

    SaveCounts counts = Save(Root());
    EXPECT_EQ(counts.files, 7u);
    EXPECT_EQ(counts.failed, 0u);
    // The one extra entry is the target folder itself.
    EXPECT_EQ(test::ListTree(scratch.path()).size(), test::ListTree(target).size() + 1) << "nothing beside the target";
    std::set<std::string> files = test::ListTree(target / "根目录/$");
    // 249 bytes are 83 characters of three bytes; with ".txt" that makes 253. One more character
    // would make 256, over the limit of 255 bytes for a name.
    std::string cut = longName.substr(0, 249) + ".txt";
    std::set<std::string> expected = {"$",           "$/$",         "a$b",   "..$..$escape", "ctl\x01\x1f.txt",
                                      "what$.txt", cut, "$0"};
    EXPECT_EQ(files, expected);
}

TEST_P(FatSaveTest, ExistingNamesAreNeverOverwrittenNorFollowed) {
    fs::create_directories(target);
    { std::ofstream(target / "a.jpg") << "keep"; }
    fs::path outside = scratch.path() / "outside.txt";
    // The link points at a file that does not exist, so writing through it would create
    // outside.txt, which the check below would find.
    fs::create_symlink(outside, target / "b.txt");
    std::vector<uint8_t> a = PutContiguous(Root(), "a.jpg", 20, NodeKind::kFile);
    std::vector<uint8_t> b = PutContiguous(Root(), "b.txt", 20, NodeKind::kFile);
    // These files are live but have no chain, so they have to be read contiguously.
    options.useFat = false;
    for (const FatNode& node : Root().children) Save(node);
    // Saves a.jpg a second time; a.jpg0.jpg is taken by then, so the number goes up to 1.
    Save(Root().children.front());

    EXPECT_EQ(ReadWholeFile(target / "a.jpg"), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_TRUE(fs::is_symlink(target / "b.txt"));
    EXPECT_EQ(ReadWholeFile(target / "b.txt0.txt"), b);
    // a.jpg is typed: with the FAT off the first-cluster search runs, finds no
    // JPEG signature and leaves each numbered file empty.
    EXPECT_EQ(fs::file_size(target / "a.jpg0.jpg"), 0u);
    EXPECT_EQ(fs::file_size(target / "a.jpg1.jpg"), 0u);
}

TEST_P(FatSaveTest, FilesGetTheTimesOfTheirEntries) {
    PutContiguous(Root(), "timed.txt", 10);
    FatNode& node = Root().children.back();
    node.modificationDate = test::FatDate(2019, 7, 14);
    // FAT stores seconds in steps of two, so an even value comes back exactly.
    node.modificationTime = test::FatTime(13, 45, 58);
    node.accessDate = test::FatDate(2021, 2, 3);
    PutContiguous(Root(), "untimed.txt", 10);
    Root().children.back().modificationDate = test::FatDate(2019, 13, 40);  // invalid: left as written
    Save(Root());

    struct stat info {};
    ASSERT_EQ(::stat((target / "根目录/timed.txt").c_str(), &info), 0);
    std::tm modified{};
    time_t m = info.st_mtime, a = info.st_atime;
    // FAT times carry no time zone and are taken as local time, so the check converts back to
    // local time too and holds in any zone.
    localtime_r(&m, &modified);
    EXPECT_EQ(modified.tm_year + 1900, 2019);
    EXPECT_EQ(modified.tm_mon + 1, 7);
    EXPECT_EQ(modified.tm_mday, 14);
    EXPECT_EQ(modified.tm_hour, 13);
    EXPECT_EQ(modified.tm_min, 45);
    EXPECT_EQ(modified.tm_sec, 58);
    std::tm accessed{};
    localtime_r(&a, &accessed);
    EXPECT_EQ(accessed.tm_year + 1900, 2021);
    EXPECT_EQ(accessed.tm_mday, 3);
    // The access entry has a date but no time of day, so it becomes midnight.
    EXPECT_EQ(accessed.tm_hour, 0);

    ASSERT_EQ(::stat((target / "根目录/untimed.txt").c_str(), &info), 0);
    // The limit lies in September 2020, so a time derived from the 2019 entry would fail here.
    EXPECT_GT(info.st_mtime, 1600000000);  // the time it was written
}

TEST_P(FatSaveTest, BatchSaveMakesFoldersAndStepsTheBar) {
    struct CountingSink : ProgressSink {
        uint64_t steps = 0;
        void SetRange(uint64_t, uint64_t) override {}
        void Step() override { ++steps; }
        void SetPosition(uint64_t) override {}
        void Close() override {}
    } sink;
    FatNode& docs = AddFatNode(Root(), "docs", NodeKind::kDirectory);
    PutFragmented(docs, "a.bin", 5 * C());
    PutContiguous(docs, "b.bin", 5 * C());
    ProgressContext context(&sink);
    // The last argument is the number of bytes per step of the bar: two files of five clusters
    // each give 10 steps.
    SaveProgress progress(context, SaveFamily::kBatch, C());
    StartFatSave(volume.Reader(), volume.Partition(), docs, options, progress);
    EXPECT_EQ(progress.Counts().files, 2u);
    EXPECT_EQ(progress.Counts().bytes, 10 * C());
    EXPECT_EQ(sink.steps, 10u);
}

TEST_P(FatSaveTest, StopFlagEndsTheWalk) {
    for (int i = 0; i < 5; ++i) PutContiguous(Root(), "f" + std::to_string(i), 10);
    ProgressContext context;
    // The stop is requested before the walk begins, so not even the root's folder may be made.
    context.RequestStop();
    SaveProgress progress(context, SaveFamily::kSingle, 1);
    StartFatSave(volume.Reader(), volume.Partition(), Root(), options, progress);
    EXPECT_EQ(progress.Counts().files, 0u);
    EXPECT_FALSE(fs::exists(target / "根目录"));
}

INSTANTIATE_TEST_SUITE_P(Widths, FatSaveTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Fat32" : "Fat16"; });

// Unlike the tests above, this one reads the volume from an image file on disk, so it can compare
// that file before and after the save.
TEST(FatSaveSource, ImageFileIsUnchangedAndFailedOutputsAreCounted) {
    FatVolume volume(FatVolumeShape{.fat32 = true});
    FatNode& root = test::FatOf(volume.Partition()).root;
    FatNode& docs = AddFatNode(root, "docs", NodeKind::kDirectory);
    std::vector<uint8_t> data = PatternBytes(3000, 9);
    volume.Put(10, data);
    volume.Put(20, data);
    volume.Chain({10, 11});
    AddFatNode(docs, "a.bin", NodeKind::kFile, 10, 3000);
    AddFatNode(root, "gone.bin", NodeKind::kDeletedFile, 20, 3000);

    test::ScratchFolder scratch;
    fs::path image = scratch.path() / "source.img";
    {
        // The stream closes at the end of this block, so the image is fully written before it is
        // checksummed and opened for reading.
        std::ofstream out(image, std::ios::binary);
        out.write(reinterpret_cast<const char*>(volume.Image().data()), static_cast<std::streamsize>(volume.Image().size()));
    }
    fs::path target = scratch.path() / "out";
    fs::create_directories(target / "根目录");
    { std::ofstream(target / "根目录/docs") << "a file where a folder goes"; }
    uint64_t before = test::Checksum(ReadWholeFile(image));

    // The tree still comes from the volume in memory; only the data is read from the image.
    VolumeReader reader(OpenSharedDevice(image.string()));
    SaveOptions options = test::WithTarget(target.string());
    ProgressContext context;
    SaveProgress progress(context, SaveFamily::kSingle, 1);
    StartFatSave(reader, volume.Partition(), root, options, progress);
    // The file named docs blocks the folder and a.bin with it, which counts as one failure. The
    // walk goes on and still saves gone.bin.
    EXPECT_EQ(progress.Counts().failed, 1u);
    EXPECT_EQ(progress.Counts().files, 1u);
    EXPECT_EQ(ReadWholeFile(target / "根目录/gone.bin"), data);
    EXPECT_EQ(test::Checksum(ReadWholeFile(image)), before);
}

}  // namespace
}  // namespace velmora
