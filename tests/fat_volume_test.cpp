// FAT16 and FAT32 trees of volumes made by mkfs.fat and mtools, and of the
// same volumes damaged on purpose: zeroed boot sectors, Windows-style
// deletion, loops, and trees built from found directory clusters.
#include "fs/fat/fat_volume.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "disk/byte_view.h"
#include "fs/fat/fat_file_data.h"
#include "fs/fat/fat_layout.h"
#include "fs/fat/fat_names.h"
#include "fs/tree_paths.h"
#include "platform/oem_code_page.h"
#include "support/cli_runner.h"
#include "support/faulty_source.h"
#include "support/held_trees.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// A tree entry cut down to what the tests compare. The defaulted equality lets whole vectors be
// compared, so the order of entries counts as well as their content.
struct Listed {
    std::string path;
    NodeKind kind;
    uint32_t size;
    bool operator==(const Listed&) const = default;
};

// gtest prints entries through this when a comparison fails; the kind appears as its number.
std::ostream& operator<<(std::ostream& out, const Listed& l) {
    return out << l.path << " kind " << int(l.kind) << " size " << l.size;
}

// Walks depth first and lists a folder before its children. The node passed in is not listed
// itself, so "根目录" has no entry of its own in the expected lists.
void Collect(const FatNode& node, std::vector<Listed>& out) {
    for (const auto& child : node.children) {
        out.push_back({TreeNodePath(child), child.Kind(), child.size});
        Collect(child, out);
    }
}

// The size is asked first and the file is read in one go; fs::file_size throws when the file does
// not exist.
std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::vector<uint8_t> bytes(fs::file_size(path));
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void WriteFile(const fs::path& path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A whole-disk FAT volume made by the real tools, held in memory so that a
// test can damage it.
class ToolVolume {
public:
    // Makes and formats the image, or only records which tool is missing. GTEST_SKIP leaves just
    // the function it stands in, so the constructor stores the reason and each test checks it with
    // SKIP_WITHOUT_TOOLS before using the volume. After the early return there is no image.
    ToolVolume(bool fat32, int mebibytes, std::vector<std::string> mkfsOptions) : fat32_(fat32) {
        // mtools refuses volumes whose cluster count it finds unusual.
        ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
        if (auto missing = test::FirstMissingProgram({"mkfs.fat", "mmd", "mcopy", "mdel", "mdeltree"}); !missing.empty()) {
            skip_ = missing;
            return;
        }
        image_ = folder_.path() / "volume.img";
        // resize_file needs an existing file, so WriteEmpty creates it first. 64 MiB becomes 64 <<
        // 20 = 67108864 bytes, that is 131072 sectors of 512 bytes, which read as zeros until
        // mkfs.fat writes to them.
        fs::resize_file(WriteEmpty(), uint64_t(mebibytes) << 20);
        // -F fixes the FAT type, so it does not depend on the size of the volume. The caller's
        // options go between it and the image path.
        std::vector<std::string> mkfs{"mkfs.fat", "-F", fat32 ? "32" : "16"};
        mkfs.insert(mkfs.end(), mkfsOptions.begin(), mkfsOptions.end());
        mkfs.push_back(image_.string());
        Run(mkfs);
    }
    const std::string& skip() const { return skip_; }

    // An mtools command on the image, such as {"mcopy", SRC, "::dst"}.
    void Tool(std::vector<std::string> argv) {
        // The image option goes right behind the program name: {"mcopy", SRC, "::dst"} runs as
        // mcopy -i IMAGE SRC ::dst.
        argv.insert(argv.begin() + 1, {"-i", image_.string()});
        Run(argv);
    }
    // The content depends on the size alone, so a test can work out the expected bytes again with
    // Pattern(size) and need not keep them. The name only tells the source files apart in the
    // scratch folder.
    fs::path Source(const std::string& name, size_t size) {
        fs::path path = folder_.path() / name;
        WriteFile(path, Pattern(size));
        return path;
    }
    // The bytes of a source file of that size.
    static std::vector<uint8_t> Pattern(size_t size) {
        std::vector<uint8_t> bytes(size);
        // The size is added so that files of different lengths usually differ from their first
        // byte on: size 10 starts 10, 41, 72, while size 100 starts 100, 131, 162.
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + size);
        return bytes;
    }
    // Each call reads the image file anew, so damage done to the returned bytes does not reach the
    // image that the tools and the command line use.
    std::vector<uint8_t> Bytes() const { return ReadFile(image_); }
    const fs::path& Image() const { return image_; }
    const fs::path& Folder() const { return folder_.path(); }

    // Opens bytes as the volume's disk, whose unreadable sectors fail, and
    // builds its tree.
    bool Open(std::vector<uint8_t> bytes, PartitionEntry& partition, DiskEntry& disk,
              std::set<uint64_t> unreadable = {}) const {
        // The kind is set on every call, but the sector count only when it is still 0. A test can
        // therefore pass a partition that ends earlier than the image. The reader lives only
        // during this call; what was built stays in the caller's partition.
        partition.kind = fat32_ ? fs_kind::kFat32Lba : fs_kind::kFat16;
        if (partition.sectorCount == 0) partition.sectorCount = bytes.size() / 512;
        auto source = std::make_unique<test::FaultySource>(std::move(bytes), std::move(unreadable));
        VolumeReader reader(std::make_shared<const platform::DeviceHandle>(std::move(source)));
        ProgressContext progress;
        return OpenFatVolume(partition, disk, reader, fat32_, progress);
    }
    // Opens the bytes as a fresh partition and lists the root tree, then the orphan tree; expected
    // lists must keep that order. The disk is taken by value, so the caller's found sectors stay
    // as they were. EXPECT is used because gtest's fatal assertions cannot stand in a function
    // that returns a value.
    std::vector<Listed> Tree(std::vector<uint8_t> bytes, DiskEntry disk = {}, std::set<uint64_t> unreadable = {}) const {
        PartitionEntry partition;
        EXPECT_TRUE(Open(std::move(bytes), partition, disk, std::move(unreadable)));
        std::vector<Listed> listed;
        Collect(test::FatOf(partition).root, listed);
        Collect(test::FatOf(partition).orphan, listed);
        return listed;
    }

private:
    fs::path WriteEmpty() {
        std::ofstream(image_, std::ios::binary);
        return image_;
    }
    // A fatal failure here ends only Run. The calling test goes on, with the failure recorded
    // under the name of the tool that failed.
    void Run(const std::vector<std::string>& argv) {
        auto result = test::RunCommand(argv);
        ASSERT_EQ(result.exitStatus, 0) << argv[0] << ": " << result.err;
    }
    bool fat32_;
    std::string skip_;
    test::ScratchFolder folder_;
    fs::path image_;
};

// A macro and not a function, because GTEST_SKIP has to return from the test body or SetUp that
// uses it. Inside a loop over FAT types it ends the whole test.
#define SKIP_WITHOUT_TOOLS(volume) \
    if (!(volume).skip().empty()) GTEST_SKIP() << (volume).skip() << " is missing"

// Live and deleted files with long, Chinese and short names, nested folders,
// and a deleted folder with its files.
void Populate(ToolVolume& v) {
    v.Tool({"mmd", "::docs", "::docs/inner", "::长文件夹名", "::empty"});
    // 0 gives a file without clusters; 4095, 4096 and 4097 lie just below, on and just above a
    // boundary of eight 512-byte sectors, where a rounding error in the cluster count would show.
    for (size_t size : {0, 1, 4095, 4096, 4097}) {
        v.Tool({"mcopy", v.Source("s" + std::to_string(size), size).string(), "::docs/size" + std::to_string(size) + ".dat"});
    }
    v.Tool({"mcopy", v.Source("big", 3 << 20).string(), "::docs/inner/A long file name.bin"});
    v.Tool({"mcopy", v.Source("cn", 100).string(), "::长文件夹名/中文文件.txt"});
    v.Tool({"mcopy", v.Source("gone", 5000).string(), "::gone.bin"});
    // The last write. Both deletions follow it, since a later write could take the directory slots
    // and clusters they free.
    v.Tool({"mcopy", v.Source("x", 10).string(), "::docs/inner/x.txt"});
    v.Tool({"mdel", "::gone.bin"});
    v.Tool({"mdeltree", "::docs/inner"});
}

// In tree order: the folders of a level stand before its files. Deletion overwrites the first byte
// of the short name, so "inner", "x.txt" and "gone.bin" come back with "?" in front, while "A long
// file name.bin" keeps its first letter in its long-name entries.
const std::vector<Listed> kPopulated = {
    {"根目录/empty", NodeKind::kDirectory, 0},
    {"根目录/长文件夹名", NodeKind::kDirectory, 0},
    {"根目录/长文件夹名/中文文件.txt", NodeKind::kFile, 100},
    {"根目录/docs", NodeKind::kDirectory, 0},
    {"根目录/docs/?nner", NodeKind::kDeletedDirectory, 0},
    {"根目录/docs/?nner/A long file name.bin", NodeKind::kDeletedFile, 3 << 20},
    {"根目录/docs/?nner/?.txt", NodeKind::kDeletedFile, 10},
    {"根目录/docs/size0.dat", NodeKind::kFile, 0},
    {"根目录/docs/size1.dat", NodeKind::kFile, 1},
    {"根目录/docs/size4095.dat", NodeKind::kFile, 4095},
    {"根目录/docs/size4096.dat", NodeKind::kFile, 4096},
    {"根目录/docs/size4097.dat", NodeKind::kFile, 4097},
    {"根目录/?one.bin", NodeKind::kDeletedFile, 5000},
};

// A FAT32 volume of 64 MiB that the real tools made and filled (Populate),
// opened from its bytes.
class PopulatedFat32Test : public ::testing::Test {
protected:
    // The image is copied only after Populate, so that it holds the deletions too. A skip or a
    // failed assertion here keeps the test body from running.
    void SetUp() override {
        SKIP_WITHOUT_TOOLS(v);
        Populate(v);
        image = v.Bytes();
        ASSERT_TRUE(v.Open(image, p, disk));
    }

    ToolVolume v{true, 64, {}};
    std::vector<uint8_t> image;  // the volume as opened
    // Geometry and tree of the undamaged volume. Tests hold FatNode pointers into it, so they open
    // changed bytes into another PartitionEntry.
    PartitionEntry p;
    // Holds no found directory sectors until a test fills them in.
    DiskEntry disk;
};

// Both FAT types must give the very same list, order included, since the layout of the volume
// should not show in the tree.
TEST(FatVolumeTest, ListsLiveAndDeletedFilesOfToolMadeVolumes) {
    for (bool fat32 : {false, true}) {
        SCOPED_TRACE(fat32 ? "FAT32" : "FAT16");
        ToolVolume v(fat32, 64, {});
        SKIP_WITHOUT_TOOLS(v);
        Populate(v);
        // The empty size-0 file has no cluster: a short name alone does not list it.
        EXPECT_EQ(v.Tree(v.Bytes()), kPopulated);
    }
}

TEST(FatVolumeTest, ZeroedBootSectorIsRebuiltFromTheFatAndDirectoryClusters) {
    for (bool fat32 : {false, true}) {
        SCOPED_TRACE(fat32 ? "FAT32" : "FAT16");
        // FAT16 keeps the cluster size a new partition holds (8): make it so.
        // FAT32 finds its own; 512-byte clusters give it enough of them.
        ToolVolume v(fat32, 64, {"-s", fat32 ? "1" : "8"});
        SKIP_WITHOUT_TOOLS(v);
        Populate(v);
        auto bytes = v.Bytes();
        // The geometry read from the good boot sector is the reference for the rebuilt one.
        PartitionEntry intact;
        DiskEntry disk;
        ASSERT_TRUE(v.Open(bytes, intact, disk));
        // Only the first sector is lost. The FAT copies and directory clusters stay readable, and
        // on FAT32 so does the copy of the boot sector that mkfs.fat puts in sector 6.
        std::fill(bytes.begin(), bytes.begin() + 512, 0);
        // A fresh entry, so that no geometry of the intact volume can carry over into the result.
        PartitionEntry rebuilt;
        ASSERT_TRUE(v.Open(bytes, rebuilt, disk));
        // The four values are checked before the tree, because together they place the FAT and the
        // clusters; with a wrong cluster base every first cluster would point at other data.
        EXPECT_EQ(rebuilt.fatSectors, intact.fatSectors);
        EXPECT_EQ(rebuilt.sectorsPerCluster, intact.sectorsPerCluster);
        EXPECT_EQ(rebuilt.clusterBase, intact.clusterBase);
        EXPECT_EQ(rebuilt.fatLayout.reservedSectors, intact.fatLayout.reservedSectors);
        EXPECT_EQ(v.Tree(bytes), kPopulated);
    }
}

// Windows clears the high word of the first cluster when it deletes a FAT32
// entry: the folder is found again by trying each high word, a photo by its
// signature, and both come back.
TEST(FatVolumeTest, WindowsStyleDeletionsAreFoundByTheirHighClusterWord) {
    // 512-byte clusters and a large file first put the folder above cluster 65535.
    ToolVolume v(true, 80, {"-s", "1"});
    SKIP_WITHOUT_TOOLS(v);
    // 40 MiB in 512-byte clusters takes 81920 clusters. Whatever is written next therefore starts
    // above 65535 and has a nonzero high word.
    v.Tool({"mcopy", v.Source("filler", 40 << 20).string(), "::filler.bin"});
    v.Tool({"mmd", "::high"});
    v.Tool({"mcopy", v.Source("inside", 700).string(), "::high/inside.txt"});
    auto photo = ToolVolume::Pattern(30000);
    // The pattern alone has no file signature. These eleven bytes make the start of the photo a
    // JPEG header, by which the right high word can be recognised.
    const uint8_t jfif[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
    std::copy(std::begin(jfif), std::end(jfif), photo.begin());
    WriteFile(v.Folder() / "photo", photo);
    v.Tool({"mcopy", (v.Folder() / "photo").string(), "::high/photo.jpg"});
    v.Tool({"mdeltree", "::high"});
    auto bytes = v.Bytes();
    // The short names as they stand on disk after mdeltree: 0xE5 in place of the first letter,
    // then padding with spaces to 8 + 3 characters. The entry of inside.txt is not touched and
    // keeps its high word.
    for (std::vector<uint8_t> name : {std::vector<uint8_t>{0xE5, 'I', 'G', 'H', ' ', ' ', ' ', ' ', ' ', ' ', ' '},
                                      std::vector<uint8_t>{0xE5, 'H', 'O', 'T', 'O', ' ', ' ', ' ', 'J', 'P', 'G'}}) {
        auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
        ASSERT_NE(at, bytes.end());
        size_t entry = static_cast<size_t>(at - bytes.begin());
        // Offset 20 holds the high word of the first cluster and offset 26 the low one. Cluster
        // 81925 is 0x14005, so the high word is 1; once that is cleared the entry reads 0x4005 =
        // 16389, a cluster of the filler file.
        ASSERT_GE(ByteView(bytes).U16(entry + 20), 1) << "the entry must name a cluster above 65535";
        bytes[entry + 20] = bytes[entry + 21] = 0;
    }
    auto tree = v.Tree(bytes);
    // The two files can be listed only if the folder was found at its real cluster, because their
    // entries are stored there.
    std::vector<Listed> expected = {{"根目录/?igh", NodeKind::kDeletedDirectory, 0},
                                    {"根目录/?igh/?nside.txt", NodeKind::kDeletedFile, 700},
                                    {"根目录/?igh/?hoto.jpg", NodeKind::kDeletedFile, 30000},
                                    {"根目录/filler.bin", NodeKind::kFile, 40 << 20}};
    EXPECT_EQ(tree, expected);

    fs::path image = v.Folder() / "windows.img";
    WriteFile(image, bytes);
    fs::path out = v.Folder() / "out";
    // Without live files the 40 MiB filler is not written out.
    auto result = test::RunVelmoraCli({"recover", "--image", image.string(), "--part", "Partition0", "--no-normal",
                                       "--out", out.string()});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // The "?" of a deleted name in the tree is written as "$" on disk. Comparing inside
    // EXPECT_TRUE keeps a failure from printing 30000 bytes.
    EXPECT_TRUE(ReadFile(out / "根目录" / "$igh" / "$hoto.jpg") == photo);
}

TEST_F(PopulatedFat32Test, LoopsInChainsAndFoldersEnd) {
    const FatNode* docs = FindTreeNode(test::FatOf(p).Tops(), "根目录/docs");
    ASSERT_TRUE(docs);
    const uint32_t docsCluster = docs->firstCluster;
    // Byte positions in the raw image, since the cases below edit the FAT and the folder's cluster
    // directly.
    uint64_t fatStart = uint64_t{p.fatLayout.reservedSectors} * 512;
    uint64_t docsAt = *ClusterSector(p, docsCluster) * 512;

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // Each case edits a copy of the image: one closes a loop in the FAT chain, the other in the
    // folder tree.
    const Case cases[] = {
        {"folder chain points at itself", [&](std::vector<uint8_t>& b) {
             // FAT32 entries are 4 bytes wide, so the entry of cluster N lies 4 * N bytes into the
             // FAT. Writing the cluster's own number there makes it its own successor.
             uint32_t self = docsCluster;
             std::memcpy(b.data() + fatStart + 4 * docsCluster, &self, 4);
         }},
        {"folder entry names its ancestor", [&](std::vector<uint8_t>& b) {
             // The empty slot after DOCS' entries becomes a folder "LOOP" back to the root.
             ByteView cluster(std::span<const uint8_t>(b).subspan(docsAt, 4096));
             // Starts behind "." and ".." and goes on by 32-byte entries until a first byte of 0,
             // which marks the end of a folder.
             size_t slot = 64;
             while (cluster.U8(slot) != 0) slot += 32;
             // Eleven name characters and the attribute 0x10 for a folder, 12 bytes in all.
             std::memcpy(b.data() + docsAt + slot, "LOOP       \x10", 12);
             // Only the low word at offset 26 is written. The high word stays 0 from the empty
             // slot, so the root cluster number has to fit 16 bits.
             uint16_t root = static_cast<uint16_t>(p.fatLayout.rootCluster);
             std::memcpy(b.data() + docsAt + slot + 26, &root, 2);
         }},
    };
    for (const auto& c : cases) {
        auto bytes = image;
        c.damage(bytes);
        auto tree = v.Tree(bytes);
        // That Tree returns at all shows the walk ends. The intact list has 13 entries, so 12 to
        // 14 pass: one entry may appear or vanish because of the damage, but a subtree listed over
        // and over may not.
        EXPECT_GE(tree.size(), kPopulated.size() - 1) << c.what;
        EXPECT_LE(tree.size(), kPopulated.size() + 1) << c.what;
    }
}

// A directory cluster, "." naming itself and ".." the root, holding one file.
std::vector<uint8_t> PlantedFolder(uint32_t cluster, uint32_t fileCluster, size_t clusterBytes) {
    // The zero bytes behind the third entry also serve as the end mark of the folder.
    std::vector<uint8_t> bytes(clusterBytes, 0);
    // Writes one 32-byte directory entry. The first cluster is split in two: for 0x00012345,
    // offsets 20 and 21 get 01 00 and offsets 26 and 27 get 45 23.
    auto entry = [&](size_t at, const char* name11, uint8_t attribute, uint32_t first, uint32_t size) {
        std::memcpy(bytes.data() + at, name11, 11);
        bytes[at + 11] = attribute;
        bytes[at + 20] = static_cast<uint8_t>(first >> 16);
        bytes[at + 21] = static_cast<uint8_t>(first >> 24);
        bytes[at + 26] = static_cast<uint8_t>(first);
        bytes[at + 27] = static_cast<uint8_t>(first >> 8);
        std::memcpy(bytes.data() + at + 28, &size, 4);
    };
    // "." carries the folder's own cluster number, so a cluster found by a scan tells where it
    // belongs. In ".." the number 0 stands for the root.
    entry(0, ".          ", 0x10, cluster, 0);
    entry(32, "..         ", 0x10, 0, 0);
    entry(64, "PLANTED TXT", 0x20, fileCluster, 10);
    return bytes;
}

// The tree from the root stays whole when a scan found directory clusters in
// the volume; those it did not reach come beside it under "零散目录".
TEST_F(PopulatedFat32Test, FoundClustersTheTreeDidNotReachAreAddedBesideTheLiveTree) {
    const FatNode* docs = FindTreeNode(test::FatOf(p).Tops(), "根目录/docs");
    const FatNode* deletedFolder = FindTreeNode(test::FatOf(p).Tops(), "根目录/docs/?nner");
    ASSERT_TRUE(docs && deletedFolder);
    // A folder in free space near the volume's end that no entry names.
    const auto planted = static_cast<uint32_t>((image.size() / 512 - p.clusterBase) / p.sectorsPerCluster - 10);
    auto folder = PlantedFolder(planted, planted + 1, FatClusterBytes(p));
    std::copy(folder.begin(), folder.end(), image.begin() + static_cast<ptrdiff_t>(*FatClusterPosition(p, planted)));
    // Three of these the tree already reaches, as root, live folder and deleted folder; only the
    // planted one may be added. A deleted folder thus counts as reached.
    disk.FoundDirectorySectors = {*ClusterSector(p, p.fatLayout.rootCluster), *ClusterSector(p, docs->firstCluster),
                                  *ClusterSector(p, deletedFolder->firstCluster), *ClusterSector(p, planted)};

    // A separate entry, because docs and deletedFolder point into the tree held by p.
    PartitionEntry opened;
    ASSERT_TRUE(v.Open(image, opened, disk));
    std::vector<Listed> tree;
    Collect(test::FatOf(opened).root, tree);
    Collect(test::FatOf(opened).orphan, tree);
    auto expected = kPopulated;
    std::string name = "零散目录/" + std::to_string(planted);
    // The folder's name stands in no parent entry, so its cluster number serves as its name. The
    // file keeps its own name, which is stored in the planted cluster.
    expected.push_back({name, NodeKind::kDirectory, 0});
    expected.push_back({name + "/PLANTED.TXT", NodeKind::kFile, 10});
    EXPECT_EQ(tree, expected);
    // A filled FAT table shows that the tree was built through the FAT and not from the found
    // clusters alone.
    EXPECT_FALSE(test::FatOf(opened).fatTable.empty());
    // The FAT says nothing of a found folder's files: they are read as they lie.
    const FatNode* found = FindTreeNode(test::FatOf(opened).Tops(), name + "/PLANTED.TXT");
    const FatNode* live = FindTreeNode(test::FatOf(opened).Tops(), "根目录/docs/size4097.dat");
    ASSERT_TRUE(found && live);
    EXPECT_FALSE(FollowsFatChain(opened, *found));
    EXPECT_TRUE(FollowsFatChain(opened, *live));
}

// Hands out the image's bytes, and asks progress to stop once a read reaches
// stopAt: a user pressing stop while the sweep reads there.
class StopWhereRead final : public platform::ByteSource {
public:
    // Keeps a reference to progress, which must outlive the source.
    StopWhereRead(std::vector<uint8_t> bytes, uint64_t stopAt, ProgressContext& progress)
        : bytes_(std::move(bytes)), stopAt_(stopAt), progress_(progress) {}
    platform::SourceRead ReadAt(uint64_t offset, std::span<uint8_t> buffer) const override {
        // The stop is only requested and the bytes are still delivered, so the sweep has to notice
        // it through progress and not through a failed read. What counts is the offset at which a
        // read starts.
        if (offset >= stopAt_) progress_.RequestStop();
        if (offset >= bytes_.size()) return {0, 0};
        // A read over the end is cut short: in an image of 1000 bytes, 512 bytes asked for at
        // offset 900 give 100.
        size_t done = static_cast<size_t>(std::min<uint64_t>(buffer.size(), bytes_.size() - offset));
        std::memcpy(buffer.data(), bytes_.data() + offset, done);
        return {done, 0};
    }
    std::optional<uint64_t> Size() const override { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
    uint64_t stopAt_;
    ProgressContext& progress_;
};

// Remembers only the last range and the position in it. SetRange starts again at 0, so after a
// build the values are those of the range set last, which the test expects to be the sweep's.
struct PositionSink final : ProgressSink {
    uint64_t maximum = 0, position = 0;
    void SetRange(uint64_t to, uint64_t) override { maximum = to, position = 0; }
    void Step() override { position = std::min(position + 1, maximum); }
    void SetPosition(uint64_t at) override { position = std::min(at, maximum); }
    void Close() override {}
};

// Every free cluster is swept, with no scan's help, in a range of its own
// that the sweep fills; a stop while it reads the middle of the volume ends
// it there, and what it found before stays listed.
TEST_F(PopulatedFat32Test, SweepOfFreeClustersFillsItsRangeAndAStopKeepsWhatItFound) {
    const uint64_t limit = FatVolumeClusterLimit(p);
    // One folder lies before and one behind the middle, where the second run stops. With a limit
    // of 130000 they would be at 32500 and 129990, and the stop at 65000.
    const auto early = static_cast<uint32_t>(limit / 4), late = static_cast<uint32_t>(limit - 10);
    for (uint32_t cluster : {early, late}) {
        auto folder = PlantedFolder(cluster, cluster + 1, FatClusterBytes(p));
        std::copy(folder.begin(), folder.end(),
                  image.begin() + static_cast<ptrdiff_t>(*FatClusterPosition(p, cluster)));
    }
    auto build = [&](uint64_t stopAt, PositionSink& sink) {
        PartitionEntry partition;
        partition.kind = fs_kind::kFat32Lba;
        partition.sectorCount = image.size() / 512;
        // Declared before the reader, so it is destroyed after it; the source inside the reader
        // refers to it.
        ProgressContext progress(&sink);
        VolumeReader reader(std::make_shared<const platform::DeviceHandle>(
            std::make_unique<StopWhereRead>(image, stopAt, progress)));
        // No found sectors are passed on, so the planted folders can come only from the sweep.
        DiskEntry none;
        // Opening succeeds even when the run was stopped.
        EXPECT_TRUE(OpenFatVolume(partition, none, reader, true, progress));
        std::vector<Listed> tree;
        Collect(test::FatOf(partition).root, tree);
        Collect(test::FatOf(partition).orphan, tree);
        return tree;
    };
    auto expected = kPopulated;
    for (uint32_t cluster : {early, late}) {
        std::string name = "零散目录/" + std::to_string(cluster);
        expected.push_back({name, NodeKind::kDirectory, 0});
        expected.push_back({name + "/PLANTED.TXT", NodeKind::kFile, 10});
    }
    PositionSink whole;
    // No read starts at UINT64_MAX, so this run is never stopped.
    EXPECT_EQ(build(UINT64_MAX, whole), expected);
    EXPECT_EQ(whole.maximum, limit);
    // The cluster numbers below kFirstDataCluster name no data, so the position may end short of
    // the limit by that many.
    EXPECT_GE(whole.position, limit - kFirstDataCluster);

    PositionSink stopped;
    // Drops the late folder and its file, the last two entries. The early one was swept before the
    // stop and has to remain.
    expected.resize(expected.size() - 2);
    EXPECT_EQ(build(*FatClusterPosition(p, limit / 2), stopped), expected);
    EXPECT_EQ(stopped.maximum, limit);
    // The upper bound leaves some room behind the middle, as the stop need not take effect at the
    // exact cluster, but still tells a stopped sweep from a full one.
    EXPECT_LT(stopped.position, limit * 3 / 4);
}

// Without a FAT or a root folder to start from, the found directory clusters
// alone make the tree.
TEST_F(PopulatedFat32Test, OrphanModeBuildsFoldersFromFoundDirectoryClustersWhenRootOrFatCannotBeRead) {
    const FatNode* docs = FindTreeNode(test::FatOf(p).Tops(), "根目录/docs");
    ASSERT_TRUE(docs);
    uint64_t docsSector = *ClusterSector(p, docs->firstCluster);
    // A found cluster that is no folder of "." entries goes below "零散目录".
    uint64_t dataSector = *ClusterSector(p, docs->firstCluster + 40);
    disk.FoundDirectorySectors = {docsSector, docsSector + 1, dataSector};
    const uint64_t rootSector = *ClusterSector(p, p.fatLayout.rootCluster);
    const uint64_t fatAt = uint64_t{p.fatLayout.reservedSectors} * 512;

    // With zeroed at 0 a case changes no bytes and only makes sectors unreadable.
    struct Case {
        const char* what;
        uint64_t zeroedFrom = 0, zeroed = 0;  // bytes
        std::set<uint64_t> unreadable;
    };
    // 512 bytes hold the first 128 FAT32 entries. The second case names the first and the last
    // sector of the root's cluster, which are the same one if a cluster is a single sector.
    const Case cases[] = {
        {"the FAT's first sector zeroed", fatAt, 512, {}},
        {"the root folder unreadable", 0, 0, {rootSector, rootSector + p.sectorsPerCluster - 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = image;
        std::fill_n(bytes.begin() + static_cast<ptrdiff_t>(c.zeroedFrom), c.zeroed, uint8_t{0});
        auto tree = v.Tree(bytes, disk, c.unreadable);
        std::string docsName = std::to_string(docs->firstCluster);
        ASSERT_FALSE(tree.empty());
        // The name "docs" was stored in the root folder, which is not used here, so the folder
        // goes by its cluster number.
        EXPECT_EQ(tree.front(), (Listed{"根目录/" + docsName, NodeKind::kDirectory, 0}));
        EXPECT_NE(std::find(tree.begin(), tree.end(), Listed{"根目录/" + docsName + "/size4097.dat", NodeKind::kFile, 4097}),
                  tree.end());
        // The deleted sub-folder keeps its name and its files, since its entry lies in the docs
        // cluster itself.
        EXPECT_NE(std::find(tree.begin(), tree.end(),
                            Listed{"根目录/" + docsName + "/?nner/A long file name.bin", NodeKind::kDeletedFile, 3 << 20}),
                  tree.end());
        // rfind with position 0 tests for a prefix. Only the start is compared, because entries
        // read out of file data may follow below the folder.
        EXPECT_EQ(tree.back().path.rfind("零散目录/" + std::to_string(docs->firstCluster + 40), 0), 0u) << tree.back();
    }
}

TEST(FatVolumeTest, RebuiltPartitionListsTheDirectoryClustersInItsRange) {
    ToolVolume v(false, 64, {"-s", "8"});
    SKIP_WITHOUT_TOOLS(v);
    Populate(v);
    PartitionEntry p;
    DiskEntry disk;
    auto bytes = v.Bytes();
    ASSERT_TRUE(v.Open(bytes, p, disk));
    const FatNode* folder = FindTreeNode(test::FatOf(p).Tops(), "根目录/长文件夹名");
    ASSERT_TRUE(folder);
    const uint32_t cluster = folder->firstCluster;
    uint64_t sector = *ClusterSector(p, cluster);

    // A partition rebuilt from traces that ends before the folder: the found
    // cluster is not inside it, but inside its cluster range.
    PartitionEntry rebuilt;
    rebuilt.origin = 1;
    // The partition covers sectors 0 to sector - 1 and so ends right before the folder. Being
    // nonzero, the count is kept by Open.
    rebuilt.sectorCount = sector;
    disk.FoundDirectorySectors = {sector};
    EXPECT_EQ(ChooseFatBuildMode(disk, rebuilt, false), FatBuildMode::kRebuilt);
    ASSERT_TRUE(v.Open(bytes, rebuilt, disk));
    std::vector<Listed> listed;
    Collect(test::FatOf(rebuilt).root, listed);
    std::string name = "根目录/" + std::to_string(cluster);
    // Only the found folder and its file are listed; nothing comes from the volume's real root,
    // though its bytes are still there.
    EXPECT_EQ(listed, (std::vector<Listed>{{name, NodeKind::kDirectory, 0},
                                           {name + "/中文文件.txt", NodeKind::kFile, 100}}));
    EXPECT_TRUE(test::FatOf(rebuilt).fatTable.empty());  // built without the FAT

    // With origin 0 the same found sector, one past the end, no longer counts, and the normal
    // build is chosen.
    rebuilt.origin = 0;
    EXPECT_EQ(ChooseFatBuildMode(disk, rebuilt, false), FatBuildMode::kNormal);
    // The first and the last sector inside the partition, the two ends of the range that does
    // count.
    disk.FoundDirectorySectors = {0, sector - 1};
    EXPECT_EQ(ChooseFatBuildMode(disk, rebuilt, false), FatBuildMode::kOrphan);
    EXPECT_EQ(ChooseFatBuildMode(disk, rebuilt, true), FatBuildMode::kNormal) << "its own root comes first";
}

std::string Checksum(const fs::path& file) {
    auto result = test::RunCommand({"sha256sum", file.string()});
    // sha256sum prints 64 hexadecimal digits and then the file name; only the digits are kept.
    return result.out.substr(0, 64);
}

TEST(FatRecoverCliTest, RecoversLiveFilesThroughTheFatAndDeletedOnesContiguously) {
    for (bool fat32 : {false, true}) {
        SCOPED_TRACE(fat32 ? "FAT32" : "FAT16");
        ToolVolume v(fat32, 64, {});
        SKIP_WITHOUT_TOOLS(v);
        // A live file whose clusters are not contiguous: it grows behind
        // another file. Written before the deletions, which later writes
        // would overwrite.
        v.Tool({"mcopy", v.Source("first", 9000).string(), "::split.bin"});
        v.Tool({"mcopy", v.Source("between", 3000).string(), "::between.bin"});
        // The new content is 9000 + 7000 = 16000 bytes, and its first 9000 equal the old file.
        auto grown = ToolVolume::Pattern(9000);
        auto tail = ToolVolume::Pattern(7000);
        grown.insert(grown.end(), tail.begin(), tail.end());
        WriteFile(v.Folder() / "grown", grown);
        v.Tool({"mcopy", "-o", (v.Folder() / "grown").string(), "::split.bin"});
        Populate(v);
        // Checksum and modification time are taken before the run and compared after it: recovery
        // must leave the image as it was.
        auto before = Checksum(v.Image());
        auto modified = fs::last_write_time(v.Image());

        fs::path out = v.Folder() / "out";
        auto result = test::RunVelmoraCli({"--json", "recover", "--image", v.Image().string(), "--part", "Partition0",
                                           "--out", out.string()});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        auto counts = test::ParseCliJson(result.out);
        EXPECT_EQ(counts["failed"], 0);

        std::map<std::string, std::vector<uint8_t>> expected = {
            {"根目录/docs/size0.dat", {}},
            {"根目录/docs/size1.dat", ToolVolume::Pattern(1)},
            {"根目录/docs/size4095.dat", ToolVolume::Pattern(4095)},
            {"根目录/docs/size4096.dat", ToolVolume::Pattern(4096)},
            {"根目录/docs/size4097.dat", ToolVolume::Pattern(4097)},
            {"根目录/docs/$nner/A long file name.bin", ToolVolume::Pattern(3 << 20)},
            {"根目录/docs/$nner/$.txt", ToolVolume::Pattern(10)},
            {"根目录/长文件夹名/中文文件.txt", ToolVolume::Pattern(100)},
            {"根目录/$one.bin", ToolVolume::Pattern(5000)},
            {"根目录/between.bin", ToolVolume::Pattern(3000)},
            {"根目录/split.bin", grown},
        };
        size_t files = 0;
        std::string written;
        for (const auto& entry : fs::recursive_directory_iterator(out)) {
            if (!entry.is_regular_file()) continue;
            ++files;
            written += fs::relative(entry.path(), out).string() + "\n";
            std::string path = fs::relative(entry.path(), out).string();
            // Has to come before the next check, where operator[] adds an empty entry for an
            // unknown path.
            EXPECT_TRUE(expected.count(path)) << path;
            EXPECT_TRUE(ReadFile(entry.path()) == expected[path]) << path;
        }
        // The loop sees only files that were written; the count also catches expected ones that
        // are absent. The list of written paths shows which.
        EXPECT_EQ(files, expected.size()) << written;
        EXPECT_EQ(counts["files"], expected.size());
        EXPECT_EQ(Checksum(v.Image()), before);
        EXPECT_EQ(fs::last_write_time(v.Image()), modified);
    }
}

TEST(FatRecoverCliTest, ItemsFlagsAndFilterChooseWhatIsSaved) {
    ToolVolume v(true, 64, {});
    SKIP_WITHOUT_TOOLS(v);
    Populate(v);
    struct Case {
        std::vector<std::string> options;
        std::set<std::string> files;
    };
    // Without --item, paths start at "根目录"; a chosen item is saved under its own name without its
    // parents. Items use the "?" of the tree, while saved files have "$". Filters match the name
    // without regard to case, and "?" also stands for one Chinese character.
    const Case cases[] = {
        {{"--no-normal"}, {"根目录/docs/$nner/A long file name.bin", "根目录/docs/$nner/$.txt", "根目录/$one.bin"}},
        {{"--no-deleted", "--item", "根目录/长文件夹名"}, {"长文件夹名/中文文件.txt"}},
        {{"--item", "根目录/docs/size1.dat", "--item", "根目录/?one.bin"}, {"size1.dat", "$one.bin"}},
        {{"--filter", "*.txt"}, {"根目录/docs/$nner/$.txt", "根目录/长文件夹名/中文文件.txt"}},
        {{"--filter", "*.TXT"}, {"根目录/docs/$nner/$.txt", "根目录/长文件夹名/中文文件.txt"}},
        {{"--filter", "SIZE1.DAT"}, {"根目录/docs/size1.dat"}},
        {{"--filter", "Size409?.Dat"}, {"根目录/docs/size4095.dat", "根目录/docs/size4096.dat", "根目录/docs/size4097.dat"}},
        {{"--filter", "中文?件.TXT"}, {"根目录/长文件夹名/中文文件.txt"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets a folder of its own, out0 to out7, so files saved by one cannot count for
        // the next.
        fs::path out = v.Folder() / ("out" + std::to_string(n++));
        std::vector<std::string> args = {"recover", "--image", v.Image().string(), "--part", "Partition0",
                                         "--out", out.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        auto result = test::RunVelmoraCli(args);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(out)) {
            if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), out).string());
        }
        EXPECT_EQ(files, c.files) << c.options.front() << " " << c.options.back();
    }
    auto missing = test::RunVelmoraCli({"recover", "--image", v.Image().string(), "--part", "Partition0", "--out",
                                        (v.Folder() / "none").string(), "--item", "根目录/nothing"});
    // An item that does not exist makes the run fail and is named in the error text, not passed
    // over in silence.
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_NE(missing.err.find("no item 根目录/nothing"), std::string::npos);
}

TEST(FatRecoverCliTest, FormattedVolumeShowsItsOldFoldersAfterTheFormatScan) {
    ToolVolume v(true, 64, {"-s", "1"});
    SKIP_WITHOUT_TOOLS(v);
    // The order fixes the cluster numbers checked below: with one cluster per folder and the root
    // in 2, OldPhotos gets 3, 2019 gets 4 and Letters gets 5.
    v.Tool({"mmd", "::OldPhotos", "::OldPhotos/2019", "::Letters"});
    v.Tool({"mcopy", v.Source("letter", 700).string(), "::Letters/Letter to Anna.txt"});
    v.Tool({"mcopy", v.Source("beach", 20000).string(), "::OldPhotos/2019/beach.dat"});
    // The same cluster size as before keeps every old cluster at its place and number. Formatting
    // writes a new FAT and root but leaves the data of the other clusters.
    ASSERT_EQ(test::RunCommand({"mkfs.fat", "-F", "32", "-s", "1", v.Image().string()}).exitStatus, 0);

    // The old folders lie in clusters the new FAT marks free: the tree lists
    // them beside the new, empty root, found by the sweep of free clusters
    // or from the directory sectors the format scan recorded.
    for (std::string command : {"ls", "format-scan"}) {
        std::vector<std::string> args = {"--json", command, "--image", v.Image().string(), "--part", "Partition0"};
        // Only ls is given --recursive; format-scan is expected to list the same paths without it.
        if (command == "ls") args.push_back("--recursive");
        auto listed = test::RunVelmoraCli(args);
        ASSERT_EQ(listed.exitStatus, 0) << listed.err;
        std::multiset<std::string> paths;  // each once: the sweep skips what the scan's folders hold
        auto document = test::ParseCliJson(listed.out);
        for (const auto& entry : document["entries"]) paths.insert(entry["path"].get<std::string>());
        // OldPhotos and Letters lost their names with the old root and appear as 3 and 5. 2019
        // keeps its name, which is stored in the cluster of OldPhotos.
        EXPECT_EQ(paths, (std::multiset<std::string>{"根目录", "零散目录", "零散目录/3", "零散目录/3/2019",
                                                 "零散目录/3/2019/beach.dat", "零散目录/5",
                                                 "零散目录/5/Letter to Anna.txt"}))
            << command;
    }

    fs::path out = v.Folder() / "out";
    auto saved = test::RunVelmoraCli({"recover", "--image", v.Image().string(), "--part", "Partition0", "--format-scan",
                                      "--out", out.string()});
    ASSERT_EQ(saved.exitStatus, 0) << saved.err;
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        // Keyed by file name alone, as the numbered folders were already checked above and the two
        // names differ.
        if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadFile(entry.path());
    }
    EXPECT_TRUE(files["Letter to Anna.txt"] == ToolVolume::Pattern(700));
    EXPECT_TRUE(files["beach.dat"] == ToolVolume::Pattern(20000));

    // The folders it found are kept in a scan result file, and come back from it.
    const std::string scan = (v.Folder() / "scan").string();
    auto kept = test::RunVelmoraCli({"format-scan", "--image", v.Image().string(), "--part", "Partition0",
                                     "--save-scan", scan});
    ASSERT_EQ(kept.exitStatus, 0) << kept.err;
    // A new run that does no scan itself, so the found sectors it reports have to come from the
    // file.
    auto loaded = test::RunVelmoraCli({"--json", "disks", "--image", v.Image().string(), "--load-scan", scan});
    ASSERT_EQ(loaded.exitStatus, 0) << loaded.err;
    EXPECT_GT(test::ParseCliJson(loaded.out)["disks"].back()["foundDirectorySectors"].get<int>(), 0);
}

// Names as they are built from single directory entries.
TEST(FatNamesTest, ShortAndLongNames) {
    platform::SetOemCodePage(platform::CodePage::k936);
    // Fills in the eleven name bytes only; the attribute and all other fields stay 0.
    auto entry = [](const std::string& name11) {
        std::array<uint8_t, 32> e{};
        std::copy(name11.begin(), name11.end(), e.begin());
        return e;
    };
    // Padding is cut from the base name but kept in the extension. An empty extension, as in the
    // next case, gets no dot.
    EXPECT_EQ(ShortFileName(entry("README  C  ")), "README.C  ");
    EXPECT_EQ(ShortFileName(entry("NOEXT      ")), "NOEXT");
    // 0xE5 as first byte marks a deleted entry and shows as "?", even when nothing but spaces
    // follows.
    EXPECT_EQ(ShortFolderName(entry("\xE5          ")), "?");
    EXPECT_EQ(ShortFolderName(entry("MY DIR     ")), "MY DIR");
    EXPECT_EQ(ShortFileName(entry("\xE5OTE    TXT")), "?OTE.TXT");
    // A GBK short name.
    EXPECT_EQ(ShortFileName(entry("\xD6\xD0\xCE\xC4    TXT")), "中文.TXT");

    // One long-name entry "ab" and an unpaired surrogate.
    std::array<uint8_t, 32> lfn{};
    // Long-name entries fill the units behind the terminator with 0xFFFF, so everything not set
    // below looks like such padding.
    lfn.fill(0xFF);
    // 0x40 marks the last part of a long name and 1 is its sequence number, so this entry holds
    // the whole name. The attribute 0x0F at offset 11 makes it a long-name entry.
    lfn[0] = 0x41;
    lfn[11] = 0x0F;
    lfn[12] = lfn[13] = 0;
    const uint8_t units[] = {'a', 0, 'b', 0, 0, 0};
    // The name starts at offset 1 in UTF-16 with the low byte first: a, b and the terminator take
    // offsets 1 to 6.
    std::copy(std::begin(units), std::end(units), lfn.begin() + 1);
    lfn[26] = lfn[27] = 0;
    EXPECT_EQ(LongName(lfn), "ab");
    // Offsets 3 and 4 hold the second unit, so "b" is replaced and the name becomes "a" followed
    // by half a surrogate pair, which has to come out as "?".
    lfn[3] = 0x00;
    lfn[4] = 0xD8;  // U+D800 alone
    EXPECT_NE(LongName(lfn).find('?'), std::string::npos);
}

}  // namespace
}  // namespace velmora
