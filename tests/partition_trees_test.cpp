// The trees the engines build into partitions, on the demo disk the real tools
// wrote: a tree is never copied, its nodes stay where they are while the disk
// grows, and the generations tell a view when the nodes it holds are gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <type_traits>

#include "disk/image_file.h"
#include "fs/fat/fat_layout.h"
#include "fs/fat/fat_volume.h"
#include "fs/ntfs/ntfs_tree_build.h"
#include "fs/tree_paths.h"
#include "scan/listed_volumes.h"
#include "scan/scan_result_file.h"
#include "support/cli_runner.h"
#include "support/held_trees.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

static_assert(!std::is_copy_constructible_v<FatTree> && !std::is_move_constructible_v<FatTree>);
static_assert(!std::is_copy_constructible_v<NtfsTree> && !std::is_move_constructible_v<NtfsTree>);
static_assert(!std::is_copy_constructible_v<FatNode> && !std::is_copy_constructible_v<NtfsNode>);

class PartitionTreesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path image = fs::path(VELMORA_FIXTURE_DIR) / "demo-disk.img";
        if (auto missing = test::FirstMissingProgram({"sfdisk", "partx", "mkfs.fat", "mkntfs", "mmd", "mcopy", "mdel"});
            !missing.empty())
            GTEST_SKIP() << "demo-disk.img needs " << missing << ", which is not installed";
        ASSERT_TRUE(fs::is_regular_file(image)) << image << " was not built; see build_tool_images";
        platform::OpenError error;
        ASSERT_TRUE(OpenImageFile(disks, image.string(), &error)) << error.message;
    }

    DiskEntry& Disk() { return disks.front(); }

    PartitionEntry& Part(const std::string& name) {
        for (PartitionEntry& p : Disk().partitions)
            if (p.name == name) return p;
        throw std::logic_error("no partition " + name);
    }

    bool Open(PartitionEntry& p) {
        auto reader = OpenVolume(Disk(), &p, nullptr);
        if (!reader) return false;
        ProgressContext progress;
        if (IsNtfsKind(p.kind)) return OpenNtfsVolume(Disk(), p, *reader, progress);
        return OpenFatVolume(p, Disk(), *reader, IsFat32Kind(p.kind), progress);
    }

    DiskList disks;
};

// FAT32, NTFS and FAT16: each opening renews the tree and moves the
// generation on; a failed one too, for the old nodes are gone either way.
TEST_F(PartitionTreesTest, EveryOpeningMovesTheGenerationOn) {
    for (const char* name : {"Partition0", "Partition1", "Partition2"}) {
        SCOPED_TRACE(name);
        PartitionEntry& p = Part(name);
        const uint64_t unopened = p.tree.Generation();
        ASSERT_TRUE(Open(p));
        const uint64_t first = p.tree.Generation();
        EXPECT_NE(first, unopened);
        ASSERT_TRUE(Open(p));
        EXPECT_NE(p.tree.Generation(), first);
    }
    PartitionEntry& fat = Part("Partition2");
    const uint64_t built = fat.tree.Generation();
    fat.kind = fs_kind::kNtfs;  // there is no NTFS volume to find
    EXPECT_FALSE(Open(fat));
    EXPECT_NE(fat.tree.Generation(), built);
    EXPECT_EQ(fat.tree.Get<FatTree>(), nullptr);
}

// What scans append (partitions, other disks) moves no entry and no node.
TEST_F(PartitionTreesTest, NodesTakenBeforeTheDiskGrowsStayValid) {
    PartitionEntry& p = Part("Partition0");
    ASSERT_TRUE(Open(p));
    const FatNode* node = FindTreeNode(test::FatOf(p).Tops(), "根目录/Documents/Lost chapter.txt");
    ASSERT_TRUE(node);
    const uint64_t generation = p.tree.Generation();

    ProgressContext progress;
    ListedVolumes listed(Disk(), progress);
    for (int i = 0; i < 1000; ++i) {
        PartitionEntry found;
        found.startSector = 1000000 + static_cast<uint64_t>(i);
        listed.Append(std::move(found));
    }
    disks.emplace_back();

    EXPECT_EQ(&Part("Partition0"), &p);
    EXPECT_EQ(TreeNodePath(*node), "根目录/Documents/Lost chapter.txt");
    EXPECT_EQ(node->Kind(), NodeKind::kDeletedFile);
    EXPECT_EQ(p.tree.Generation(), generation);
    EXPECT_EQ(Disk().partitionsGeneration, 0u);
}

// A scan result file loaded into the disk takes the place of its partitions,
// trees and all.
TEST_F(PartitionTreesTest, LoadingAScanResultReplacesThePartitions) {
    ASSERT_TRUE(Open(Part("Partition0")));
    test::ScratchFolder scratch;
    const std::string file = (scratch.path() / "demo.qmx_scn").string();
    ASSERT_TRUE(SaveScanResult(Disk(), file));
    const uint64_t before = Disk().partitionsGeneration;
    ASSERT_EQ(OpenScanResult(Disk(), disks, file), ScanOpenOutcome::kLoaded);
    EXPECT_NE(Disk().partitionsGeneration, before);
    EXPECT_EQ(Part("Partition0").tree.Get<FatTree>(), nullptr);
}

// A partition or a disk holding a tree refuses a copy rather than giving one
// without the tree; moving it takes the tree along, nodes unmoved.
TEST_F(PartitionTreesTest, TreesMoveWithTheirPartitionAndAreNeverCopied) {
    PartitionEntry& p = Part("Partition2");
    PartitionEntry unopened = p;  // nothing to lose yet
    ASSERT_TRUE(Open(p));
    const FatTree* tree = &test::FatOf(p);
    ASSERT_FALSE(tree->root.children.empty());
    const FatNode* child = &tree->root.children.front();
    const std::string path = TreeNodePath(*child);

    EXPECT_THROW({ PartitionEntry copy = p; }, std::logic_error);
    EXPECT_THROW(unopened = p, std::logic_error);
    EXPECT_THROW({ DiskEntry copy = Disk(); }, std::logic_error);

    const uint64_t generation = p.tree.Generation();
    PartitionEntry moved = std::move(p);
    EXPECT_EQ(moved.tree.Get<FatTree>(), tree);
    EXPECT_EQ(TreeNodePath(*child), path);
    EXPECT_EQ(p.tree.Get<FatTree>(), nullptr);
    EXPECT_NE(p.tree.Generation(), generation);

    unopened = std::move(moved);
    EXPECT_EQ(unopened.tree.Get<FatTree>(), tree);
    EXPECT_NE(unopened.tree.Generation(), generation);
}

// Built from found directory clusters, the tree lists files a scan found
// among unexplained sectors: those finds go, and their generation moves on.
TEST_F(PartitionTreesTest, FoundFilesTheTreeListsAreDropped) {
    PartitionEntry& p = Part("Partition0");
    ASSERT_TRUE(Open(p));
    const FatNode* docs = FindTreeNode(test::FatOf(p).Tops(), "根目录/Documents");
    const FatNode* lost = FindTreeNode(test::FatOf(p).Tops(), "根目录/Documents/Lost chapter.txt");
    ASSERT_TRUE(docs && lost);
    const uint64_t lostSector = *ClusterSector(p, lost->firstCluster);
    const uint64_t elsewhere = p.startSector + p.sectorCount - 1;
    Disk().FoundDirectorySectors = {*ClusterSector(p, docs->firstCluster)};
    Disk().FoundFileSectors[lostSector] = {lost->size, "found.txt"};
    Disk().FoundFileSectors[elsewhere] = {512, "other.jpg"};

    p.origin = 1;  // as if rebuilt from traces: no walk from the root
    ASSERT_TRUE(Open(p));
    EXPECT_EQ(Disk().foundFilesGeneration, 1u);
    EXPECT_EQ(Disk().FoundFileSectors.count(lostSector), 0u);
    EXPECT_EQ(Disk().FoundFileSectors.count(elsewhere), 1u);
}

}  // namespace
}  // namespace velmora
