// Saving from volumes that mkfs.fat and mtools wrote: the test reads the
// geometry from the boot sector and builds the nodes from the directory
// entries itself, then saves a fragmented live file and a deleted one.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "disk/byte_view.h"
#include "fs/fat/fat_file_data.h"
#include "save/fat_save.h"
#include "support/cli_runner.h"
#include "support/fat_volume.h"
#include "support/held_trees.h"
#include "support/save_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::ReadWholeFile;

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A failed ASSERT leaves this helper but not the test that called it, so later steps still run
// after a failing tool. The tool's error text is in the message.
void RunTool(const std::vector<std::string>& argv) {
    test::CommandResult result = test::RunCommand(argv);
    ASSERT_EQ(result.exitStatus, 0) << argv[0] << ": " << result.err;
}

// The geometry as the geometry engine derives it from a sound boot sector.
PartitionEntry PartitionFromBootSector(const std::vector<uint8_t>& image, bool fat32) {
    ByteView boot(image);
    PartitionEntry p;
    p.kind = fat32 ? fs_kind::kFat32 : fs_kind::kFat16;
    // The image is a bare volume without a partition table, so sector numbers in the volume and in
    // the image are the same.
    p.startSector = 0;
    p.sectorCount = image.size() / 512;
    p.bytesPerSector = boot.U16(11);
    p.sectorsPerCluster = boot.U8(13);
    p.fatLayout.reservedSectors = boot.U16(14);
    p.fatLayout.fatCount = boot.U8(16);
    p.fatSectors = fat32 ? boot.U32(36) : boot.U16(22);
    p.fatLayout.rootStart = p.fatLayout.reservedSectors + uint64_t{p.fatLayout.fatCount} * p.fatSectors;
    p.fatLayout.rootEntries = fat32 ? 0 : boot.U16(17);
    p.fatLayout.rootCluster = fat32 ? boot.U32(44) : 0;
    // Data clusters are numbered from 2, so the base lies two clusters before the data area and
    // cluster n starts at base + n * sectorsPerCluster. On FAT16 the fixed root directory comes in
    // between: 512 entries of 32 bytes, for example, take 32 sectors.
    p.clusterBase = fat32 ? p.fatLayout.rootStart - 2ull * p.sectorsPerCluster
                          : p.fatLayout.rootStart + p.fatLayout.rootEntries * 32ull / 512 - 2ull * p.sectorsPerCluster;
    // One FAT copy, the first, is kept in the tree, where the cluster chains of live files are
    // looked up.
    auto fat = boot.Sub(uint64_t{p.fatLayout.reservedSectors} * 512, uint64_t{p.fatSectors} * 512);
    p.tree.Renew<FatTree>().fatTable.assign(fat.begin(), fat.end());
    return p;
}

// The short entry whose name bytes 1-10 are name11 from its second byte on
// (a deleted entry's first byte is 0xE5).
std::optional<FatNode> FindShortEntry(ByteView directory, const std::string& name11) {
    // The loop tries every 32-byte slot the view can hold whole and does not end at the first
    // unused one.
    for (uint64_t at = 0; directory.Holds(at, 32); at += 32) {
        // Attribute 0x0F marks a long-name entry, which has no short name to compare. The
        // comparison starts at the second byte because deletion overwrites the first.
        if (directory.U8(at + 11) == 0x0F || !directory.Matches(at + 1, name11.substr(1))) continue;
        uint8_t first = directory.U8(at);
        if (first != static_cast<uint8_t>(name11[0]) && first != 0xE5) continue;
        FatNode node;
        node.SetKind(first == 0xE5 ? NodeKind::kDeletedFile : NodeKind::kFile);
        // The name is made up from the entry's state, so the two saved files cannot collide and
        // the checks below know where to look.
        node.name = first == 0xE5 ? "deleted.bin" : "live.bin";
        // The first cluster is stored in two halves: the upper 16 bits at offset 20 and the lower
        // 16 bits at offset 26.
        node.firstCluster = uint32_t{directory.U16(at + 20)} << 16 | directory.U16(at + 26);
        node.modificationTime = directory.U16(at + 22);
        node.modificationDate = directory.U16(at + 24);
        node.accessDate = directory.U16(at + 18);
        node.size = directory.U32(at + 28);
        return node;
    }
    return std::nullopt;
}

// The parameter picks the FAT width: true for FAT32, false for FAT16.
class ToolImageSaveTest : public ::testing::TestWithParam<bool> {};

TEST_P(ToolImageSaveTest, FragmentedLiveFileAndDeletedFileFromARealVolume) {
    bool fat32 = GetParam();
    if (std::string missing = test::FirstMissingProgram({"mkfs.fat", "mcopy", "mdel"}); !missing.empty())
        GTEST_SKIP() << missing << " is not installed";
    test::ScratchFolder scratch;
    fs::path image = scratch.path() / "volume.img";
    // The last argument is the size in KiB and -s sets the sectors per cluster. 66000 KiB in
    // clusters of 512 bytes give roughly 130,000 clusters, enough for FAT32; 32768 KiB in clusters
    // of 1 KiB give just under 32768, within the FAT16 range.
    RunTool({test::FindProgram("mkfs.fat"), "-F", fat32 ? "32" : "16", "-s", fat32 ? "1" : "2", "-C", image.string(), fat32 ? "66000" : "32768"});

    std::vector<uint8_t> a = test::PatternBytes(3000, 1), b = test::PatternBytes(5000, 2), c = test::PatternBytes(7000, 3);
    std::vector<uint8_t> d = test::PatternBytes(20000, 4);
    for (auto [name, bytes] : {std::pair{"a.bin", &a}, {"b.bin", &b}, {"c.bin", &c}, {"d.bin", &d}})
        WriteFile(scratch.path() / name, *bytes);
    // The -m option keeps the source file's modification time, which the last check of the test
    // relies on.
    auto mcopy = [&](const char* name) {
        RunTool({"mcopy", "-m", "-i", image.string(), (scratch.path() / name).string(), std::string("::") + name});
    };
    mcopy("a.bin");
    mcopy("b.bin");
    mcopy("c.bin");
    // Deleting b opens a gap of 10 clusters on FAT32 (5 on FAT16) between a and c. The 20000 bytes
    // of d need 40 (20), so d has to be split.
    RunTool({"mdel", "-i", image.string(), "::b.bin"});
    if (fat32) {
        // mtools allocates from the FSInfo hint; point it back at the start so
        // that d fills b's clusters, as it does on FAT16.
        std::fstream volume(image, std::ios::binary | std::ios::in | std::ios::out);
        uint8_t fsInfoSector[2] = {};
        // The two bytes at offset 48 of the boot sector give the FSInfo sector's number, low byte
        // first. Its next-free field lies 492 bytes into that sector and is set to 2, the first
        // data cluster.
        volume.seekg(48);
        volume.read(reinterpret_cast<char*>(fsInfoSector), 2);
        volume.seekp((fsInfoSector[0] | fsInfoSector[1] << 8) * 512 + 492);
        const char nextFree[4] = {2, 0, 0, 0};
        volume.write(nextFree, 4);
    }
    mcopy("d.bin");  // fills b's clusters, then continues after c
    // c is deleted last, so nothing written afterwards can reuse its clusters and its contents can
    // still be recovered.
    RunTool({"mdel", "-i", image.string(), "::c.bin"});

    std::vector<uint8_t> bytes = ReadWholeFile(image);
    // This checksum is compared after the save to show that saving left the source image
    // unchanged.
    uint64_t before = test::Checksum(bytes);
    PartitionEntry partition = PartitionFromBootSector(bytes, fat32);
    ASSERT_GT(partition.sectorsPerCluster, 0u);
    uint64_t rootAt = fat32 ? *FatClusterPosition(partition, partition.fatLayout.rootCluster)
                            : partition.fatLayout.rootStart * 512;
    ByteView root(ByteView(bytes).Sub(rootAt, fat32 ? FatClusterBytes(partition) : partition.fatLayout.rootEntries * 32ull));
    // Short names are padded to eight plus three characters. A deleted entry has lost its first
    // letter and so matches whichever letter is asked for; the kind checks below make sure each
    // search met the entry it was meant for.
    std::optional<FatNode> live = FindShortEntry(root, "D       BIN");
    std::optional<FatNode> deleted = FindShortEntry(root, "C       BIN");
    ASSERT_TRUE(live && deleted);
    ASSERT_EQ(live->Kind(), NodeKind::kFile);
    ASSERT_EQ(deleted->Kind(), NodeKind::kDeletedFile);
    int runs = 0;
    // The callback returns true for every run, so the walk goes on and all runs are counted.
    ForEachChainRun(partition, live->firstCluster, UINT64_MAX, [&](ClusterRun) { return ++runs > 0; });
    ASSERT_GT(runs, 1) << "d.bin should be fragmented";

    FatNode& top = test::FatOf(partition).root;
    top.SetKind(NodeKind::kDirectory);
    top.name = "根目录";
    top.children.push_back(std::move(*live));
    top.children.push_back(std::move(*deleted));
    fs::path target = scratch.path() / "out";
    SaveOptions options = test::WithTarget(target.string());
    ProgressContext context;
    SaveProgress progress(context, SaveFamily::kSingle, 1);
    VolumeReader reader(OpenSharedDevice(image.string()));
    StartFatSave(reader, partition, top, options, progress);

    EXPECT_EQ(ReadWholeFile(target / "根目录/live.bin"), d);
    EXPECT_EQ(ReadWholeFile(target / "根目录/deleted.bin"), c);
    EXPECT_EQ(test::Checksum(ReadWholeFile(image)), before);
    struct stat saved {}, source {};
    ASSERT_EQ(::stat((target / "根目录/live.bin").c_str(), &saved), 0);
    ASSERT_EQ(::stat((scratch.path() / "d.bin").c_str(), &source), 0);
    // FAT stores modification times in steps of two seconds, hence the tolerance.
    EXPECT_NEAR(static_cast<double>(saved.st_mtime), static_cast<double>(source.st_mtime), 2.0);
}

INSTANTIATE_TEST_SUITE_P(Widths, ToolImageSaveTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Fat32" : "Fat16"; });

}  // namespace
}  // namespace velmora
