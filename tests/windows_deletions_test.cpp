// Deleted files of any type on a FAT32 volume of more than 65536 clusters,
// deleted as Windows deletes them: first name byte 0xE5, the FAT chain
// freed and the upper half of the first cluster cleared. The volume is made
// by mkfs.fat and mtools; the save picks each file's start by the free
// clusters its size needs and by the clusters of its folder, and refuses a
// file whose start cannot be told.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>

#include "disk/byte_view.h"
#include "fs/fat/fat_volume.h"
#include "fs/tree_paths.h"
#include "save/fat_save.h"
#include "save/first_cluster_search.h"
#include "support/cli_runner.h"
#include "support/fat_volume.h"
#include "support/faulty_source.h"
#include "support/held_trees.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::vector<uint8_t> bytes(fs::file_size(path));
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A FAT32 volume of 512-byte clusters, about 129,000 of them, written by
// mtools, whose next allocation a test can place.
class WindowsVolume {
public:
    WindowsVolume() {
        if (auto missing = test::FirstMissingProgram({"mkfs.fat", "mmd", "mcopy", "mdel"}); !missing.empty()) {
            skip_ = missing;
            return;
        }
        image_ = folder_.path() / "volume.img";
        Run({test::FindProgram("mkfs.fat"), "-F", "32", "-s", "1", "-C", image_.string(), "66000"});
    }
    const std::string& skip() const { return skip_; }
    const fs::path& Image() const { return image_; }
    const fs::path& Folder() const { return folder_.path(); }

    // An mtools command on the image, such as {"mcopy", SRC, "::dst"}.
    void Tool(std::vector<std::string> argv) {
        argv.insert(argv.begin() + 1, {"-i", image_.string()});
        Run(argv);
    }
    void Copy(const std::string& name, const std::vector<uint8_t>& bytes, const std::string& to) {
        WriteFile(folder_.path() / name, bytes);
        Tool({"mcopy", (folder_.path() / name).string(), to});
    }
    // mtools allocates after the cluster its FSInfo hint names.
    void AllocateFrom(uint32_t cluster) {
        --cluster;
        std::fstream volume(image_, std::ios::binary | std::ios::in | std::ios::out);
        uint8_t fsInfo[2] = {};
        volume.seekg(48);
        volume.read(reinterpret_cast<char*>(fsInfo), 2);
        volume.seekp((fsInfo[0] | fsInfo[1] << 8) * 512 + 492);
        const char next[4] = {char(cluster & 0xFF), char(cluster >> 8 & 0xFF), char(cluster >> 16 & 0xFF), 0};
        volume.write(next, 4);
    }
    // The volume's tree as the FAT engine builds it from the image.
    void Open(PartitionEntry& partition) const {
        partition.kind = fs_kind::kFat32Lba;
        std::vector<uint8_t> bytes = ReadFile(image_);
        partition.sectorCount = bytes.size() / 512;
        auto source = std::make_unique<test::FaultySource>(std::move(bytes), std::set<uint64_t>{});
        VolumeReader reader(std::make_shared<const platform::DeviceHandle>(std::move(source)));
        ProgressContext progress;
        DiskEntry disk;
        ASSERT_TRUE(OpenFatVolume(partition, disk, reader, true, progress));
    }
    uint32_t ClusterOf(const std::string& path) const {
        PartitionEntry partition;
        Open(partition);
        const FatNode* node = FindTreeNode(test::FatOf(partition).Tops(), path);
        EXPECT_TRUE(node) << path;
        return node ? node->firstCluster : 0;
    }
    // Clears the upper half of the first cluster in the deleted short entry
    // whose name bytes 1-10 are rest, as Windows does when it deletes.
    void ClearHighWord(const std::string& rest) {
        std::vector<uint8_t> bytes = ReadFile(image_);
        std::vector<uint8_t> name{0xE5};
        name.insert(name.end(), rest.begin(), rest.end());
        auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
        ASSERT_NE(at, bytes.end()) << rest;
        size_t entry = static_cast<size_t>(at - bytes.begin());
        bytes[entry + 20] = bytes[entry + 21] = 0;
        WriteFile(image_, bytes);
    }

private:
    void Run(const std::vector<std::string>& argv) {
        test::CommandOptions options;
        // mtools refuses volumes whose cluster count it finds unusual.
        options.environment["MTOOLS_SKIP_CHECK"] = "1";
        auto result = test::RunCommand(argv, options);
        ASSERT_EQ(result.exitStatus, 0) << argv[0] << ": " << result.err;
    }
    std::string skip_;
    test::ScratchFolder folder_;
    fs::path image_;
};

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + seed + i / 251);
    return bytes;
}

// A FAT32 partition of 512-byte clusters 2 to 131199, whose FAT is longer
// than the volume: a file with stored cluster 100 has candidates 100, 65636
// and 131172.
struct CandidateVolume {
    PartitionEntry partition;
    FatTree* tree = nullptr;
    static constexpr uint32_t kClusters = 131200;

    explicit CandidateVolume(bool fat32 = true) {
        partition.kind = fat32 ? fs_kind::kFat32Lba : fs_kind::kFat16;
        partition.sectorsPerCluster = 1;
        partition.clusterBase = 1000;
        partition.sectorCount = partition.clusterBase + kClusters;
        partition.fatSectors = 1100;
        tree = &partition.tree.Renew<FatTree>();
        tree->fatTable.assign(uint64_t{partition.fatSectors} * 512, 0);
    }
    void Busy(uint32_t cluster) {
        for (int i = 0; i < 4; ++i) tree->fatTable[uint64_t{cluster} * 4 + i] = i == 3 ? 0x0F : 0xFF;
    }
};

TEST(WindowsDeletionsTest, TheStartIsTheFreeCandidateNearestItsFolder) {
    struct Case {
        const char* what;
        uint32_t stored = 100;
        uint32_t clusters = 3;  // the file's size
        uint32_t folder = 2;
        std::vector<std::pair<NodeKind, uint32_t>> siblings = {};
        std::vector<uint32_t> busy = {};
        bool noFat = false;
        bool fat16 = false;
        std::optional<uint32_t> start;
    };
    const Case cases[] = {
        {.what = "all free, in the root: the lowest", .start = 100},
        {.what = "all free, its folder at 65600", .folder = 65600, .start = 65636},
        {.what = "the nearest is in use: the next nearest", .folder = 65600, .busy = {65636}, .start = 100},
        {.what = "later files among its clusters are stepped over", .folder = 65600, .busy = {65637, 65638},
         .start = 65636},
        {.what = "a live sibling decides when the folder names no cluster", .folder = 0,
         .siblings = {{NodeKind::kFile, 131000}}, .start = 131172},
        {.what = "a deleted sibling's low cluster says nothing", .folder = 0,
         .siblings = {{NodeKind::kDeletedFile, 120}, {NodeKind::kDirectory, 65700}}, .start = 65636},
        {.what = "every candidate in use", .busy = {100, 65636, 131172}, .start = std::nullopt},
        {.what = "the top candidate's run leaves the volume, though its FAT entries are free", .clusters = 40,
         .busy = {100, 65636}, .start = std::nullopt},
        {.what = "without the FAT only the volume's end counts", .folder = 65600, .busy = {65636}, .noFat = true,
         .start = 65636},
        {.what = "an upper half that was kept is the start", .stored = 65636, .busy = {65636}, .start = 65636},
        {.what = "FAT16 has no upper half to lose", .busy = {100}, .fat16 = true, .start = 100},
    };
    for (const Case& c : cases) {
        CandidateVolume v(!c.fat16);
        for (uint32_t cluster : c.busy) v.Busy(cluster);
        if (c.noFat) v.tree->fatTable.clear();
        FatNode folder;
        folder.SetKind(NodeKind::kDirectory);
        folder.firstCluster = c.folder;
        for (auto [kind, cluster] : c.siblings) test::AddFatNode(folder, "sibling", kind, cluster, 512);
        const FatNode& node = test::AddFatNode(folder, "file", NodeKind::kDeletedFile, c.stored, c.clusters * 512 - 10);
        EXPECT_EQ(DeletedFileStart(v.partition, node), c.start) << c.what;
    }
}

TEST(WindowsDeletionsTest, FilesOfAnyTypeComeBackFromAboveCluster65535OrAreRefused) {
    WindowsVolume v;
    if (!v.skip().empty()) GTEST_SKIP() << v.skip() << " is missing";
    std::vector<uint8_t> text(3000);
    for (size_t i = 0; i < text.size(); ++i) text[i] = "Windows cleared the upper half.\n"[i % 32];
    std::vector<uint8_t> photo = Pattern(6000, 4);
    const uint8_t jfif[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
    std::copy(std::begin(jfif), std::end(jfif), photo.begin());

    struct Case {
        const char* what;
        const char* name;        // on the volume
        const char* rest;        // bytes 1-10 of its short entry
        const char* saved;       // below the output folder
        std::vector<uint8_t> bytes;
        bool comesBack;
    };
    const std::vector<Case> cases = {
        {"text above 65535, its lower candidate free: the nearer to its folder", "::high/text.txt", "EXT    TXT",
         "根目录/high/$ext.txt", text, true},
        {"binary above 65535, its lower candidate in use", "::high/data.bin", "ATA    BIN", "根目录/high/$ata.bin",
         Pattern(5000, 2), true},
        {"both candidates in use: refused", "::high/gone.bin", "ONE    BIN", "根目录/high/$one.bin",
         Pattern(4000, 3), false},
        {"a photo above 65535, found by its signature", "::high/photo.jpg", "HOTO   JPG", "根目录/high/$hoto.jpg",
         photo, true},
        {"text below 65536, its upper candidate free: the nearer to its folder", "::low/notes.txt", "OTES   TXT",
         "根目录/low/$otes.txt", Pattern(2500, 5), true},
    };

    // The files of "high" go above cluster 70000, those of "low" near the start.
    v.AllocateFrom(70000);
    v.Tool({"mmd", "::high"});
    for (const Case& c : cases)
        if (std::string(c.name).starts_with("::high/")) v.Copy(fs::path(c.name).filename(), c.bytes, c.name);
    v.Copy("keep", Pattern(700, 6), "::high/keep.txt");
    v.AllocateFrom(2);
    v.Tool({"mmd", "::low"});
    v.Copy("notes", cases[4].bytes, cases[4].name);

    // A live file over the lower candidates of data.bin and gone.bin.
    uint32_t data = v.ClusterOf("根目录/high/data.bin"), gone = v.ClusterOf("根目录/high/gone.bin");
    ASSERT_GT(data, 0x10000u);
    ASSERT_GT(gone, data);
    v.AllocateFrom(data - 0x10000);
    v.Copy("blocker", Pattern((gone - data + 8) * 512, 7), "::blocker.bin");
    ASSERT_EQ(v.ClusterOf("根目录/blocker.bin"), data - 0x10000);

    for (const Case& c : cases) v.Tool({"mdel", c.name});
    // A live file takes gone.bin's freed clusters.
    v.AllocateFrom(gone);
    v.Copy("reuse", Pattern(4000, 8), "::reuse.bin");
    ASSERT_EQ(v.ClusterOf("根目录/reuse.bin"), gone);
    for (const Case& c : cases) v.ClearHighWord(c.rest);

    fs::path out = v.Folder() / "out";
    auto result = test::RunVelmoraCli({"--json", "recover", "--image", v.Image().string(), "--part", "Partition0",
                                       "--no-normal", "--out", out.string()});
    EXPECT_EQ(result.exitStatus, 1) << "one file could not be told: " << result.err;
    auto report = test::ParseCliJson(result.out);
    ASSERT_TRUE(report.is_object()) << result.out;
    std::map<std::string, std::string> refused;
    for (const auto& failed : report["failedFiles"])
        refused[fs::relative(failed["path"].get<std::string>(), out).string()] = failed["reason"];
    for (const Case& c : cases) {
        if (c.comesBack) {
            ASSERT_TRUE(fs::exists(out / c.saved)) << c.what;
            EXPECT_TRUE(ReadFile(out / c.saved) == c.bytes) << c.what;
            EXPECT_FALSE(refused.count(c.saved)) << c.what;
        } else {
            EXPECT_FALSE(fs::exists(out / c.saved)) << c.what;
            EXPECT_NE(refused[c.saved].find("first cluster cannot be told"), std::string::npos) << c.what;
        }
    }
    EXPECT_EQ(refused.size(), 1u);
    EXPECT_EQ(report["files"], 4);
}

}  // namespace
}  // namespace velmora
