// Saving from volumes that mkfs.fat and mtools wrote: the test reads the
// geometry from the boot sector and builds the nodes from the directory
// entries itself, then saves a fragmented live file and a deleted one.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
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

// mtools allocates FAT32 clusters from the FSInfo next-free hint.
void SetNextFreeHint(const fs::path& image, uint8_t cluster) {
    std::fstream volume(image, std::ios::binary | std::ios::in | std::ios::out);
    uint8_t fsInfoSector[2] = {};
    volume.seekg(48);
    volume.read(reinterpret_cast<char*>(fsInfoSector), 2);
    volume.seekp((fsInfoSector[0] | fsInfoSector[1] << 8) * 512 + 492);
    const char nextFree[4] = {static_cast<char>(cluster), 0, 0, 0};
    volume.write(nextFree, 4);
}

void MakeVolume(const fs::path& image, bool fat32) {
    RunTool({test::FindProgram("mkfs.fat"), "-F", fat32 ? "32" : "16", "-s", fat32 ? "1" : "2", "-C", image.string(),
             fat32 ? "66000" : "32768"});
}

ByteView RootFolder(ByteView image, const PartitionEntry& partition) {
    bool fat32 = IsFat32Kind(partition.kind);
    uint64_t rootAt = fat32 ? *FatClusterPosition(partition, partition.fatLayout.rootCluster)
                            : partition.fatLayout.rootStart * 512;
    return image.Sub(rootAt, fat32 ? FatClusterBytes(partition) : partition.fatLayout.rootEntries * 32ull);
}

// The parameter picks the FAT width: true for FAT32, false for FAT16.
class ToolImageSaveTest : public ::testing::TestWithParam<bool> {};

TEST_P(ToolImageSaveTest, FragmentedLiveFileAndDeletedFileFromARealVolume) {
    bool fat32 = GetParam();
    if (std::string missing = test::FirstMissingProgram({"mkfs.fat", "mcopy", "mdel"}); !missing.empty())
        GTEST_SKIP() << missing << " is not installed";
    test::ScratchFolder scratch;
    fs::path image = scratch.path() / "volume.img";
    MakeVolume(image, fat32);

    std::vector<uint8_t> a = test::PatternBytes(3000, 1), b = test::PatternBytes(5000, 2), c = test::PatternBytes(7000, 3);
    std::vector<uint8_t> d = test::PatternBytes(20000, 4);
    for (auto [name, bytes] : {std::pair{"a.bin", &a}, {"b.bin", &b}, {"c.bin", &c}, {"d.bin", &d}})
        WriteFile(scratch.path() / name, *bytes);
    auto mcopy = [&](const char* name) {
        RunTool({"mcopy", "-m", "-i", image.string(), (scratch.path() / name).string(), std::string("::") + name});
    };
    mcopy("a.bin");
    mcopy("b.bin");
    mcopy("c.bin");
    RunTool({"mdel", "-i", image.string(), "::b.bin"});
    if (fat32) SetNextFreeHint(image, 2);  // so that d fills b's clusters, as it does on FAT16
    mcopy("d.bin");  // fills b's clusters, then continues after c
    RunTool({"mdel", "-i", image.string(), "::c.bin"});

    std::vector<uint8_t> bytes = ReadWholeFile(image);
    uint64_t before = test::Checksum(bytes);
    PartitionEntry partition = PartitionFromBootSector(bytes, fat32);
    ASSERT_GT(partition.sectorsPerCluster, 0u);
    ByteView root = RootFolder(ByteView(bytes), partition);
    std::optional<FatNode> live = FindShortEntry(root, "D       BIN");
    std::optional<FatNode> deleted = FindShortEntry(root, "C       BIN");
    ASSERT_TRUE(live && deleted);
    ASSERT_EQ(live->Kind(), NodeKind::kFile);
    ASSERT_EQ(deleted->Kind(), NodeKind::kDeletedFile);
    int runs = 0;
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
    EXPECT_NEAR(static_cast<double>(saved.st_mtime), static_cast<double>(source.st_mtime), 2.0);
}

// What the forensic toolkit's icat gives for the deleted root entry whose
// name ends in name (it shows a deleted short name's first letter as '_');
// nullopt when it gives nothing.
std::optional<std::vector<uint8_t>> IcatDeleted(const fs::path& image, const std::string& name) {
    test::CommandResult listing = test::RunCommand({"fls", "-d", image.string()});
    std::istringstream lines(listing.out);
    for (std::string line; std::getline(lines, line);) {
        auto tab = line.find('\t');
        if (tab == std::string::npos || line.size() < name.size() ||
            line.compare(line.size() - name.size(), name.size(), name) != 0)
            continue;
        std::string address = line.substr(0, tab);
        address = address.substr(address.find_last_of(' ') + 1);
        address.pop_back();  // the colon
        test::CommandResult data = test::RunCommand({"icat", image.string(), address});
        if (data.exitStatus != 0 || data.out.empty()) return std::nullopt;
        return std::vector<uint8_t>(data.out.begin(), data.out.end());
    }
    return std::nullopt;
}

// Deleted files whose clusters later files took in part or lay among: the
// file is read over the free clusters from its first on, and counted
// incomplete, or noted as pieced around clusters in use, as it must be.
TEST_P(ToolImageSaveTest, DeletedFilesAmongLaterFiles) {
    bool fat32 = GetParam();
    if (std::string missing = test::FirstMissingProgram({"mkfs.fat", "mcopy", "mdel", "mmd"}); !missing.empty())
        GTEST_SKIP() << missing << " is not installed";
    bool witness = test::FirstMissingProgram({"fls", "icat"}).empty();
    uint64_t c = fat32 ? 512 : 1024;
    std::vector<uint8_t> a = test::PatternBytes(4 * c - 100, 1), b = test::PatternBytes(3 * c - 50, 2);
    std::vector<uint8_t> small = test::PatternBytes(c, 3), x = test::PatternBytes(c - 10, 4);
    auto slice = [&](uint64_t from, uint64_t to) {
        return std::vector<uint8_t>(a.begin() + static_cast<ptrdiff_t>(from), a.begin() + static_cast<ptrdiff_t>(to));
    };
    struct Row {
        const char* what;
        bool onFat16, onFat32;
        // The steps after mkfs, given the volume; the deleted file is a.bin.
        std::function<void(const fs::path&, const std::function<void(const char*, const char*, bool)>&)> steps;
        std::vector<uint8_t> expected;  // its bytes as saved
        bool incomplete;
        uint64_t skipped;
        bool icatGivesIt;  // the toolkit's icat gives exactly the expected bytes
    } rows[] = {
        {"written around a live file", true, true,
         [&](const fs::path& image, const auto& copy) {
             copy("small", "a.bin", false);  // a.bin's first cluster
             copy("b.bin", "b.bin", false);
             if (fat32) SetNextFreeHint(image, 2);
             copy("a.bin", "a.bin", true);
             RunTool({"mdel", "-i", image.string(), "::a.bin"});
         },
         a, false, 3, true},
        // On FAT32 (more than 65536 clusters here) a free candidate in an
        // upper group is tried for its start, which holds only zeros.
        {"first cluster taken", true, true,
         [&](const fs::path& image, const auto& copy) {
             copy("a.bin", "a.bin", false);
             RunTool({"mdel", "-i", image.string(), "::a.bin"});
             if (fat32) SetNextFreeHint(image, 2);
             copy("x.bin", "d/x.bin", false);
         },
         // Its start is left as zeros; the rest keeps its place.
         [&] {
             if (fat32) return std::vector<uint8_t>(a.size(), 0);
             std::vector<uint8_t> v(c, 0);
             auto rest = slice(c, a.size());
             v.insert(v.end(), rest.begin(), rest.end());
             return v;
         }(),
         true, 0, false},
        {"a middle cluster taken", false, true,
         [&](const fs::path& image, const auto& copy) {
             copy("a.bin", "a.bin", false);
             RunTool({"mdel", "-i", image.string(), "::a.bin"});
             SetNextFreeHint(image, 4);  // taken as the last cluster given: a.bin's second comes next
             copy("x.bin", "d/x.bin", false);
         },
         {}, false, 1, false},
    };
    for (const Row& row : rows) {
        if (!(fat32 ? row.onFat32 : row.onFat16)) continue;
        SCOPED_TRACE(row.what);
        test::ScratchFolder scratch;
        fs::path image = scratch.path() / "volume.img";
        MakeVolume(image, fat32);
        for (auto [name, bytes] : {std::pair{"a.bin", &a}, {"b.bin", &b}, {"small", &small}, {"x.bin", &x}})
            WriteFile(scratch.path() / name, *bytes);
        // The later files' entries go into d, made first, so that none takes a.bin's.
        RunTool({"mmd", "-i", image.string(), "::d"});
        auto copy = [&](const char* from, const char* to, bool over) {
            std::vector<std::string> argv{"mcopy", "-i", image.string()};
            if (over) argv.push_back("-o");
            argv.insert(argv.end(), {(scratch.path() / from).string(), std::string("::") + to});
            RunTool(argv);
        };
        row.steps(image, copy);

        std::vector<uint8_t> bytes = ReadWholeFile(image);
        PartitionEntry partition = PartitionFromBootSector(bytes, fat32);
        ASSERT_EQ(FatClusterBytes(partition), c);
        std::optional<FatNode> deleted = FindShortEntry(RootFolder(ByteView(bytes), partition), "A       BIN");
        ASSERT_TRUE(deleted && deleted->Kind() == NodeKind::kDeletedFile);
        FatNode& top = test::FatOf(partition).root;
        top.SetKind(NodeKind::kDirectory);
        top.name = "根目录";
        top.children.push_back(std::move(*deleted));
        fs::path target = scratch.path() / "out";
        ProgressContext context;
        SaveProgress progress(context, SaveFamily::kSingle, 1);
        VolumeReader reader(OpenSharedDevice(image.string()));
        StartFatSave(reader, partition, top, test::WithTarget(target.string()), progress);

        std::vector<uint8_t> saved = ReadWholeFile(target / "根目录/deleted.bin");
        std::vector<uint8_t> expected = row.expected;
        if (expected.empty()) {
            // Clusters 1, 3 and 4 of a.bin, then the free cluster after it.
            expected = slice(0, c);
            auto tail = slice(2 * c, a.size());
            expected.insert(expected.end(), tail.begin(), tail.end());
            ASSERT_EQ(saved.size(), a.size());
            saved.resize(expected.size());
        }
        EXPECT_EQ(saved, expected);
        EXPECT_EQ(progress.Counts().incomplete, row.incomplete ? 1u : 0u);
        EXPECT_EQ(progress.Counts().files, row.incomplete ? 0u : 1u);
        if (row.skipped == 0) {
            EXPECT_TRUE(progress.Pieced().empty());
        } else {
            ASSERT_EQ(progress.Pieced().size(), 1u);
            EXPECT_EQ(progress.Pieced()[0].skippedClusters, row.skipped);
        }
        if (witness && row.icatGivesIt) {
            EXPECT_EQ(IcatDeleted(image, ".bin"), a);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, ToolImageSaveTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Fat32" : "Fat16"; });

}  // namespace
}  // namespace velmora
