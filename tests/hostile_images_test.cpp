// Hostile disk images through the whole pipeline a user runs: the partition
// tables, each partition's tree, its listing and the save of every file.
// Whatever the image claims, the run ends, reads a bounded multiple of the
// image, writes only below the target and no more than the image can back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>

#include "disk/partition_tables.h"
#include "disk/volume_reader.h"
#include "fs/fat/fat_layout.h"
#include "fs/fat/fat_volume.h"
#include "fs/ntfs/ntfs_tree_build.h"
#include "fs/tree_paths.h"
#include "fs/tree_walk.h"
#include "save/save_jobs.h"
#include "support/cli_runner.h"
#include "support/counting_source.h"
#include "support/disk_builder.h"
#include "support/held_trees.h"
#include "support/ldm_builder.h"
#include "support/ntfs_image.h"
#include "support/save_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::DiskImage;
using test::kSector;

// The pipeline reads the tables, every FAT once, every folder and MFT record
// about twice (the tree build, then the save reads each file's record again)
// and every file's data once; a chain or a run list is followed for at most
// the clusters its volume has. The images here reach 2.5 times their size
// (an MFT probed beyond its run); four leaves room for that, while a loop
// that re-read folders, chains or records would pass it within a few rounds.
// Counted are the bytes asked for, past the end included, so reads that find
// nothing count too.
constexpr uint64_t kReadMultiple = 4;
// What may land on the target's disk: each file's data comes from the image,
// and a claim beyond it becomes a hole. Twice the image covers the blocks
// the target's file system adds for its files.
constexpr uint64_t kOutputMultiple = 2;

struct Outcome {
    size_t partitions = 0;
    size_t opened = 0;  // partitions whose tree was built
    SaveCounts saved;
    uint64_t readBytes = 0;
    uint64_t readCalls = 0;
    uint64_t requested = 0;
};

// Visits every node as a listing does. Paths are built through the parent
// pointers, so each must name the node holding it: a cycle among them would
// never end.
template <class Tree>
void ListTops(const Tree& tree) {
    size_t strays = 0;
    for (auto top : tree.Tops()) {
        WalkBelow(*top, top, [&](const auto& child, auto parent) -> std::optional<decltype(parent)> {
            if (child.parent != parent) ++strays;
            return &child;
        });
    }
    EXPECT_EQ(strays, 0u);
}

// Runs the pipeline on image in-process, through a source that counts the
// reads; partition n is saved into target/n.
Outcome RunPipeline(std::vector<uint8_t> image, const fs::path& target) {
    Outcome outcome;
    auto counts = std::make_shared<test::ReadCounts>();
    DiskList disks;
    DiskEntry disk;
    disk.path = "hostile.img";
    disk.vendorId = "hostile.img";
    disk.sizeBytes = image.size();
    auto device = test::CountingDevice(std::move(image), counts);
    ReadPartitionTables(disks, disk, *device);
    VolumeReader reader(device);
    ProgressContext progress;
    for (PartitionEntry& partition : disk.partitions) {
        size_t index = outcome.partitions++;
        // A volume across drives is read through members this image does not have.
        if (partition.source.sourceKind != source_kind::kDirect) continue;
        bool opened = false;
        if (IsNtfsKind(partition.kind)) {
            opened = OpenNtfsVolume(disk, partition, reader, progress);
            if (opened) ListTops(test::NtfsOf(partition));
        } else if (IsFat16Kind(partition.kind) || IsFat32Kind(partition.kind)) {
            opened = OpenFatVolume(partition, disk, reader, IsFat32Kind(partition.kind), progress);
            if (opened) ListTops(test::FatOf(partition));
        }
        if (!opened) continue;
        ++outcome.opened;
        SaveOptions options = test::WithTarget((target / std::to_string(index)).string());
        SaveResult result = SaveItems(disk, &partition, reader, TopSaveItems(disk, &partition), options, progress);
        outcome.saved.files += result.counts.files;
        outcome.saved.bytes += result.counts.bytes;
        outcome.saved.failed += result.counts.failed;
    }
    outcome.readBytes = counts->bytes;
    outcome.readCalls = counts->calls;
    outcome.requested = counts->requested;
    return outcome;
}

// Checks every entry below target: no symbolic link, its canonical path below
// the canonical target, each file backed by at most what the image holds.
// Returns the bytes the entries take on disk.
uint64_t ExpectConfined(const fs::path& target, uint64_t imageBytes, const std::string& what) {
    uint64_t allocated = 0;
    if (!fs::exists(target)) return 0;
    const std::string root = fs::canonical(target).string() + "/";
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(target, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        struct stat info {};
        EXPECT_EQ(::lstat(it->path().c_str(), &info), 0) << what << ": " << it->path();
        EXPECT_FALSE(S_ISLNK(info.st_mode)) << what << ": " << it->path();
        EXPECT_TRUE(fs::canonical(it->path()).string().starts_with(root)) << what << ": " << it->path();
        uint64_t blocks = static_cast<uint64_t>(info.st_blocks) * 512;
        EXPECT_LE(blocks, imageBytes + 64 * 1024) << what << ": " << it->path() << " of " << info.st_size << " bytes";
        allocated += blocks;
    }
    EXPECT_FALSE(ec) << what << ": " << ec.message();
    return allocated;
}

// The listing of folder without what lies below target.
std::set<std::string> ListBeside(const fs::path& folder, const fs::path& target) {
    std::set<std::string> beside;
    std::string inside = fs::relative(target, folder).string();
    for (const std::string& entry : test::ListTree(folder))
        if (entry != inside && !entry.starts_with(inside + "/")) beside.insert(entry);
    return beside;
}

struct HostileCase {
    std::string what;
    std::vector<uint8_t> image;
    size_t minOpened = 0;  // trees that must still be built
};

void ExpectBounded(const HostileCase& c) {
    test::ScratchFolder scratch;
    fs::path target = scratch.path() / "target";
    { std::ofstream(scratch.path() / "beside.txt") << "untouched"; }
    auto before = ListBeside(scratch.path(), target);
    uint64_t size = c.image.size();
    Outcome outcome = RunPipeline(c.image, target);
    EXPECT_GE(outcome.opened, c.minOpened) << c.what;
    EXPECT_LE(outcome.requested, kReadMultiple * size)
        << c.what << ": " << outcome.readCalls << " reads delivering " << outcome.readBytes << " bytes";
    EXPECT_EQ(ListBeside(scratch.path(), target), before) << c.what;
    uint64_t allocated = ExpectConfined(target, size, c.what);
    EXPECT_LE(allocated, kOutputMultiple * size) << c.what;
    EXPECT_LE(outcome.saved.bytes, kOutputMultiple * size) << c.what << ": bytes written";
}

// --- hand-built images ---------------------------------------------------------

// A FAT16 volume (4 sectors per cluster, the root at sector 20, cluster 2 at
// sector 52) with one file of fileSize bytes in cluster 2.
void PutSmallFat16(DiskImage& image, uint64_t start, uint32_t totalSectors = 2048, uint32_t fileSize = 5,
                   bool deleted = false) {
    uint64_t root = test::PutFat16(image, start, {.totalSectors32 = totalSectors, .root = {{"LOGICAL    ", 0x08}, {"FILE    TXT"}}});
    uint64_t entry = root * kSector + 32;
    if (deleted) image.Put8(entry, 0xE5);
    image.Put16(entry + 26, 2);
    image.Put32(entry + 28, fileSize);
    uint64_t fat = (start + 4) * kSector;
    for (uint32_t value : {0xFFF8u, 0xFFFFu, 0xFFFFu}) {
        image.Put16(fat, static_cast<uint16_t>(value));
        fat += 2;
    }
    image.PutText((start + 52) * kSector, "hello");
}

// An MBR slot and a boot sector claiming 2 TiB over 2 MiB, holding a deleted
// file that claims 4 GiB.
std::vector<uint8_t> FatClaimingMoreThanTheDisk() {
    DiskImage image(4096);
    image.Sign(0);
    test::PutSlot(image, 0, 0, {0x06, 64, 0xFFFFFFF0});
    PutSmallFat16(image, 64, 0xFFFFFFF0 - 64, 0xFFFFFFFF, true);
    return std::move(image.bytes());
}

// Two logical partitions in an extended partition at sector 64; the second
// EBR's link goes back to the EBR at relative sector loopTo.
std::vector<uint8_t> EbrLoop(uint32_t loopTo, bool selfLoop) {
    constexpr uint32_t kExtended = 64, kSecond = 2200;
    DiskImage image(kExtended + 2 * kSecond + 64);
    image.Sign(0);
    test::PutSlot(image, 0, 0, {0x05, kExtended, 2 * kSecond + 32});
    test::PutSlot(image, kExtended, 0, {0x06, 63, 2048});
    test::PutSlot(image, kExtended, 1, {0x05, selfLoop ? 0 : kSecond, 2200});
    image.Sign(kExtended);
    PutSmallFat16(image, kExtended + 63);
    test::PutSlot(image, kExtended + kSecond, 0, {0x06, 63, 2048});
    test::PutSlot(image, kExtended + kSecond, 1, {0x05, loopTo, 2200});
    image.Sign(kExtended + kSecond);
    PutSmallFat16(image, kExtended + kSecond + 63);
    return std::move(image.bytes());
}

std::vector<uint8_t> HugeGptEntryCount() {
    DiskImage image(4096);
    test::PutSlot(image, 0, 0, {0xEE, 1, 4095});
    image.Sign(0);
    test::PutGpt(image, {.entryCount = 0xFFFFFFFF}, {{test::kBasicDataType, 64, 2111}});
    PutSmallFat16(image, 64);
    return std::move(image.bytes());
}

std::vector<uint8_t> HugeLdmSlotCount() {
    test::LdmGroupImage group;
    DiskImage member = group.Member("11111111-2222-3333-4444-555555555555");
    // The database header's last sequence number: how many slots it claims.
    for (uint64_t sector = 0; sector < test::kLdmDiskSectors; ++sector) {
        uint64_t at = sector * kSector;
        if (std::memcmp(member.bytes().data() + at, "VMDB", 4) == 0) member.PutBe(at + 4, 0xFFFFFFFF, 4);
    }
    return std::move(member.bytes());
}

std::vector<uint8_t> Dir(uint32_t n, uint64_t parent, const std::string& name) {
    return test::NamedRecord(n, 3, parent, name).End().Build();
}

std::vector<uint8_t> File(uint32_t n, uint64_t parent, const std::string& name, uint64_t size) {
    return test::NamedRecord(n, 1, parent, name).ResidentData(std::vector<uint8_t>(size, 'x')).End().Build();
}

std::vector<uint8_t> NtfsParentCycles() {
    test::HandNtfsVolume v;
    v.PutRecord(20, File(20, 40, "in-cycle.txt", 4));
    v.PutRecord(40, Dir(40, 41, "ping"));
    v.PutRecord(41, Dir(41, 42, "pong"));
    v.PutRecord(42, Dir(42, 40, "pang"));
    v.PutRecord(43, Dir(43, 43, "self-parent"));
    v.PutRecord(22, File(22, 43, "self.txt", 4));
    return std::move(v.image().bytes());
}

// Record 30's $ATTRIBUTE_LIST sends $DATA to record 31, whose own list sends
// it back to 30.
std::vector<uint8_t> NtfsAttributeListsPointingAtEachOther() {
    test::HandNtfsVolume v;
    v.PutRecord(30, test::NamedRecord(30, 1, 5, "listed.bin").AttributeList({{0x10, 30}, {0x30, 30}, {0x80, 31}}).End().Build());
    v.PutRecord(31, test::MftRecordBuilder({.flags = 1, .baseReference = 30, .recordNumber = 31})
                        .AttributeList({{0x80, 30}, {0x80, 31}})
                        .NonResident({.runs = test::EncodeRuns({{100, 4}}), .realSize = 4 * test::HandNtfsVolume::kClusterBytes})
                        .End()
                        .Build());
    return std::move(v.image().bytes());
}

// A file whose run claims 2^40 clusters, and sizes up to 2^62.
std::vector<uint8_t> NtfsHugeClaims(uint64_t runClusters, uint64_t realSize) {
    test::HandNtfsVolume v;
    v.PutRecord(30, test::NamedRecord(30, 1, 5, "huge.bin")
                        .NonResident({.runs = test::EncodeRuns({{100, runClusters}}), .realSize = realSize})
                        .End()
                        .Build());
    v.PutRecord(31, File(31, 5, "small.txt", 10));
    return std::move(v.image().bytes());
}

// $MFT itself claims 2^40 bytes of records over a run of 2^30 clusters.
std::vector<uint8_t> NtfsHugeMft() {
    test::HandNtfsVolume v;
    v.PutRecord(0, test::NamedRecord(0, 1, 5, "$MFT")
                       .NonResident({.runs = test::EncodeRuns({{test::HandNtfsVolume::kMftCluster, uint64_t{1} << 30}}),
                                     .realSize = uint64_t{1} << 40})
                       .End()
                       .Build());
    v.PutRecord(31, File(31, 5, "small.txt", 10));
    return std::move(v.image().bytes());
}

TEST(HostileImages, HandBuiltClaimsEndWithinBounds) {
    constexpr uint64_t kCluster = test::HandNtfsVolume::kClusterBytes;
    const HostileCase cases[] = {
        {"EBR chain linking to itself", EbrLoop(0, true), 1},
        {"EBR chain linking back to the first EBR", EbrLoop(0, false), 2},
        {"EBR chain linking to its own second EBR", EbrLoop(2200, false), 2},
        {"FAT16 partition and deleted file claiming more than the disk", FatClaimingMoreThanTheDisk(), 1},
        {"GPT entry count of 2^32-1", HugeGptEntryCount()},
        {"LDM database claiming 2^32-1 slots", HugeLdmSlotCount()},
        {"MFT parents forming cycles", NtfsParentCycles(), 1},
        {"attribute lists pointing at each other", NtfsAttributeListsPointingAtEachOther(), 1},
        {"data run of 2^40 clusters", NtfsHugeClaims(uint64_t{1} << 40, (uint64_t{1} << 40) * kCluster), 1},
        {"file size of 2^62 on a short run", NtfsHugeClaims(4, uint64_t{1} << 62), 1},
        {"1.5 GiB claimed by a run past the disk", NtfsHugeClaims(uint64_t{1} << 40, uint64_t{3} << 29), 1},
        {"MFT claiming 2^30 records", NtfsHugeMft()},
    };
    for (const HostileCase& c : cases) ExpectBounded(c);
}

// A chain of 50,000 folders, as the sweep and a scan that meets the deepest
// first find it: the first 4,096 stay below the root, what lies
// below them goes to the orphan node in runs of at most that depth. Each file
// is saved where its node lies, but one whose path would exceed PATH_MAX
// fails.
TEST(HostileImages, FoldersNestedBeyondTheDepthLimitGoBelowTheOrphanNode) {
    constexpr uint32_t kDepth = 50000, kMaxDepth = 4096;
    auto nested = [](size_t n) {
        std::string folders;
        for (size_t i = 0; i < n; ++i) folders += "d/";
        return folders;
    };
    auto synthetic = [](uint32_t folderDepth) {
        return "零散目录/$$$Folder" + std::to_string(test::kFirstNestedRecord + folderDepth - 1) + "/";
    };
    // The folder at 4,096 + 4,095 ends the first run below the orphan node.
    constexpr uint32_t kRunEnd = 2 * kMaxDepth - 1;
    const struct {
        uint32_t depth;
        std::string folder;
        bool saved;
    } files[] = {
        {1, "根目录/" + nested(1), true},
        {1000, "根目录/" + nested(1000), true},
        {kMaxDepth, synthetic(kMaxDepth), true},
        {kMaxDepth + 1, synthetic(kMaxDepth) + nested(1), true},
        {5000, synthetic(kMaxDepth) + nested(5000 - kMaxDepth), true},
        {kRunEnd - 1, synthetic(kMaxDepth) + nested(kRunEnd - 1 - kMaxDepth), false},
        {kRunEnd, synthetic(kRunEnd), true},
    };
    std::vector<uint32_t> fileDepths;
    for (const auto& file : files) fileDepths.push_back(file.depth);
    test::HandNtfsVolume inOrder = test::NestedFolders(kDepth, fileDepths);
    test::HandNtfsVolume deepestFirst = test::NestedFolders(kDepth, fileDepths, true);
    const struct {
        const char* what;
        test::HandNtfsVolume& volume;
        bool scanned;
    } builds[] = {{"MFT sweep", inOrder, false}, {"scan deepest first", deepestFirst, true}};
    for (const auto& build : builds) {
        SCOPED_TRACE(build.what);
        test::HandNtfsVolume& volume = build.volume;
        DiskEntry disk;
        disk.sizeBytes = volume.image().sizeBytes();
        PartitionEntry partition = volume.Partition();
        if (build.scanned)
            disk.FoundMftAreas = {{test::HandNtfsVolume::kMftCluster * test::HandNtfsVolume::kSectorsPerCluster,
                                   2 * (test::kFirstNestedRecord + kDepth + static_cast<uint32_t>(fileDepths.size()))}};
        VolumeReader reader = volume.Reader();
        ProgressContext progress;
        ASSERT_TRUE(OpenNtfsVolume(disk, partition, reader, progress));
        ListTops(test::NtfsOf(partition));

        size_t folders = 0, maxDepth = 0;
        const NtfsNode* deepest = nullptr;
        std::map<std::string, const NtfsNode*> nodes;
        for (const NtfsNode* top : test::NtfsOf(partition).Tops()) {
            WalkBelow(*top, size_t{0}, [&](const NtfsNode& child, size_t depth) -> std::optional<size_t> {
                maxDepth = std::max(maxDepth, depth + 1);
                if (child.name == "d") ++folders;
                if (child.recordNumber == test::kFirstNestedRecord + kDepth - 1) deepest = &child;
                if (child.Kind() == NodeKind::kFile) nodes[child.name] = &child;
                return depth + 1;
            });
        }
        EXPECT_EQ(folders, kDepth);
        EXPECT_EQ(maxDepth, kMaxDepth);
        ASSERT_TRUE(deepest);
        EXPECT_TRUE(TreeNodePath(*deepest).starts_with("零散目录/$$$Folder"));
        ASSERT_EQ(nodes.size(), std::size(files));
        for (const auto& file : files) {
            std::string name = "f" + std::to_string(file.depth) + ".txt";
            EXPECT_EQ(TreeNodePath(*nodes.at(name)), file.folder + name);
        }

        test::ScratchFolder scratch;
        SaveOptions options = test::WithTarget((scratch.path() / "out").string());
        SaveResult result = SaveItems(disk, &partition, reader, TopSaveItems(disk, &partition), options, progress);
        EXPECT_EQ(result.counts.files, std::size(files) - 1);
        EXPECT_EQ(result.counts.failed, 1u);
        for (const auto& file : files) {
            if (!file.saved) continue;
            std::string name = "f" + std::to_string(file.depth) + ".txt";
            auto bytes = test::ReadWholeFile(scratch.path() / "out" / (file.folder + name));
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::to_string(file.depth)) << name;
        }
    }
}

// --- images the real tools made --------------------------------------------------

// The fixture disk: a FAT16, a FAT32 and an NTFS partition holding files.
class ToolDisk {
public:
    ToolDisk() {
        fs::path image = fs::path(VELMORA_FIXTURE_DIR) / "hostile" / "disk.img";
        if (!fs::exists(image)) return;
        bytes_ = test::ReadWholeFile(image);
        DiskList disks;
        disk_.path = image.string();
        disk_.sizeBytes = bytes_.size();
        auto device = std::make_shared<const platform::DeviceHandle>(platform::DeviceHandle::FromBytes(bytes_));
        ReadPartitionTables(disks, disk_, *device);
        VolumeReader reader(device);
        ProgressContext progress;
        for (PartitionEntry& p : disk_.partitions) {
            if (IsNtfsKind(p.kind)) OpenNtfsVolume(disk_, p, reader, progress);
            else OpenFatVolume(p, disk_, reader, IsFat32Kind(p.kind), progress);
        }
    }
    bool Available() const { return !bytes_.empty() && disk_.partitions.size() == 3; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    const PartitionEntry& Part(size_t n) const { return *std::next(disk_.partitions.begin(), static_cast<long>(n)); }
    const FatNode& FatNodeAt(size_t part, std::string_view path) const {
        const FatNode* node = FindTreeNode(test::FatOf(Part(part)).Tops(), path);
        if (!node) throw std::runtime_error("no " + std::string(path));
        return *node;
    }
    // Byte offset of a cluster, and of FAT entry of a cluster (first copy).
    uint64_t ClusterAt(size_t part, uint32_t cluster) const { return *ClusterSector(Part(part), cluster) * kSector; }
    uint64_t FatEntryAt(size_t part, uint32_t cluster) const {
        const PartitionEntry& p = Part(part);
        return (p.startSector + p.fatLayout.reservedSectors) * kSector + uint64_t{cluster} * FatEntryWidth(p.kind);
    }
    uint64_t BootAt(size_t part) const { return Part(part).startSector * kSector; }
    // Byte offset of the directory entry named name11 in the cluster at.
    uint64_t EntryIn(uint64_t at, std::string_view name11) const {
        for (uint64_t e = at; e < at + 64 * 32; e += 32)
            if (std::memcmp(bytes_.data() + e, name11.data(), 11) == 0) return e;
        throw std::runtime_error("no entry " + std::string(name11));
    }

private:
    std::vector<uint8_t> bytes_;
    DiskEntry disk_;
};

constexpr size_t kFat16 = 0, kFat32 = 1, kNtfs = 2;

void Put(std::vector<uint8_t>& bytes, uint64_t at, uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

TEST(HostileImages, DamagedToolVolumesEndWithinBounds) {
    ToolDisk disk;
    if (!disk.Available()) GTEST_SKIP() << "the hostile fixture disk is missing (see make-hostile.sh)";
    const FatNode& big16 = disk.FatNodeAt(kFat16, "根目录/big.bin");
    const FatNode& docs32 = disk.FatNodeAt(kFat32, "根目录/docs");
    const FatNode& deeper32 = disk.FatNodeAt(kFat32, "根目录/docs/deeper");
    const uint32_t root32 = disk.Part(kFat32).fatLayout.rootCluster;

    struct Damage {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    const Damage damages[] = {
        {"FAT16 file chain looping back to its first cluster",
         [&](auto& b) { Put(b, disk.FatEntryAt(kFat16, big16.firstCluster + 3), big16.firstCluster, 2); }},
        {"FAT16 file claiming 4 GiB along a looping chain",
         [&](auto& b) {
             Put(b, disk.FatEntryAt(kFat16, big16.firstCluster + 3), big16.firstCluster, 2);
             const PartitionEntry& p = disk.Part(kFat16);
             Put(b, disk.EntryIn((p.startSector + p.fatLayout.rootStart) * kSector, "BIG     BIN") + 28, 0xFFFFFFFF, 4);
         }},
        {"FAT32 folder chain pointing at itself",
         [&](auto& b) { Put(b, disk.FatEntryAt(kFat32, docs32.firstCluster), docs32.firstCluster, 4); }},
        {"FAT32 subfolder whose cluster is the root's",
         [&](auto& b) {
             uint64_t e = disk.EntryIn(disk.ClusterAt(kFat32, docs32.firstCluster), "DEEPER     ");
             Put(b, e + 20, root32 >> 16, 2);
             Put(b, e + 26, root32 & 0xFFFF, 2);
         }},
        {"FAT32 \".\" and \"..\" pointing elsewhere",
         [&](auto& b) {
             uint64_t at = disk.ClusterAt(kFat32, deeper32.firstCluster);
             Put(b, at + 26, docs32.firstCluster, 2);         // "." names the parent
             Put(b, at + 32 + 26, deeper32.firstCluster, 2);  // ".." names itself
         }},
        {"FAT16 FAT of 65,535 sectors and 128 sectors per cluster",
         [&](auto& b) {
             Put(b, disk.BootAt(kFat16) + 22, 0xFFFF, 2);
             Put(b, disk.BootAt(kFat16) + 13, 128, 1);
         }},
        {"FAT32 FAT of 2^31 sectors", [&](auto& b) { Put(b, disk.BootAt(kFat32) + 36, 0x80000000u, 4); }},
        {"GPT entry count of 2^32-1", [&](auto& b) { Put(b, kSector + 80, 0xFFFFFFFF, 4); }},
    };
    for (const Damage& d : damages) {
        HostileCase c{d.what, disk.Bytes()};
        d.apply(c.image);
        ExpectBounded(c);
    }
}

TEST(HostileImages, TruncatedToolDisksEndWithinBounds) {
    ToolDisk disk;
    if (!disk.Available()) GTEST_SKIP() << "the hostile fixture disk is missing (see make-hostile.sh)";
    auto fatMiddle = [&](size_t part) {
        const PartitionEntry& p = disk.Part(part);
        return (p.startSector + p.fatLayout.reservedSectors + p.fatSectors / 2) * kSector;
    };
    const PartitionEntry& ntfs = disk.Part(kNtfs);
    const struct {
        const char* what;
        uint64_t size;
    } cuts[] = {
        {"inside the FAT16 FAT", fatMiddle(kFat16)},
        {"inside the FAT16 data", disk.Part(kFat32).startSector * kSector - 4096},
        {"inside the FAT32 FAT", fatMiddle(kFat32)},
        {"inside the FAT32 data", (disk.Part(kFat32).startSector + disk.Part(kFat32).sectorCount / 2) * kSector},
        {"inside the MFT", (ntfs.mftStartSector + 40) * kSector},
        {"before the backup GPT", disk.Bytes().size() - 33 * kSector},
    };
    for (const auto& cut : cuts) {
        ASSERT_LT(cut.size, disk.Bytes().size()) << cut.what;
        HostileCase c{std::string("cut ") + cut.what, {disk.Bytes().begin(), disk.Bytes().begin() + static_cast<long>(cut.size)}};
        ExpectBounded(c);
    }
}

// The same claims through velmora-cli, which reads the image file itself.
TEST(HostileImages, CliRecoverOfHostileImagesStaysConfined) {
    struct CliCase {
        HostileCase hostile;
        int exitStatus;  // 1: a file was saved incomplete, and named so
    };
    const CliCase cliCases[] = {
        {{"EBR chain linking back to the first EBR", EbrLoop(0, false)}, 0},
        {{"MFT parents forming cycles", NtfsParentCycles()}, 0},
        {{"1.5 GiB claimed by a run past the disk", NtfsHugeClaims(uint64_t{1} << 40, uint64_t{3} << 29)}, 1},
    };
    for (const auto& [c, exitStatus] : cliCases) {
        test::ScratchFolder scratch;
        fs::path image = scratch.path() / "hostile.img";
        {
            std::ofstream out(image, std::ios::binary);
            out.write(reinterpret_cast<const char*>(c.image.data()), static_cast<std::streamsize>(c.image.size()));
        }
        fs::path target = scratch.path() / "target";
        auto before = ListBeside(scratch.path(), target);
        auto listed = test::RunVelmoraCli({"--json", "disks", "--image", image.string()});
        ASSERT_EQ(listed.exitStatus, 0) << c.what << ": " << listed.err;
        auto result = test::RunVelmoraCli(
            {"--quiet", "recover", "--image", image.string(), "--part", "Partition0", "--out", target.string()});
        EXPECT_FALSE(result.timedOut) << c.what;
        EXPECT_EQ(result.exitStatus, exitStatus) << c.what << ": " << result.err;
        if (exitStatus == 1) {
            EXPECT_NE(result.out.find("incomplete: "), std::string::npos) << c.what << ": " << result.out;
        }
        EXPECT_EQ(ListBeside(scratch.path(), target), before) << c.what;
        EXPECT_LE(ExpectConfined(target, c.image.size(), c.what), kOutputMultiple * c.image.size()) << c.what;
        EXPECT_FALSE(test::ListTree(target).empty()) << c.what << ": " << result.out << result.err;
    }
}

}  // namespace
}  // namespace velmora
