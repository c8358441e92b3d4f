// Apple partition maps and HFS volumes at the start of a disk, from
// hand-built bytes, through the partition parser and velmora-cli.
#include "disk/apple_map.h"

#include <fstream>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "disk/partition_tables.h"
#include "support/cli_runner.h"
#include "support/disk_builder.h"

namespace velmora {
namespace {

using test::DiskImage;

// In 512-byte sectors, which makes a 4 MiB disk.
constexpr uint64_t kDiskSectors = 8192;
const char* const kDiskPath = "/dev/vapple";

using MapEntry = test::AppleMapEntry;

// The usual layout of a 512-byte-block disk: the map itself, a driver, and
// the entries given, at blocks 1, 2, 3 ...
void PutUsualMap(DiskImage& image, const std::vector<MapEntry>& volumes) {
    // An entry gives start block, block count, name and type. The map takes blocks 1 to 63 and the
    // driver 64 to 95, so 96 is the first block free for a volume. The two fixed entries count
    // too: one volume makes a map of three.
    std::vector<MapEntry> entries = {{1, 63, "Apple", "Apple_partition_map"}, {64, 32, "Macintosh", "Apple_Driver43"}};
    entries.insert(entries.end(), volumes.begin(), volumes.end());
    test::PutAppleDescriptor(image, 512, kDiskSectors);
    test::PutAppleMap(image, 512, static_cast<uint32_t>(entries.size()), entries);
}

// What the parser left in the DiskEntry, with the partitions copied to a vector so that the tests
// can index them.
struct Parsed {
    DiskEntry disk;
    std::vector<PartitionEntry> parts;
};

// sizeBytes 0 stands for a device that cannot tell its size.
Parsed Parse(DiskImage& image, std::optional<uint64_t> sizeBytes = std::nullopt) {
    Parsed parsed;
    parsed.disk.path = kDiskPath;
    // value_or replaces an absent size alone. An explicit 0 passes through to the parser, and a
    // size below the image's makes the disk look shorter than its bytes.
    parsed.disk.sizeBytes = sizeBytes.value_or(image.sizeBytes());
    DiskList disks;
    ReadPartitionTables(disks, parsed.disk, platform::DeviceHandle::FromBytes(image.bytes()));
    parsed.parts.assign(parsed.disk.partitions.begin(), parsed.disk.partitions.end());
    return parsed;
}

// Keeps the order of the partitions, so comparing the result checks their sequence and numbering
// together.
std::vector<std::string> Names(const std::vector<PartitionEntry>& parts) {
    std::vector<std::string> names;
    for (const auto& p : parts) names.push_back(p.name);
    return names;
}

// --- maps -----------------------------------------------------------------------

TEST(AppleMap, UsualDiskGivesItsHfsPlusVolumeOnly) {
    // The map entry's name, "disk image", gives way to "Partition0" because an HFS signature is
    // found at sector 96. The label "only hfs+" is a fixed text that stands for this flavour, not
    // a name read from the volume. All three map entries are counted in apmEntryCount, though one
    // of them becomes a partition.
    DiskImage image(kDiskSectors);
    PutUsualMap(image, {{96, 4000, "disk image", "Apple_HFS"}});
    test::PutHfs(image, 96, "H+");
    auto [disk, parts] = Parse(image);
    ASSERT_EQ(parts.size(), 1u);
    const PartitionEntry& p = parts[0];
    EXPECT_EQ(p.name, "Partition0");
    EXPECT_EQ(p.fsName, "Apple_HFS+");
    EXPECT_EQ(p.label, "only hfs+");
    EXPECT_EQ(p.hfsFlavor, 2u);
    EXPECT_EQ(p.kind, fs_kind::kHfsFamily);
    EXPECT_EQ(p.startSector, 96u);
    EXPECT_EQ(p.sectorCount, 4000u);
    EXPECT_EQ(p.diskPath, kDiskPath);
    EXPECT_EQ(p.tableLevel, 1);
    EXPECT_EQ(FileTypeText(p), "Apple_HFS+");
    EXPECT_EQ(disk.apmEntryCount, 3u);
    EXPECT_EQ(disk.blockSize, 512u);
    EXPECT_EQ(disk.sizeBytes, image.sizeBytes());
}

// One map entry of the given type, the header that write puts at the volume's start sector, and
// the partition fields expected from the two together.
struct VolumeCase {
    const char* what;
    const char* type;
    std::function<void(DiskImage&, uint64_t)> write;
    const char* fsName;
    uint32_t flavor;
    const char* label;
    const char* name;
};

class AppleVolumeTest : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(AppleVolumeTest, TypeFlavourLabelAndName) {
    const VolumeCase& c = GetParam();
    DiskImage image(kDiskSectors);
    // The entry's start and the sector passed to write must agree; otherwise the parser looks for
    // the header where there is none and every case turns into the one without a signature.
    PutUsualMap(image, {{96, 4000, "MacOS", c.type}});
    c.write(image, 96);
    auto parts = Parse(image).parts;
    ASSERT_EQ(parts.size(), 1u) << c.what;
    EXPECT_EQ(parts[0].fsName, c.fsName) << c.what;
    EXPECT_EQ(parts[0].hfsFlavor, c.flavor) << c.what;
    EXPECT_EQ(parts[0].label, c.label) << c.what;
    EXPECT_EQ(parts[0].name, c.name) << c.what;
    EXPECT_EQ(parts[0].kind, fs_kind::kHfsFamily) << c.what;
}

// The signature decides the flavour: "BD" gives 1, "H+" 2, "HX" 3, "BD" with an embedded "H+" 4,
// and an unknown one 0. With flavour 0 the label stays empty and the map's own name, "MacOS", is
// kept instead of a numbered one. An embedded "HX" leaves the volume plain HFS here, whereas
// HfsSignatureKind is expected to give 0 for that pair.
const VolumeCase kVolumeCases[] = {
    {"hfs", "Apple_HFS", [](DiskImage& i, uint64_t s) { test::PutHfs(i, s, "BD", "", "Old Mac"); }, "Apple_HFS", 1,
     "Old Mac", "Partition0"},
    {"hfs+ in an hfs wrapper", "Apple_HFS", [](DiskImage& i, uint64_t s) { test::PutHfs(i, s, "BD", "H+", "Wrap"); },
     "Apple_HFS+", 4, "Wrap", "Partition0"},
    {"hfs with another embedded signature", "Apple_HFS",
     [](DiskImage& i, uint64_t s) { test::PutHfs(i, s, "BD", "HX", "Odd"); }, "Apple_HFS", 1, "Odd", "Partition0"},
    {"hfsx", "Apple_HFSX", [](DiskImage& i, uint64_t s) { test::PutHfs(i, s, "HX"); }, "Apple_HFSX", 3, "HFSX",
     "Partition0"},
    {"hfs+ typed Apple_HFS+", "Apple_HFS+", [](DiskImage& i, uint64_t s) { test::PutHfs(i, s, "H+"); }, "Apple_HFS+",
     2, "only hfs+", "Partition0"},
    {"no known signature", "Apple_HFS", [](DiskImage& i, uint64_t s) { test::PutHfs(i, s, "XY"); }, "Apple_HFS", 0, "",
     "MacOS"},
};

INSTANTIATE_TEST_SUITE_P(Cases, AppleVolumeTest, ::testing::ValuesIn(kVolumeCases));

TEST(AppleMap, OnlyNamedHfsTypesCountAndNumberingGoesOnOverUnknownVolumes) {
    DiskImage image(kDiskSectors);
    PutUsualMap(image, {{100, 100, "A", "Apple_HFS"},
                        {200, 100, "", "Apple_HFS"},  // no name: skipped, not counted
                        {300, 100, "Blank", "Apple_HFS"},
                        {400, 100, "Unix", "Apple_UNIX_SVR2"},
                        {500, 100, "Case", "apple_hfs"},
                        {600, 100, "C", "Apple_HFSX"}});
    // Sector 300 is left out, so "Blank" has a fitting type but no HFS header. The entries at 200,
    // 400 and 500 do have one, which shows that a header does not make up for an absent name or
    // another type.
    for (uint64_t start : {100, 200, 400, 500, 600}) test::PutHfs(image, start, "H+");
    auto parts = Parse(image).parts;
    // "Blank" keeps its map name yet uses up number 1, so the entry at 600 becomes Partition2. The
    // skipped entries use no number.
    EXPECT_EQ(Names(parts), (std::vector<std::string>{"Partition0", "Blank", "Partition2"}));
}

TEST(AppleMap, NamesAndTypesAreBoundedByTheirFields) {
    DiskImage image(kDiskSectors);
    // 32 letters fill the name field completely and leave no terminating zero. No HFS headers are
    // written in this test, so the names reported are the ones from the map.
    std::string fullName(32, 'n');
    PutUsualMap(image, {{100, 100, fullName, "Apple_HFS"},
                        // The type fills its field: "Apple_HFS" followed by more bytes is another type.
                        {200, 100, "Long", "Apple_HFS" + std::string(23, 'x')},
                        {300, 100, "Mac\xA5\x01", "Apple_HFS"}});
    auto parts = Parse(image).parts;
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, fullName);  // not run on into the type field
    // The bytes 0xA5 and 0x01 are not printable ASCII, and each is replaced by one question mark.
    EXPECT_EQ(parts[1].name, "Mac??");
}

// Positions in the map count in its own blocks; the entries count in 512-byte
// sectors, where the volume's header is found at byte 1024 whatever the block.
TEST(AppleMap, LargerBlocksAreConvertedToSectors) {
    for (uint32_t blockSize : {512u, 1024u, 2048u, 4096u}) {
        SCOPED_TRACE(blockSize);
        DiskImage image(kDiskSectors);
        uint32_t blocks = static_cast<uint32_t>(image.sizeBytes() / blockSize);
        test::PutAppleDescriptor(image, blockSize, blocks);
        test::PutAppleMap(image, blockSize, 2, {{1, 2, "Apple", "Apple_partition_map"}, {10, 100, "Vol", "Apple_HFS"}});
        // With 2048-byte blocks this is 4, so the volume at block 10 with 100 blocks is expected
        // at sector 40 with 400 sectors. With 512-byte blocks the numbers stay as they are.
        uint64_t sectorsPerBlock = blockSize / 512;
        test::PutHfs(image, 10 * sectorsPerBlock, "BD", "", "Big blocks");
        auto [disk, parts] = Parse(image);
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0].startSector, 10 * sectorsPerBlock);
        EXPECT_EQ(parts[0].sectorCount, 100 * sectorsPerBlock);
        EXPECT_EQ(parts[0].label, "Big blocks");
        EXPECT_EQ(disk.blockSize, blockSize);
        EXPECT_EQ(disk.apmEntryCount, 2u);
    }
}

TEST(AppleMap, BadBlockSizeGivesNothing) {
    // These cover zero, sizes below 512, sizes that are no power of two, and a power of two above
    // the 4096 that is still accepted.
    for (uint32_t blockSize : {0u, 256u, 511u, 768u, 1000u, 8192u, 0xFFFFu}) {
        SCOPED_TRACE(blockSize);
        DiskImage image(kDiskSectors);
        test::PutAppleDescriptor(image, blockSize, 1000);
        // A well-formed map where block 1 of that size would be.
        if (blockSize != 0) {
            test::PutAppleMap(image, blockSize, 2, {{1, 2, "Apple", "Apple_partition_map"}, {16, 64, "Vol", "Apple_HFS"}});
        }
        // Puts the header where block 16 would begin, for example at sector 24 for 768-byte
        // blocks. For size 0 it lands at sector 0, where WholeDiskHfs expects a volume to be found
        // on a disk without a descriptor; here no partition may result.
        test::PutHfs(image, 16 * blockSize / 512, "H+");
        auto [disk, parts] = Parse(image);
        EXPECT_TRUE(parts.empty());
        // A refused descriptor leaves no trace: the block size stays at 512 and the disk keeps the
        // size of the device.
        EXPECT_EQ(disk.blockSize, 512u);
        EXPECT_EQ(disk.apmEntryCount, 0u);
        EXPECT_EQ(disk.sizeBytes, image.sizeBytes());
    }
}

TEST(AppleMap, MissingFirstEntryGivesNothing) {
    DiskImage image(kDiskSectors);
    PutUsualMap(image, {{96, 4000, "disk image", "Apple_HFS"}});
    test::PutHfs(image, 96, "H+");
    // Byte 512 is block 1, where the first entry starts, and this overwrites its signature "PM".
    // The later entries stay intact, but the map is not searched for them.
    image.PutText(512, "XM");
    auto [disk, parts] = Parse(image);
    EXPECT_TRUE(parts.empty());
    EXPECT_EQ(disk.apmEntryCount, 0u);
}

// The first entry's count and position decide what is read: capped at 1024
// entries and at the disk's end.
TEST(AppleMap, MapReadStaysBoundedAndInsideTheDisk) {
    // The number read is the smallest of the count, 1024 and the blocks from mapStart to the
    // disk's end. With 200 sectors and a map at 1, that is 199; at sector 8191 of 8192 it is 1.
    // That last block holds no entry, so it is counted but gives no partition.
    const struct {
        const char* what;
        uint32_t count;
        uint32_t mapStart;
        uint64_t diskSectors;  // the size the disk and its descriptor give; 0 when unknown
        uint32_t entriesRead;
        size_t partitions;
    } cases[] = {
        {"no entries", 0, 1, kDiskSectors, 0, 0},
        {"count 0xFFFFFFFF", 0xFFFFFFFFu, 1, kDiskSectors, 1024, 1},
        {"count 0xFFFFFFFF, size unknown", 0xFFFFFFFFu, 1, 0, 1024, 1},
        {"count past the disk's end", 0xFFFFFFFFu, 1, 200, 199, 1},
        {"map in the last block", 3, kDiskSectors - 1, kDiskSectors, 1, 0},
        {"map beyond the disk", 3, 0xFFFFFFF0u, kDiskSectors, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DiskImage image(kDiskSectors);
        test::PutAppleDescriptor(image, 512, static_cast<uint32_t>(c.diskSectors));
        test::PutAppleMap(image, 512, c.count,
               {{c.mapStart, 63, "Apple", "Apple_partition_map"}, {96, 100, "Vol", "Apple_HFS"}});
        test::PutHfs(image, 96, "H+");
        // A size of 0 reaches the parser as unknown. For 200 sectors the image still has all its
        // bytes, so the limit comes from the stated size and not from a failed read; the volume at
        // 96 to 195 still fits.
        auto [disk, parts] = Parse(image, c.diskSectors * 512);
        EXPECT_EQ(disk.apmEntryCount, c.entriesRead);
        EXPECT_EQ(parts.size(), c.partitions);
    }
}

TEST(AppleMap, DescriptorSizeOnlyStandsInForAnUnknownSize) {
    DiskImage image(kDiskSectors);
    test::PutAppleDescriptor(image, 2048, 100);  // claims 200 KiB of a 4 MiB disk
    test::PutAppleMap(image, 2048, 1, {{1, 1, "Apple", "Apple_partition_map"}});
    // A size known from the device wins over the descriptor. With size 0 the descriptor's 100
    // blocks of 2048 bytes are taken, 204800 bytes.
    EXPECT_EQ(Parse(image).disk.sizeBytes, image.sizeBytes());
    EXPECT_EQ(Parse(image, 0).disk.sizeBytes, 100u * 2048);
}

TEST(AppleMap, HfsNameReaderCountsInSectorsAndRefusesOverflow) {
    DiskImage image(16);
    test::PutHfs(image, 4, "BD", "H+", "Named");
    auto device = platform::DeviceHandle::FromBytes(image.bytes());
    HfsName name = ReadHfsName(device, 4);
    EXPECT_EQ(name.flavor, 4u);
    EXPECT_EQ(name.label, "Named");
    // The first two starts overflow when multiplied by 512. The third, 2^55 - 1, gives 2^64 - 512,
    // which still fits, but adding the header's offset of 1024 wraps round to byte 512. Both steps
    // therefore need a check.
    for (uint64_t start : {UINT64_MAX, UINT64_MAX - 1, UINT64_MAX / 512}) {
        EXPECT_EQ(ReadHfsName(device, start).flavor, 0u) << start;
    }
}

// --- HFS volumes without a map ---------------------------------------------------

TEST(WholeDiskHfs, VolumeAtTheDiskStartGivesPartitionZero) {
    // Without a map the type texts have no "Apple_" prefix, and the partition spans the whole disk
    // from sector 0. The name "Classic" is written in each case but appears as the label for the
    // two "BD" volumes alone.
    const struct {
        const char* what;
        const char* signature;
        const char* embedded;
        const char* fsName;
        uint32_t flavor;
        const char* label;
    } cases[] = {
        {"hfs+", "H+", "", "HFS+", 2, "only hfs+"},
        {"hfs", "BD", "", "HFS", 1, "Classic"},
        {"hfs+ in hfs", "BD", "H+", "HFS+ in HFS", 4, "Classic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DiskImage image(kDiskSectors);
        test::PutHfs(image, 0, c.signature, c.embedded, "Classic");
        auto parts = Parse(image).parts;
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0].name, "Partition0");
        EXPECT_EQ(parts[0].fsName, c.fsName);
        EXPECT_EQ(parts[0].hfsFlavor, c.flavor);
        EXPECT_EQ(parts[0].label, c.label);
        EXPECT_EQ(parts[0].kind, fs_kind::kHfsFamily);
        EXPECT_EQ(parts[0].startSector, 0u);
        EXPECT_EQ(parts[0].sectorCount, kDiskSectors);
        EXPECT_EQ(parts[0].diskPath, kDiskPath);
    }
}

TEST(WholeDiskHfs, HfsxOrNoSignatureGivesNothing) {
    // "HX" is accepted for a volume listed in a map, as flavour 3, but does not make a partition
    // at the start of a disk without one.
    for (const char* signature : {"HX", "XY", ""}) {
        DiskImage image(kDiskSectors);
        test::PutHfs(image, 0, signature);
        EXPECT_TRUE(Parse(image).parts.empty()) << signature;
    }
}

// --- velmora-cli ---------------------------------------------------------------------

TEST(AppleMapCli, DisksListsTheVolumesWithFileTypeAndLabel) {
    DiskImage image(kDiskSectors);
    // The first volume ends at sector 2095, directly before the second, so both headers must be
    // found at their own starts.
    PutUsualMap(image, {{96, 2000, "Mac HD", "Apple_HFS"}, {2096, 2000, "Data", "Apple_HFS"}});
    test::PutHfs(image, 96, "H+");
    test::PutHfs(image, 2096, "BD", "", "Archive");
    test::ScratchFolder scratch;
    auto path = scratch.path() / "apple.img";
    // The stream is a temporary and is closed at the end of this statement, so the image is
    // written out before the tool opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.bytes().data()), static_cast<std::streamsize>(image.sizeBytes()));

    auto run = test::RunVelmoraCli({"--json", "disks", "--image", path.string()});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    auto disks = test::DisksWithPath(test::ParseCliJson(run.out), path.string());
    ASSERT_EQ(disks.size(), 1u) << run.out;
    EXPECT_EQ(disks[0]["sizeBytes"], image.sizeBytes());
    const auto& parts = disks[0]["partitions"];
    ASSERT_EQ(parts.size(), 2u) << run.out;
    EXPECT_EQ(parts[0]["name"], "Partition0");
    EXPECT_EQ(parts[0]["fileType"], "Apple_HFS+");
    EXPECT_EQ(parts[0]["label"], "only hfs+");
    // The JSON output carries the kind as a plain number, so renumbering the kinds would change
    // what readers of the output see.
    EXPECT_EQ(parts[0]["kind"], 25);
    EXPECT_EQ(parts[1]["name"], "Partition1");
    EXPECT_EQ(parts[1]["fileType"], "Apple_HFS");
    EXPECT_EQ(parts[1]["label"], "Archive");

    // The table is searched for two texts and not compared as a whole, so its layout can change
    // without breaking the test.
    auto table = test::RunVelmoraCli({"disks", "--image", path.string()});
    ASSERT_EQ(table.exitStatus, 0) << table.err;
    EXPECT_NE(table.out.find("Apple_HFS+"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("Archive"), std::string::npos) << table.out;
}

}  // namespace
}  // namespace velmora
