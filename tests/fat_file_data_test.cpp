// Following cluster chains through a loaded FAT, and the viewers' read.
#include <gtest/gtest.h>

#include "fs/fat/fat_file_data.h"
#include "support/fat_volume.h"

namespace velmora {
namespace {

using test::FatVolume;
using test::FatVolumeShape;

// Builds small FAT volumes in memory, links cluster chains in their tables and checks what the
// chain walk and the file read make of them. ForEachChainRun hands out runs of consecutive
// clusters, which ChainClusters flattens into a plain list, so that a test can compare cluster
// numbers one by one. ChainTest runs each of its cases on a FAT16 and a FAT32 volume. Entries set
// in a volume stay set for the rest of the test, so loops over cases overwrite or clear them.
std::vector<uint32_t> ChainClusters(const PartitionEntry& partition, uint32_t first, uint64_t maxClusters = UINT64_MAX) {
    std::vector<uint32_t> clusters;
    ForEachChainRun(partition, first, maxClusters, [&](ClusterRun run) {
        for (uint32_t i = 0; i < run.count; ++i) clusters.push_back(run.first + i);
        return true;
    });
    return clusters;
}

class ChainTest : public ::testing::TestWithParam<bool> {
protected:
    // Two 512-byte sectors hold 1024 bytes of table: 512 two-byte or 256 four-byte entries.
    // Clusters used below must stay under 256 to exist in both widths.
    FatVolume volume{FatVolumeShape{.fat32 = GetParam(), .fatSectors = 2}};  // E = 512 or 256
    uint32_t End() const { return GetParam() ? 0x0FFFFFFF : 0xFFFF; }
};

TEST_P(ChainTest, FollowsLinksAndMergesConsecutiveClustersIntoRuns) {
    volume.Chain({5, 6, 7, 20, 21, 9});
    std::vector<ClusterRun> runs;
    ForEachChainRun(volume.Partition(), 5, UINT64_MAX, [&](ClusterRun run) {
        runs.push_back(run);
        return true;
    });
    // 5, 6, 7 follow each other, then 20, 21; the step back to 9 starts a third run, so the order
    // is the chain's and not the disk's.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].first, 5u);
    EXPECT_EQ(runs[0].count, 3u);
    EXPECT_EQ(runs[1].first, 20u);
    EXPECT_EQ(runs[1].count, 2u);
    EXPECT_EQ(runs[2].first, 9u);
    // The limit counts clusters, not runs: three come from the first run and the second is cut to
    // one.
    EXPECT_EQ(ChainClusters(volume.Partition(), 5, 4), (std::vector<uint32_t>{5, 6, 7, 20}));
}

TEST_P(ChainTest, EndsAtEveryKindOfStop) {
    uint64_t entries = FatEntryCount(volume.Partition());
    uint32_t endMark = GetParam() ? 0x0FFFFFF8 : 0xFFF8;
    struct Case {
        uint32_t next;
        const char* what;
    } cases[] = {
        {0, "free entry"},
        {1, "reserved cluster"},
        {endMark, "lowest end mark"},
        {End(), "end mark"},
        {GetParam() ? 0x0FFFFFF7u : 0xFFF7u, "bad cluster"},
        {static_cast<uint32_t>(entries), "E itself"},
        {static_cast<uint32_t>(entries + 7), "past E"},
    };
    for (const Case& c : cases) {
        // Each pass overwrites the link of cluster 10. Whatever it holds, cluster 10 itself still
        // belongs to the chain, so the result is one cluster and not none.
        volume.SetEntry(10, c.next);
        EXPECT_EQ(ChainClusters(volume.Partition(), 10), std::vector<uint32_t>{10}) << c.what;
    }
    // A first cluster outside 2 to E - 1 gives nothing at all, unlike a bad link met further on.
    EXPECT_TRUE(ChainClusters(volume.Partition(), static_cast<uint32_t>(entries)).empty()) << "first cluster E";
    EXPECT_TRUE(ChainClusters(volume.Partition(), 1).empty());
}

TEST_P(ChainTest, ChainEndsBeforeTheFirstClusterItComesBackTo) {
    struct Case {
        const char* what;
        std::vector<uint32_t> chain;
        uint32_t loopsTo;
    } cases[] = {
        {"to itself", {30}, 30},
        {"to the start of its run", {30, 31, 32}, 30},
        {"into the middle of its run", {30, 31, 32}, 31},
        {"into an earlier run", {30, 31, 40, 41}, 31},
        {"into an earlier run stepping up", {25, 20, 21, 22, 23, 24}, 25},
    };
    for (const Case& c : cases) {
        volume.Chain(c.chain);
        // Replaces the last cluster's end mark with a link back into the chain.
        volume.SetEntry(c.chain.back(), c.loopsTo);
        std::vector<uint32_t> clusters;
        bool looped = ForEachChainRun(volume.Partition(), c.chain.front(), UINT64_MAX, [&](ClusterRun run) {
            for (uint32_t i = 0; i < run.count; ++i) clusters.push_back(run.first + i);
            return true;
        });
        EXPECT_TRUE(looped) << c.what;
        // Each cluster comes once, in chain order. In the last case 24 links to 25, which is also
        // the next number up, so a walk that only looked for consecutive numbers would extend the
        // run and hand out 25 twice.
        EXPECT_EQ(clusters, c.chain) << c.what;
        // The cases share clusters such as 30 and 31, so their links are cleared before the next
        // one.
        for (uint32_t cluster : c.chain) volume.SetEntry(cluster, 0);
    }
    // A chain that ends normally returns false, so the result tells a loop from an end.
    volume.Chain({50, 51});
    EXPECT_FALSE(ForEachChainRun(volume.Partition(), 50, UINT64_MAX, [](ClusterRun) { return true; }));
}

INSTANTIATE_TEST_SUITE_P(Widths, ChainTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Fat32" : "Fat16"; });

TEST(ChainFat32, UpperFourBitsOfEntriesAreIgnored) {
    FatVolume volume(FatVolumeShape{.fat32 = true});
    // Without its upper four bits this is a link to 5, and the next entry is the end mark
    // 0x0FFFFFFF.
    volume.SetEntry(4, 0xF0000005);
    volume.SetEntry(5, 0xFFFFFFFF);
    EXPECT_EQ(ChainClusters(volume.Partition(), 4), (std::vector<uint32_t>{4, 5}));
}

TEST(ChainFat16, UsesClusterNumbersInTheUpperHalfOfTheTable) {
    FatVolume volume(FatVolumeShape{.fatSectors = 256});  // E = 65536
    volume.Chain({3, 40000, 65000});
    EXPECT_EQ(ChainClusters(volume.Partition(), 3), (std::vector<uint32_t>{3, 40000, 65000}));
}

TEST(ReadFatFileData, LiveFileAlongItsChainDeletedFileContiguously) {
    FatVolume volume(FatVolumeShape{});
    uint64_t cluster = volume.ClusterBytes();
    std::vector<uint8_t> data = test::PatternBytes(3 * cluster, 1);
    std::vector<uint32_t> chain = {12, 8, 30};
    // The pieces go to clusters 12, 8 and 30, so only a read that follows the links gets them back
    // in order.
    for (size_t i = 0; i < chain.size(); ++i)
        volume.Put(chain[i], {data.begin() + static_cast<ptrdiff_t>(i * cluster),
                              data.begin() + static_cast<ptrdiff_t>((i + 1) * cluster)});
    volume.Chain(chain);
    FatNode node;
    node.SetKind(NodeKind::kFile);
    node.firstCluster = 12;
    node.size = static_cast<uint32_t>(3 * cluster - 100);
    VolumeReader reader = volume.Reader();

    std::vector<uint8_t> buffer(4 * cluster, 0xEE);
    // The request ends 10 bytes into the third cluster and is rounded up to a whole 512-byte
    // sector. The 0xEE fill shows that the zero behind it was written by the call.
    EXPECT_EQ(ReadFatFileData(2 * cluster + 10, volume.Partition(), reader, node, buffer), 2 * cluster + 512);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 2 * cluster + 512, data.begin()));
    EXPECT_EQ(buffer[2 * cluster + 512], 0);

    node.SetKind(NodeKind::kDeletedFile);
    // The links are still in the table, yet a deleted file is read from 12 straight on to 13, not
    // to 8.
    ReadFatFileData(2 * cluster, volume.Partition(), reader, node, buffer);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + cluster, data.begin()));
    EXPECT_TRUE(std::equal(buffer.begin() + cluster, buffer.begin() + 2 * cluster,
                           volume.Image().begin() + static_cast<ptrdiff_t>(volume.ClusterOffset(13))));

    std::vector<uint8_t> small(100, 0xEE);  // the request is limited to the buffer
    EXPECT_EQ(ReadFatFileData(cluster, volume.Partition(), reader, node, small), 100u);
    // Data clusters start at 2, so nothing can be read from cluster 1.
    node.firstCluster = 1;
    EXPECT_EQ(ReadFatFileData(cluster, volume.Partition(), reader, node, buffer), 0u);
}

}  // namespace
}  // namespace velmora
