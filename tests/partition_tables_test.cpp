/*
 * Feeds disk images built in memory to ReadPartitionTables and checks the partitions it lists.
 * Each test fills a DiskImage with the builders from test support, and Parse or ParseDisk wraps
 * its bytes in a device handle and returns the result, so nearly all tests need no real disk or
 * tool. The cases go from a volume in sector 0 through MBR slots, extended chains and GUID tables
 * to a whole-disk ext volume. For GUID tables the order of edits matters: a field changed before
 * SealGpt leaves an intact table with an odd value, while a change without sealing makes a damaged
 * copy. Tests then tell from the partition names which table or copy was read.
 */
#include "disk/partition_tables.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include "support/cli_runner.h"
#include "support/disk_builder.h"

namespace velmora {
namespace {

using test::DiskImage;
using test::MbrSlot;

// 4 MiB. Sector 8191 is the last one and holds the backup GPT header where a test asks for one;
// the partitions in the tests have to lie below it.
constexpr uint64_t kDiskSectors = 8192;
// Only a label for the entry, since the data comes from the image's bytes. The HFS cases expect to
// find it again in the partition's diskPath.
const char* const kDiskPath = "/dev/vtest";

// Runs the reader on the image and returns the filled disk entry. A sizeBytes other than 0 lets
// the disk claim a size its image does not have, which is how the 4 TiB cases work without 4 TiB
// of memory; the handle still covers only the real bytes.
DiskEntry ParseDisk(DiskImage& image, uint64_t sizeBytes = 0) {
    DiskEntry disk;
    disk.path = kDiskPath;
    disk.sizeBytes = sizeBytes != 0 ? sizeBytes : image.sizeBytes();
    DiskList disks;
    ReadPartitionTables(disks, disk, platform::DeviceHandle::FromBytes(image.bytes()));
    return disk;
}

// Copies the partitions into a vector, so that tests can index them and the result outlives the
// local disk entry.
std::vector<PartitionEntry> Parse(DiskImage& image, uint64_t sizeBytes = 0) {
    DiskEntry disk = ParseDisk(image, sizeBytes);
    return {disk.partitions.begin(), disk.partitions.end()};
}

// Comparing the list of names checks count, order, naming and numbering in one step.
std::vector<std::string> Names(const std::vector<PartitionEntry>& parts) {
    std::vector<std::string> names;
    for (const auto& p : parts) names.push_back(p.name);
    return names;
}

// --- a volume in sector 0 ---------------------------------------------------------

struct SectorZeroCase {
    // Each row pairs a function that writes sector 0 with the values the single resulting
    // partition must have. FAT labels are expected with their padding blanks, NTFS and exFAT ones
    // without.
    const char* what;
    std::function<void(DiskImage&)> write;
    FsKind kind;
    uint64_t sectors;
    std::string label;
};

class SectorZeroVolumeTest : public ::testing::TestWithParam<SectorZeroCase> {};

// The image has no partition table, so the volume itself must appear as one partition at sector 0.
// The sector count is the one the volume states, even where it exceeds the 8192 sectors of the
// image.
TEST_P(SectorZeroVolumeTest, GivesOnePartitionZero) {
    const SectorZeroCase& c = GetParam();
    DiskImage image(kDiskSectors);
    c.write(image);
    auto parts = Parse(image);
    ASSERT_EQ(parts.size(), 1u) << c.what;
    EXPECT_EQ(parts[0].name, "Partition0");
    EXPECT_EQ(parts[0].startSector, 0u);
    EXPECT_EQ(parts[0].tableLevel, 1);
    EXPECT_EQ(parts[0].kind, c.kind) << c.what;
    EXPECT_EQ(parts[0].sectorCount, c.sectors) << c.what;
    EXPECT_EQ(parts[0].label, c.label) << c.what;
}

// Attribute 0x08 marks a FAT directory entry as the volume label, so the reader has to take the
// label from the root directory.
const test::FatDirEntry kLabelEntry{"BOOTVOL", 0x08};

// The NTFS and exFAT counts need more than 32 bits, so a reader that cut them to 32 would report
// 256 and 0 sectors. Where a FAT16 volume gives both counts, 7000 in the 32-bit field wins over
// 6000 in the 16-bit one.
const SectorZeroCase kSectorZeroCases[] = {
    {"fat16 32-bit count", [](DiskImage& i) { test::PutFat16(i, 0, {.totalSectors32 = 7000, .root = {kLabelEntry}}); },
     6, 7000, "BOOTVOL    "},
    {"fat16 16-bit count",
     [](DiskImage& i) { test::PutFat16(i, 0, {.totalSectors16 = 6000, .root = {kLabelEntry}}); }, 6, 6000,
     "BOOTVOL    "},
    {"fat16 32-bit count wins",
     [](DiskImage& i) { test::PutFat16(i, 0, {.totalSectors32 = 7000, .totalSectors16 = 6000}); }, 6, 7000, ""},
    {"fat16 behind E9 jump",
     [](DiskImage& i) {
         test::PutFat16(i, 0, {.totalSectors32 = 7000});
         // E9 is a near jump with a two-byte distance, so the third byte belongs to the distance
         // and need not be the 0x90 that follows a short jump. Both bytes are changed after
         // PutFat16, which would otherwise overwrite them.
         i.Put8(0, 0xE9);
         i.Put8(2, 0x00);
     },
     6, 7000, ""},
    {"ntfs 64-bit count",
     [](DiskImage& i) { test::PutNtfs(i, 0, {.totalSectors = 0x1'0000'0100ull, .label = u"System"}); }, 7,
     0x1'0000'0100ull, "System"},
    {"fat32", [](DiskImage& i) { test::PutFat32(i, 0, {.totalSectors = 8000, .root = {{"F32LABEL", 0x08}}}); }, 12,
     8000, "F32LABEL   "},
    {"exfat 64-bit count",
     [](DiskImage& i) { test::PutExfat(i, 0, {.totalSectors = 0x2'0000'0000ull, .label = u"Camera"}); }, 5,
     0x2'0000'0000ull, "Camera"},
    {"jump but no known volume",
     [](DiskImage& i) {
         // A jump and a signature are enough for an entry, but with no file system recognised its
         // kind, count and label stay empty. The 5000 at byte 32, where FAT keeps its 32-bit
         // sector count, must not be taken as the size.
         i.PutBytes(0, std::to_array<uint8_t>({0xEB, 0x3C, 0x90}));
         i.Put32(32, 5000);
         i.Sign(0);
     },
     0, 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, SectorZeroVolumeTest, ::testing::ValuesIn(kSectorZeroCases));

// Boot code that starts with a short jump to 0x63 or 0x48 belongs to an MBR,
// even when the bytes after it look like a FAT16 parameter block.
TEST(MbrRecognition, BootCodeJumpsAreNotVolumes) {
    // The order of the writes matters. PutFat16 fills sector 0 first, then byte 1 is replaced with
    // the jump distance and the slot is added, so the sector looks like both a volume and an MBR.
    // The one partition must come from the slot at 2048, not from sector 0.
    for (uint8_t target : {uint8_t{0x63}, uint8_t{0x48}}) {
        DiskImage image(kDiskSectors);
        test::PutFat16(image, 0, {.totalSectors32 = 7000});
        image.Put8(1, target);
        test::PutSlot(image, 0, 0, {0x07, 2048, 1000});
        test::PutNtfs(image, 2048, {.totalSectors = 1000, .label = u"Win"});
        auto parts = Parse(image);
        ASSERT_EQ(parts.size(), 1u) << int(target);
        EXPECT_EQ(parts[0].name, "Partition0");
        EXPECT_EQ(parts[0].startSector, 2048u);
        EXPECT_EQ(parts[0].kind, 7);
        EXPECT_EQ(parts[0].label, "Win");
    }
}

// Checks two different ways to be empty: no signature at all, and a valid signature over four
// unused slots.
TEST(MbrRecognition, DiskWithoutTablesHasNoPartitions) {
    DiskImage blank(kDiskSectors);
    EXPECT_TRUE(Parse(blank).empty());
    DiskImage signedOnly(kDiskSectors);
    signedOnly.Sign(0);
    EXPECT_TRUE(Parse(signedOnly).empty());
}

// --- primary slots -------------------------------------------------------------

enum class Content { kNothing, kFat16, kFat32, kNtfs, kExfat, kExt };

// Type is the byte in the MBR slot, content is what is really written at its start, and kind is
// the result expected from the two together.
struct SlotKindCase {
    uint8_t type;
    Content content;
    FsKind kind;
};

// The type is cast to int because a uint8_t would be printed as a character. std::dec has to
// follow because std::hex stays in force on the stream.
void PrintTo(const SlotKindCase& c, std::ostream* os) {
    *os << "type 0x" << std::hex << int(c.type) << " holding " << std::dec << int(c.content);
}

class SlotKindTest : public ::testing::TestWithParam<SlotKindCase> {};

// What the slot holds decides, whatever its type byte says; a family's LBA or
// CHS variant in the type byte is kept; the type byte stands where nothing is
// recognised.
TEST_P(SlotKindTest, KindFromTheVolumeInside) {
    const SlotKindCase& c = GetParam();
    DiskImage image(kDiskSectors);
    image.Sign(0);
    // Slot values are type, first sector and sector count. The volume is written at the same
    // sector 2048 below, and the slot covers 2048 sectors.
    test::PutSlot(image, 0, 0, {c.type, 2048, 2048});
    std::string label;
    switch (c.content) {
        case Content::kNothing: break;
        case Content::kFat16:
            test::PutFat16(image, 2048, {.totalSectors16 = 2048, .root = {{"OLD", 0x08}}});
            label = "OLD        ";
            break;
        case Content::kFat32:
            test::PutFat32(image, 2048, {.totalSectors = 2048, .root = {{"PHOTOS", 0x08}}});
            label = "PHOTOS     ";
            break;
        case Content::kNtfs:
            test::PutNtfs(image, 2048, {.totalSectors = 2048, .label = u"Win"});
            label = "Win";
            break;
        case Content::kExfat:
            test::PutExfat(image, 2048, {.totalSectors = 2048, .label = u"CAM"});
            label = "CAM";
            break;
        case Content::kExt:
            // A journal without the extents feature is what makes this volume EXT3, the version
            // expected at the end of the test.
            test::PutExt(image, 2048, {.compatFeatures = test::kExtCompatJournal, .volumeName = "home"});
            label = "home";
            break;
    }
    auto parts = Parse(image);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].kind, c.kind);
    EXPECT_EQ(parts[0].startSector, 2048u);
    EXPECT_EQ(parts[0].sectorCount, 2048u);  // the slot's, whatever the volume claims
    EXPECT_EQ(parts[0].tableLevel, 1);
    EXPECT_EQ(parts[0].label, label);
    EXPECT_EQ(parts[0].extVersion, c.content == Content::kExt ? "EXT3" : "");
}

// A type that fits the family found is kept: 0x0B over FAT32 stays 11, 0x04 and 0x0E over FAT16
// stay 4 and 14, and 0x0D over NTFS stays 13. Any other type gives way to the family's usual kind,
// so 0x83 over FAT32 gives 12, and 0x0D over exFAT gives 5. With nothing recognised 0xA5 comes
// back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, SlotKindTest,
    ::testing::Values(SlotKindCase{0x07, Content::kExfat, 5}, SlotKindCase{0x07, Content::kNtfs, 7},
                      SlotKindCase{0x0D, Content::kNtfs, 13}, SlotKindCase{0x0D, Content::kExfat, 5},
                      SlotKindCase{0x0E, Content::kExfat, 5}, SlotKindCase{0x0C, Content::kNtfs, 7},
                      SlotKindCase{0xA5, Content::kExfat, 5}, SlotKindCase{0x83, Content::kFat32, 12},
                      SlotKindCase{0x06, Content::kFat32, 12}, SlotKindCase{0x0B, Content::kFat32, 11},
                      SlotKindCase{0x0B, Content::kFat16, 6}, SlotKindCase{0x0C, Content::kFat16, 6},
                      SlotKindCase{0x07, Content::kFat16, 6}, SlotKindCase{0x0E, Content::kFat16, 14},
                      SlotKindCase{0x04, Content::kFat16, 4}, SlotKindCase{0x83, Content::kExfat, 5},
                      SlotKindCase{0x07, Content::kExt, 131}, SlotKindCase{0x0B, Content::kNothing, 11},
                      SlotKindCase{0xA5, Content::kNothing, 0xA5}));

// The magic number is zeroed, so a reader that tested the superblock would find no volume here.
// For type 0x83 the feature bits and the name are taken all the same, and journal plus extents
// gives EXT4.
TEST(MbrSlots, LinuxSlotTakesExtVersionWithoutTestingTheSuperblock) {
    DiskImage image(kDiskSectors);
    image.Sign(0);
    test::PutSlot(image, 0, 0, {0x83, 2048, 2048});
    test::PutExt(image, 2048,
                 {.magic = 0,
                  .compatFeatures = test::kExtCompatJournal,
                  .incompatFeatures = test::kExtIncompatExtents,
                  .volumeName = "home"});
    auto parts = Parse(image);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].kind, 131);
    EXPECT_EQ(parts[0].extVersion, "EXT4");
    EXPECT_EQ(parts[0].label, "home");
    EXPECT_EQ(parts[0].sectorCount, 2048u);  // the slot's count, not the superblock's
}

// Extended, dynamic and empty slots make no entry and use no number.
TEST(MbrSlots, SkippedSlotsTakeNoNumber) {
    // The rows are two extended types, a dynamic one, a usable type with no sectors, and an empty
    // type with sectors. Sector 4096 is blank, so following the extended slots adds no logical
    // partition either. The slot after the skipped one must therefore be Partition0.
    const MbrSlot skipped[] = {{0x05, 4096, 100}, {0x0F, 4096, 100}, {0x42, 4096, 100},
                               {0x0C, 4096, 0},   {0x00, 4096, 100}};
    for (const MbrSlot& slot : skipped) {
        DiskImage image(kDiskSectors);
        image.Sign(0);
        test::PutSlot(image, 0, 0, slot);
        test::PutSlot(image, 0, 1, {0x0C, 2048, 1000});
        auto parts = Parse(image);
        ASSERT_EQ(parts.size(), 1u) << std::hex << int(slot.type) << " count " << slot.count;
        EXPECT_EQ(parts[0].name, "Partition0");
        EXPECT_EQ(parts[0].startSector, 2048u);
    }
}

// --- extended partitions --------------------------------------------------------

constexpr uint32_t kExtendedStart = 4096;
// With the extended partition at 4096 the second record lies at sector 5096 and the third at 6096.
constexpr uint32_t kSecondEbr = 1000;  // links, relative to the extended start
constexpr uint32_t kThirdEbr = 2000;

// Primary NTFS, then an extended partition whose chain holds three logicals.
DiskImage ThreeLogicals() {
    DiskImage image(kDiskSectors);
    image.Sign(0);
    test::PutSlot(image, 0, 0, {0x07, 2048, 1000});
    test::PutNtfs(image, 2048, {.totalSectors = 1000, .label = u"Win"});
    test::PutSlot(image, 0, 1, {0x0F, kExtendedStart, 4000});

    // Each record uses slot 0 for its logical partition and slot 1 for the link to the next
    // record. A logical's start counts from its own record, a link from the start of the extended
    // partition. The logicals thus begin at 4159, 5159 and 6159.
    uint64_t ebr1 = kExtendedStart, ebr2 = kExtendedStart + kSecondEbr, ebr3 = kExtendedStart + kThirdEbr;
    test::PutSlot(image, ebr1, 0, {0x06, 63, 500});
    test::PutFat16(image, ebr1 + 63, {.totalSectors16 = 500, .root = {{"LOGIC1", 0x08}}});
    test::PutSlot(image, ebr1, 1, {0x05, kSecondEbr, 600});
    image.Sign(ebr1);

    // No volume is written for this logical, so the type byte stands and the expected entry has
    // kind 12 and an empty label.
    test::PutSlot(image, ebr2, 0, {0x0C, 63, 400});
    // The link is 2000 from the start of the extended partition, sector 6096. Counted from this
    // record it would lead to 7096, which is blank, and the third logical would be lost.
    test::PutSlot(image, ebr2, 1, {0x05, kThirdEbr, 600});
    image.Sign(ebr2);

    test::PutSlot(image, ebr3, 0, {0x83, 63, 300});
    test::PutExt(image, ebr3 + 63, {.compatFeatures = test::kExtCompatJournal, .volumeName = "home"});
    image.Sign(ebr3);
    return image;
}

// Primaries have table level 1 and logicals level 2, but one run of numbers covers both. The size
// is asserted first because the loop below indexes the four expected rows by it.
TEST(ExtendedPartitions, LogicalsAreNumberedAfterThePrimaries) {
    DiskImage image = ThreeLogicals();
    auto parts = Parse(image);
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(Names(parts), (std::vector<std::string>{"Partition0", "Partition1", "Partition2", "Partition3"}));

    const struct {
        uint64_t start, count;
        uint8_t level;
        FsKind kind;
        const char* label;
    } expected[] = {
        {2048, 1000, 1, 7, "Win"},
        {kExtendedStart + 63, 500, 2, 6, "LOGIC1     "},
        {kExtendedStart + kSecondEbr + 63, 400, 2, 12, ""},
        {kExtendedStart + kThirdEbr + 63, 300, 2, 131, "home"},
    };
    for (size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(parts[i].name);
        EXPECT_EQ(parts[i].startSector, expected[i].start);
        EXPECT_EQ(parts[i].sectorCount, expected[i].count);
        EXPECT_EQ(parts[i].tableLevel, expected[i].level);
        EXPECT_EQ(parts[i].kind, expected[i].kind);
        EXPECT_EQ(parts[i].label, expected[i].label);
    }
    EXPECT_EQ(parts[3].extVersion, "EXT3");
}

// The parameter is the link value written into the last record, relative to the start of the
// extended partition.
class ExtendedLoopTest : public ::testing::TestWithParam<uint32_t> {};

// A chain whose last record links back to an earlier one (or itself) ends,
// and each logical is listed once.
TEST_P(ExtendedLoopTest, LoopingChainEnds) {
    DiskImage image = ThreeLogicals();
    // Slot 1 of the third record is empty in ThreeLogicals, which ends the chain there. Filling it
    // closes the loop, while the logicals and their order stay as they were.
    test::PutSlot(image, kExtendedStart + kThirdEbr, 1, {0x05, GetParam(), 600});
    auto parts = Parse(image);
    EXPECT_EQ(Names(parts), (std::vector<std::string>{"Partition0", "Partition1", "Partition2", "Partition3"}));
}

// The links lead back to the first record (0), to the second (1000) and from the third to itself
// (2000).
INSTANTIATE_TEST_SUITE_P(Links, ExtendedLoopTest, ::testing::Values(0u, kSecondEbr, kThirdEbr));

// Breaking a record's signature drops that record and those behind it, but keeps what was read
// before. With the second record unsigned, the primary and the first logical remain, which makes
// 2; with the third unsigned, 3 remain.
TEST(ExtendedPartitions, UnsignedChainRecordEndsTheChain) {
    const struct {
        uint64_t unsignedRecord;
        size_t partitions;
    } cases[] = {
        {kExtendedStart, 4},  // the first record is read without the test
        {kExtendedStart + kSecondEbr, 2},
        {kExtendedStart + kThirdEbr, 3},
    };
    for (const auto& c : cases) {
        DiskImage image = ThreeLogicals();
        // Bytes 510 and 511 of a sector hold the 0x55 0xAA signature.
        image.Put16(c.unsignedRecord * test::kSector + 510, 0);
        EXPECT_EQ(Parse(image).size(), c.partitions) << "unsigned EBR at " << c.unsignedRecord;
    }
}

// A chain of `records` EBRs one sector apart, each linking to the next; only
// those listed in withLogical hold a logical partition.
DiskImage LongChain(uint32_t records, const std::vector<uint32_t>& withLogical, bool everyRecord) {
    // Record k lies at sector 64 + k and its logical at 2064 + k. Even with 1025 records the last
    // record is at 1088, below the first logical's sector, so no two overlap. The image is 8
    // sectors longer than that needs.
    constexpr uint32_t kStart = 64, kLogicalOffset = 2000;
    DiskImage image(kStart + records + kLogicalOffset + 8);
    image.Sign(0);
    test::PutSlot(image, 0, 0, {0x05, kStart, records + kLogicalOffset + 1});
    for (uint32_t k = 0; k < records; ++k) {
        bool logical = everyRecord || std::find(withLogical.begin(), withLogical.end(), k) != withLogical.end();
        if (logical) test::PutSlot(image, kStart + k, 0, {0x0C, kLogicalOffset, 1});
        // The link counts from the start of the extended partition, so record k points to k + 1.
        // The last record gets no link, and the chain ends there.
        if (k + 1 < records) test::PutSlot(image, kStart + k, 1, {0x05, k + 1, 1});
        image.Sign(kStart + k);
    }
    return image;
}

// All 300 records hold a logical, so only the limit can end the list. The names run to
// Partition255 because numbering starts at 0.
TEST(ExtendedPartitions, StopsAt256Logicals) {
    DiskImage image = LongChain(300, {}, true);
    auto parts = Parse(image);
    ASSERT_EQ(parts.size(), 256u);
    EXPECT_EQ(parts.front().name, "Partition0");
    EXPECT_EQ(parts.back().name, "Partition255");
    EXPECT_EQ(parts.back().tableLevel, 2);
}

// Only the last record holds a logical, so the limit of 256 logicals cannot interfere. With 1024
// records that logical is found; with 1025 it sits one record past the limit and the list is
// empty.
TEST(ExtendedPartitions, ReadsAtMost1024Records) {
    // Record k + 1 of the walk is the EBR at index k.
    DiskImage within = LongChain(1024, {1023}, false);
    EXPECT_EQ(Parse(within).size(), 1u);
    DiskImage beyond = LongChain(1025, {1024}, false);
    EXPECT_TRUE(Parse(beyond).empty());
}

// --- GUID partition tables --------------------------------------------------------

void PutProtectiveMbr(DiskImage& image, uint32_t count = kDiskSectors - 1) {
    // Without the signature the sector would not count as an MBR. The default count of 8191 covers
    // the disk from sector 1 to its end, which keeps the slot a pointer to the GPT even when the
    // header is damaged.
    image.Sign(0);
    test::PutSlot(image, 0, 0, {0xEE, 1, count});
}

// GPT entries give the first and the last sector, both included, so 4096 to 6143 is 2048 sectors.
// Only the entry with a recognised volume gets a suffix, and its number counts the partitions
// listed before it, here 2.
TEST(GuidPartitionTable, NtfsThirdEntryIsNamedWithNumberTwo) {
    DiskImage image(kDiskSectors);
    PutProtectiveMbr(image);
    test::PutGpt(image, {}, {{test::kLinuxDataType, 2048, 2099, u"swap"},
                             {test::kBasicDataType, 2100, 2199, u"empty"},
                             {test::kBasicDataType, 4096, 6143, u"Data"}});
    test::PutNtfs(image, 4096, {.totalSectors = 2048, .label = u"Store"});
    auto parts = Parse(image);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(Names(parts), (std::vector<std::string>{"swap", "empty", "Data(NTFS)2"}));
    EXPECT_EQ(parts[0].kind, 0);
    EXPECT_EQ(parts[1].kind, 0);
    EXPECT_EQ(parts[2].kind, 7);
    EXPECT_EQ(parts[2].label, "Store");
    EXPECT_EQ(parts[2].startSector, 4096u);
    EXPECT_EQ(parts[2].sectorCount, 2048u);
    EXPECT_EQ(parts[2].tableLevel, 1);
}

// A row for one volume inside a GPT entry. The write function gets the entry's first sector. The
// members with defaults need to be named only by volumes that fill them, mainly ext and HFS.
struct GptProbeCase {
    const char* what;
    test::Guid type;
    std::function<void(DiskImage&, uint64_t)> write;
    FsKind kind;
    std::string name;
    std::string label;
    uint64_t sectors = 2048;  // the entry's own size unless the volume says otherwise
    std::string extVersion = "";
    std::string fsName = "";
    uint32_t hfsFlavor = 0;
    bool diskPath = false;
};

class GptProbeTest : public ::testing::TestWithParam<GptProbeCase> {};

// The volume sits in the second entry, so its suffix number is 1.
TEST_P(GptProbeTest, IdentifiesTheVolume) {
    const GptProbeCase& c = GetParam();
    DiskImage image(kDiskSectors);
    PutProtectiveMbr(image);
    // The first entry holds nothing and is there only to push the volume to number 1, so that a
    // suffix fixed at 0 would be noticed.
    test::PutGpt(image, {}, {{test::kLinuxDataType, 2048, 2099, u"boot"}, {c.type, 4096, 6143, u"Vol"}});
    c.write(image, 4096);
    auto parts = Parse(image);
    ASSERT_EQ(parts.size(), 2u) << c.what;
    const PartitionEntry& p = parts[1];
    EXPECT_EQ(p.kind, c.kind) << c.what;
    EXPECT_EQ(p.name, c.name) << c.what;
    EXPECT_EQ(p.label, c.label) << c.what;
    EXPECT_EQ(p.startSector, 4096u) << c.what;
    EXPECT_EQ(p.sectorCount, c.sectors) << c.what;
    EXPECT_EQ(p.extVersion, c.extVersion) << c.what;
    EXPECT_EQ(p.fsName, c.fsName) << c.what;
    EXPECT_EQ(p.hfsFlavor, c.hfsFlavor) << c.what;
    EXPECT_EQ(p.diskPath, c.diskPath ? kDiskPath : "") << c.what;
}

// The entry's type does not decide: NTFS is found under an HFS+ type and FAT12 under a Linux one.
// The HFS rows tell their variants apart by the flavour values 1, 2 and 4, while "hfsx" gets the
// kind 25 but neither flavour nor name. The oversized ext2 claims 800000 sectors and is cut at the
// end of the disk, 8192 - 4096 = 4096, not at the end of its entry.
const GptProbeCase kGptProbeCases[] = {
    {"fat32 basic data", test::kBasicDataType,
     [](DiskImage& i, uint64_t s) { test::PutFat32(i, s, {.totalSectors = 2048, .root = {{"PHOTOS", 0x08}}}); }, 11,
     "Vol(fat)1", "PHOTOS     "},
    {"fat32 efi system", test::kEfiSystemType,
     [](DiskImage& i, uint64_t s) { test::PutFat32(i, s, {.totalSectors = 2048}); }, 11, "Vol(fat)1", ""},
    {"fat16 basic data", test::kBasicDataType,
     [](DiskImage& i, uint64_t s) { test::PutFat16(i, s, {.totalSectors16 = 2048, .root = {{"OLD", 0x08}}}); }, 6,
     "Vol(fat)1", "OLD        "},
    {"exfat basic data", test::kBasicDataType,
     [](DiskImage& i, uint64_t s) { test::PutExfat(i, s, {.totalSectors = 2048, .label = u"Cam"}); }, 5,
     "Vol(exFat)1", "Cam"},
    {"ntfs in hfs+ type", test::kHfsPlusType,
     [](DiskImage& i, uint64_t s) { test::PutNtfs(i, s, {.totalSectors = 2048, .label = u"X"}); }, 7, "Vol(NTFS)1",
     "X"},
    {"ext4 basic data", test::kBasicDataType,
     [](DiskImage& i, uint64_t s) {
         // 1000 blocks of 1 KiB are 2000 sectors. The entry has 2048, so the expected count shows
         // that the superblock's size is used for ext volumes.
         test::PutExt(i, s,
                      {.blocksLo = 1000,
                       .compatFeatures = test::kExtCompatJournal,
                       .incompatFeatures = test::kExtIncompatExtents,
                       .volumeName = "rootfs"});
     },
     131, "VolPartition1", "rootfs", 2000, "EXT4"},
    {"ext2 larger than the disk", test::kBasicDataType,
     [](DiskImage& i, uint64_t s) { test::PutExt(i, s, {.blocksLo = 100000, .logBlockSize = 2}); }, 131,
     "VolPartition1", "", kDiskSectors - 4096, "EXT2"},
    {"hfs+", test::kHfsPlusType, [](DiskImage& i, uint64_t s) { test::PutHfs(i, s, "H+"); }, 25, "Vol", "only hfs+",
     2048, "", "HFS+", 2, true},
    {"hfs", test::kHfsPlusType, [](DiskImage& i, uint64_t s) { test::PutHfs(i, s, "BD", "", "Old Mac"); }, 25, "Vol",
     "Old Mac", 2048, "", "HFS", 1, true},
    {"hfs+ in hfs", test::kHfsPlusType, [](DiskImage& i, uint64_t s) { test::PutHfs(i, s, "BD", "H+", "Wrap"); }, 25,
     "Vol", "Wrap", 2048, "", "HFS+ in HFS", 4, true},
    {"hfsx", test::kHfsPlusType, [](DiskImage& i, uint64_t s) { test::PutHfs(i, s, "HX"); }, 25, "Vol", ""},
    {"ntfs in a linux-data entry", test::kLinuxDataType,
     [](DiskImage& i, uint64_t s) { test::PutNtfs(i, s, {.totalSectors = 2048, .label = u"X"}); }, 7, "Vol(NTFS)1",
     "X"},
    {"fat12 in a linux-data entry", test::kLinuxDataType,
     [](DiskImage& i, uint64_t s) {
         test::PutFat16(i, s, {.totalSectors16 = 2048});
         // The volume is built as FAT16, then the file system text at byte 54 of its boot sector
         // is replaced, which alone turns the expected kind from 6 into 1.
         i.PutText(s * test::kSector + 54, "FAT12");
     },
     1,
     "Vol(fat)1", ""},
    {"basic data holding nothing", test::kBasicDataType, [](DiskImage&, uint64_t) {}, 0, "Vol", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, GptProbeTest, ::testing::ValuesIn(kGptProbeCases));

// Covers characters outside ASCII and a name that fills its field. The second name uses all 36
// units and so has no terminator; the reader has to stop by length.
TEST(GuidPartitionTable, NameIsUtf16AndAtMost36Units) {
    DiskImage image(kDiskSectors);
    PutProtectiveMbr(image);
    // Entries of 256 bytes leave room after the 72-byte name field.
    test::PutGpt(image, {.entrySize = 256}, {{test::kLinuxDataType, 2048, 2099, u"Donn\u00E9es \U0001F600"},
                                             {test::kLinuxDataType, 3000, 3099, std::u16string(36, u'x')}});
    // The array starts at sector 2, the second entry is 256 bytes in, and its name field starts at
    // byte 56 and is 72 bytes long. The four letters therefore lie directly behind the field, and
    // a reader running past it would add them to the name.
    image.PutUtf16(2 * test::kSector + 256 + 56 + 72, u"yyyy");
    auto parts = Parse(image);
    ASSERT_EQ(parts.size(), 2u);
    // The string literal is split because "e" is a hex digit and would otherwise be read as part
    // of the \xA9 escape. The emoji is a surrogate pair in UTF-16 and must come out as one
    // four-byte UTF-8 sequence.
    EXPECT_EQ(parts[0].name, "Donn\xC3\xA9" "es \xF0\x9F\x98\x80");
    EXPECT_EQ(parts[1].name, std::string(36, 'x'));
}

// An entry is dropped when its last sector lies before its first, when its first sector is 0 or
// when its type is all zero. First and last being equal is valid and means one sector.
TEST(GuidPartitionTable, SkipsReversedEntriesAndHoles) {
    DiskImage image(kDiskSectors);
    PutProtectiveMbr(image);
    test::PutGpt(image, {}, {{test::kLinuxDataType, 2048, 2099, u"A"},
                             {test::kLinuxDataType, 3000, 2999, u"reversed"},
                             {test::kLinuxDataType, 3000, 3000, u"one sector"},
                             {test::kLinuxDataType, 0, 100, u"first sector zero"},
                             {{}, 5000, 5099, u"no type"},
                             {},
                             {test::kLinuxDataType, 4000, 4099, u"after the holes"}});
    auto parts = Parse(image);
    EXPECT_EQ(Names(parts), (std::vector<std::string>{"A", "one sector", "after the holes"}));
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[1].sectorCount, 1u);
    EXPECT_EQ(parts[2].startSector, 4000u);
    EXPECT_EQ(parts[2].sectorCount, 100u);
}

// An entry after a hole takes the next number, as after an empty MBR slot:
// the partitions listed are numbered 0, 1, 2, ... whatever lies between them.
TEST(GuidPartitionTable, HolesTakeNoNumber) {
    DiskImage image(kDiskSectors);
    PutProtectiveMbr(image);
    // The used entries are at indexes 1 and 3 of the array, but are listed with numbers 0 and 1.
    test::PutGpt(image, {}, {{},
                             {test::kBasicDataType, 2048, 4095, u"Data"},
                             {},
                             {test::kBasicDataType, 4096, 6143, u"More"}});
    test::PutNtfs(image, 2048, {.totalSectors = 2048});
    test::PutFat16(image, 4096, {.totalSectors16 = 2048});
    auto parts = Parse(image);
    EXPECT_EQ(Names(parts), (std::vector<std::string>{"Data(NTFS)0", "More(fat)1"}));
}

// The whole 128-entry array is walked, however many entries are in use.
TEST(GuidPartitionTable, LastOfAHundredAndTwentyEightEntriesIsRead) {
    DiskImage image(kDiskSectors);
    PutProtectiveMbr(image);
    // Entries 0 to 126 are left empty, so a walk that ended at the first unused entry would find
    // nothing.
    std::vector<test::GptEntry> entries(128);
    entries[127] = {test::kLinuxDataType, 6000, 6999, u"last"};
    test::PutGpt(image, {}, entries);
    auto parts = Parse(image);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].name, "last");
    EXPECT_EQ(parts[0].startSector, 6000u);
}

// A disk whose primary table says "primary" and whose backup says "backup".
DiskImage DiskWithBackup() {
    // Both copies start out with the entries "one" and "two". Tests rename the first entry in one
    // copy, and the name that comes back shows which copy was read.
    DiskImage image(kDiskSectors);
    PutProtectiveMbr(image);
    test::PutGpt(image, {.backup = true}, {{test::kLinuxDataType, 2048, 2099, u"one"},
                                           {test::kLinuxDataType, 3000, 3099, u"two"}});
    return image;
}

// Finds the backup's entry array through the backup header in the disk's last sector. Bytes 72 to
// 79 of a GPT header hold the array's first sector, and the result is turned into a byte offset.
// The image must have a backup header there.
uint64_t BackupArrayByte(DiskImage& image) {
    uint64_t at = (kDiskSectors - 1) * test::kSector + 72;
    uint64_t sector = 0;
    // The number is little-endian, so the loop goes from the highest byte down: DF 1F followed by
    // six zero bytes gives 0x1FDF, sector 8159.
    for (int i = 7; i >= 0; --i) sector = sector << 8 | image.bytes()[at + i];
    return sector * test::kSector;
}

// Renames the first entry of the table whose array starts at arrayByte, and
// seals that table again.
void RenameFirstEntry(DiskImage& image, uint64_t headerSector, uint64_t arrayByte, std::u16string_view name) {
    // The name field starts 56 bytes into an entry. Sealing afterwards keeps the changed copy
    // intact, so a test can tell the copies apart without making either of them invalid.
    image.PutUtf16(arrayByte + 56, name);
    test::SealGpt(image, headerSector);
}

// Both copies are valid and only the backup says "bak", so reading "one" proves that the primary
// is preferred.
TEST(GuidPartitionTable, IntactPrimaryIsReadBeforeTheBackup) {
    DiskImage image = DiskWithBackup();
    RenameFirstEntry(image, kDiskSectors - 1, BackupArrayByte(image), u"bak");
    EXPECT_EQ(Names(Parse(image)), (std::vector<std::string>{"one", "two"}));
}

TEST(GuidPartitionTable, DamagedPrimaryHeaderIsReadFromTheBackup) {
    // Each row spoils the primary header in one way. Rows that call SealGpt leave the checksums
    // matching, so that the odd field itself has to be noticed and not just a failed CRC.
    const struct {
        const char* what;
        std::function<void(DiskImage&)> damage;
    } cases[] = {
        {"header CRC", [](DiskImage& i) { i.Put8(test::kSector + 16, i.bytes()[test::kSector + 16] ^ 1); }},
        {"more entries than fit before the first usable sector", [](DiskImage& i) {
             // Byte 80 holds the entry count. 128 entries of 128 bytes fill 32 sectors exactly, so
             // the 129th would reach into a 33rd.
             i.Put32(test::kSector + 80, 129);
             test::SealGpt(i, 1);
         }},
        {"array position", [](DiskImage& i) { i.Put64(test::kSector + 72, 3); }},
        {"signature", [](DiskImage& i) { i.PutText(test::kSector, "EFI TRAP"); }},
        {"sector of zeros", [](DiskImage& i) { std::fill_n(i.bytes().begin() + test::kSector, test::kSector, 0); }},
        {"header size", [](DiskImage& i) {
             // A header of 600 bytes would not fit into its 512-byte sector.
             i.Put32(test::kSector + 12, 600);
             test::SealGpt(i, 1);
         }},
        {"own position", [](DiskImage& i) {
             // Byte 24 is where the header states its own sector. It says 2 here while the header
             // lies in sector 1.
             i.Put64(test::kSector + 24, 2);
             test::SealGpt(i, 1);
         }},
    };
    for (const auto& c : cases) {
        DiskImage image = DiskWithBackup();
        // The backup is renamed while the image is still sound, and the damage comes afterwards.
        // Every row starts from a new image, so the damage does not add up.
        RenameFirstEntry(image, kDiskSectors - 1, BackupArrayByte(image), u"bak");
        c.damage(image);
        auto parts = Parse(image);
        EXPECT_EQ(Names(parts), (std::vector<std::string>{"bak", "two"})) << c.what;
        if (parts.size() == 2) {
            EXPECT_EQ(parts[1].startSector, 3000u) << c.what;
        }
    }
}

// The primary header stays valid in itself; only the array's own checksum shows the change. Both
// names must then come from the backup, not just the changed one.
TEST(GuidPartitionTable, DamagedPrimaryArrayIsReadFromTheBackup) {
    DiskImage image = DiskWithBackup();
    RenameFirstEntry(image, kDiskSectors - 1, BackupArrayByte(image), u"bak");
    // One byte of the primary array changes; its header's CRC of the array no longer holds.
    image.PutUtf16(2 * test::kSector + 56, u"0");
    EXPECT_EQ(Names(Parse(image)), (std::vector<std::string>{"bak", "two"}));
}

// A disk that grew after it was partitioned: the backup is where the primary
// header says, not in the last sector.
TEST(GuidPartitionTable, BackupIsAlsoLookedForWhereThePrimarySaysItIs) {
    // The small disk is prepared in full before it is copied: its backup is renamed and its
    // primary header damaged. In the grown image the backup header still lies in sector 8191,
    // while the last sector is 16383 and blank. The primary fails its checksum, yet its statement
    // of where the backup lies is still followed.
    DiskImage small = DiskWithBackup();
    RenameFirstEntry(small, kDiskSectors - 1, BackupArrayByte(small), u"bak");
    small.Put8(test::kSector + 16, small.bytes()[test::kSector + 16] ^ 1);
    DiskImage grown(2 * kDiskSectors);
    std::copy(small.bytes().begin(), small.bytes().end(), grown.bytes().begin());
    // Replaces the copied slot with one that covers the larger disk, 16383 sectors from sector 1.
    PutProtectiveMbr(grown, 2 * kDiskSectors - 1);
    EXPECT_EQ(Names(Parse(grown)), (std::vector<std::string>{"bak", "two"}));
}

// Neither copy checks out: the primary is read as it stands.
TEST(GuidPartitionTable, TableWithoutAnIntactCopyIsReadFromThePrimary) {
    // Flips one bit in the CRC field of both headers, so neither copy checks out. The capital
    // letter is then written only to the primary array, and "One" shows that the primary was read.
    DiskImage image = DiskWithBackup();
    image.Put8(test::kSector + 16, image.bytes()[test::kSector + 16] ^ 1);
    image.Put8((kDiskSectors - 1) * test::kSector + 16, image.bytes()[(kDiskSectors - 1) * test::kSector + 16] ^ 1);
    image.PutUtf16(2 * test::kSector + 56, u"O");
    EXPECT_EQ(Names(Parse(image)), (std::vector<std::string>{"One", "two"}));
    // Without any backup either.
    DiskImage alone(kDiskSectors);
    PutProtectiveMbr(alone);
    test::PutGpt(alone, {}, {{test::kLinuxDataType, 2048, 2099, u"one"}});
    alone.Put8(test::kSector + 16, alone.bytes()[test::kSector + 16] ^ 1);
    EXPECT_EQ(Names(Parse(alone)), (std::vector<std::string>{"one"}));
}

// Three layouts of the same disk: a primary FAT32 slot, the GPT pointer, and
// an extended partition with one logical.
DiskImage HybridDisk(uint32_t entryCount, uint32_t entrySize) {
    // Slot 0 is an ordinary partition, slot 1 the GPT pointer and slot 2 an extended partition
    // whose record at sector 7200 holds a logical at 7263. The record needs no signature because
    // the first of a chain is read without that test. The pointer claims the maximum count, so it
    // stays a pointer when the header is damaged.
    DiskImage image(kDiskSectors);
    image.Sign(0);
    test::PutSlot(image, 0, 0, {0x0C, 7000, 100});
    test::PutSlot(image, 0, 1, {0xEE, 1, 0xFFFFFFFF});
    test::PutSlot(image, 0, 2, {0x0F, 7200, 900});
    test::PutSlot(image, 7200, 0, {0x0C, 63, 100});
    test::PutGpt(image, {.arraySector = 2, .entrySize = entrySize, .entryCount = entryCount},
                 {{test::kLinuxDataType, 2048, 2099, u"G0"}, {test::kLinuxDataType, 3000, 3099, u"G1"}});
    return image;
}

// Byte 16 starts the header's own CRC field. Flipping a bit there damages the checksum and leaves
// every other field readable.
void BreakPrimaryHeader(DiskImage& image) { image.Put8(test::kSector + 16, image.bytes()[test::kSector + 16] ^ 1); }

// A hybrid MBR: the slots beside its 0xEE one mirror GPT entries, and an
// intact GPT header makes the GPT the table. Without one the pointer slot is
// followed (the GPT read as it stands) and the MBR slots after it number on.
TEST(GuidPartitionTable, HybridMbrIsReadAsItsGpt) {
    // With the header intact only the GPT entries are listed. With it damaged the walk gives slot
    // 0 the number 0, the two GPT entries 1 and 2, and so the logical becomes Partition3.
    DiskImage image = HybridDisk(2, 128);
    DiskEntry disk = ParseDisk(image);
    EXPECT_EQ(Names({disk.partitions.begin(), disk.partitions.end()}), (std::vector<std::string>{"G0", "G1"}));
    EXPECT_TRUE(disk.hybridMbr);

    BreakPrimaryHeader(image);
    disk = ParseDisk(image);
    EXPECT_EQ(Names({disk.partitions.begin(), disk.partitions.end()}),
              (std::vector<std::string>{"Partition0", "G0", "G1", "Partition3"}));
    EXPECT_FALSE(disk.hybridMbr);
}

// Puts a Linux-data entry named name at index of the primary array and seals
// the table again.
void PutEntryAt(DiskImage& image, uint32_t index, uint64_t first, std::u16string_view name) {
    // Takes the array to start at sector 2 with 128-byte entries, as HybridDisk(count, 128) builds
    // it. Index 200 is at byte 1024 + 25600 = 26624. The fields are the type at 0, the first
    // sector at 32, the last at 40 and the name at 56; the entry covers ten sectors.
    uint64_t at = 2 * test::kSector + uint64_t{index} * 128;
    image.PutBytes(at, test::kLinuxDataType);
    image.Put64(at + 32, first);
    image.Put64(at + 40, first + 9);
    image.PutUtf16(at + 56, name);
    test::SealGpt(image, 1);
}

// Above 128 entries, those that fit before the first usable sector are
// walked: never fewer than 128, never more than 1 MiB of them.
TEST(GuidPartitionTable, LargerArrayIsWalkedAsFarAsItFitsBeforeTheFirstUsableSector) {
    // 256 entries take 64 sectors, 2 to 65, so a first usable sector of 66 lets all of them in.
    // With 34 there is room for 32 sectors, which is 128 entries, and index 200 is left out. In
    // the last row 1 MiB / 128 = 8192 entries are walked, so index 8191 is listed and 8192 is not.
    const struct {
        const char* what;
        uint32_t count;
        uint64_t firstUsable;
        std::vector<std::string> names;
    } cases[] = {
        {"256 entries in 64 sectors", 256, 66, {"G0", "G1", "E200"}},
        {"room for 128 of 256", 256, 34, {"G0", "G1"}},
        {"first usable sector before the array", 256, 1, {"G0", "G1"}},
        {"count and first usable sector of a hostile header", 0xFFFFFFFFu, uint64_t{1} << 40,
         {"G0", "G1", "E200", "E8191"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DiskImage image = HybridDisk(c.count, 128);
        // Byte 40 of the header is the first usable sector. It is set before the PutEntryAt calls
        // because those seal the table again, and the header has to be intact when it is parsed.
        image.Put64(test::kSector + 40, c.firstUsable);
        PutEntryAt(image, 200, 4000, u"E200");
        PutEntryAt(image, 8191, 5000, u"E8191");
        PutEntryAt(image, 8192, 6000, u"E8192");
        EXPECT_EQ(Names(Parse(image)), c.names);
    }
}

// sgdisk --resize-table=256 with partitions 1 and 200, each formatted by
// mkfs.fat; then with the primary header overwritten, so that the backup's
// array (before the disk's last sector) is read.
TEST(GuidPartitionTable, ToolMadeTableOf256EntriesListsItsLastPartitions) {
    if (auto missing = test::FirstMissingProgram({"sgdisk", "mkfs.fat"}); !missing.empty()) {
        GTEST_SKIP() << missing << " is missing";
    }
    test::ScratchFolder scratch;
    const std::string path = (scratch.path() / "gpt256.img").string();
    const uint64_t sectors = 40 * 2048;
    std::ofstream(path, std::ios::binary).close();
    std::filesystem::resize_file(path, sectors * test::kSector);
    auto run = [](const std::vector<std::string>& argv) {
        std::vector<std::string> command = argv;
        command[0] = test::FindProgram(argv[0]);
        auto result = test::RunCommand(command);
        EXPECT_EQ(result.exitStatus, 0) << argv[0] << ": " << result.err;
    };
    // 8 MiB are 16384 sectors, so partition 200 at 18432 begins right behind partition 1. Both
    // numbers lie in one table of 256 entries, the second beyond the usual 128.
    run({"sgdisk", "--resize-table=256", "-n", "1:2048:+8M", "-t", "1:0700", "-c", "1:first", "-n",
         "200:18432:+8M", "-t", "200:0700", "-c", "200:twohundred", path});
    for (auto [start, label] : {std::pair{"2048", "FIRST"}, std::pair{"18432", "TWOHUNDRED"}}) {
        // The volumes are written straight into the image: --offset gives the start in sectors, -h
        // records the same value as hidden sectors, and 8192 is the size in KiB, which equals the
        // partition's 16384 sectors.
        run({"mkfs.fat", "--invariant", "-F", "16", "-s", "1", "-h", start, "--offset", start, "-n", label, path,
             "8192"});
    }
    DiskImage image(sectors);
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(image.bytes().data()),
                                               static_cast<std::streamsize>(image.sizeBytes()));
    // The intact image has to be parsed first, because the second round overwrites the primary
    // header for good. The expected list is the same in both rounds, and GPT entry 200 is listed
    // as number 1.
    for (bool primaryLost : {false, true}) {
        SCOPED_TRACE(primaryLost ? "read from the backup" : "read from the primary");
        if (primaryLost) image.PutText(test::kSector, std::string(test::kSector, 'X'));
        auto parts = Parse(image);
        ASSERT_EQ(Names(parts), (std::vector<std::string>{"first(fat)0", "twohundred(fat)1"}));
        EXPECT_EQ(parts[1].startSector, 18432u);
        EXPECT_EQ(parts[1].sectorCount, 16384u);
        EXPECT_EQ(parts[1].kind, fs_kind::kFat16);
        EXPECT_EQ(parts[1].label, "TWOHUNDRED ");
    }
}

TEST(GuidPartitionTable, EntrySizeMustBe128To4096InStepsOf8) {
    // The refused sizes are 0, 120 below the minimum, 132 not a multiple of 8, and 4104 above the
    // maximum. 136 and 4096 show that sizes other than a power of two and the upper limit itself
    // are accepted.
    const struct {
        uint32_t size;
        bool usable;
    } cases[] = {{128, true}, {136, true}, {4096, true}, {0, false}, {120, false}, {132, false}, {4104, false}};
    for (const auto& c : cases) {
        DiskImage image = HybridDisk(2, c.size);
        auto names = Names(Parse(image));
        if (c.usable) {
            EXPECT_EQ(names, (std::vector<std::string>{"G0", "G1"})) << c.size;
        } else {
            // The MBR is walked up to the pointer slot, where parsing stops.
            EXPECT_EQ(names, (std::vector<std::string>{"Partition0"})) << c.size;
        }
    }
}

// An intact table with no entries still counts as the disk's table, so the MBR slots are not
// listed in its place. Once the header is damaged the walk runs over the MBR: the pointer slot
// adds nothing and takes no number, so the logical becomes Partition1.
TEST(GuidPartitionTable, EmptyTableGivesNoEntriesButTheWalkGoesOn) {
    DiskImage image = HybridDisk(0, 128);
    image.Put32(test::kSector + 80, 0);
    test::SealGpt(image, 1);
    EXPECT_TRUE(Parse(image).empty());
    BreakPrimaryHeader(image);
    EXPECT_EQ(Names(Parse(image)), (std::vector<std::string>{"Partition0", "Partition1"}));
}

// Describes the single 0xEE slot of a disk. The pointer value says what is expected over a damaged
// header; over an intact one the GPT is read in every row.
struct ProtectiveCase {
    uint32_t start;
    uint32_t count;
    uint64_t diskBytes;  // 0: the image's size
    bool pointer;
};

class ProtectiveSlotTest : public ::testing::TestWithParam<ProtectiveCase> {};

// Over an intact GPT header at sector 1 any 0xEE slot stands for the GPT.
// Over a damaged one, a 0xEE slot points at the GPT when it claims the
// maximum count or covers the disk from sector 1 to its end; otherwise it is
// an ordinary entry.
TEST_P(ProtectiveSlotTest, PointerOrOrdinarySlot) {
    const ProtectiveCase& c = GetParam();
    for (bool intact : {true, false}) {
        SCOPED_TRACE(intact ? "intact header" : "damaged header");
        DiskImage image(kDiskSectors);
        image.Sign(0);
        test::PutSlot(image, 0, 0, {0xEE, c.start, c.count});
        test::PutGpt(image, {}, {{test::kLinuxDataType, 2048, 4095, u"root"}});
        if (!intact) BreakPrimaryHeader(image);
        // The claimed disk size matters for the test of whether the slot reaches the end of the
        // disk, and it may be far larger than the image.
        DiskEntry disk = ParseDisk(image, c.diskBytes);
        // A 0xEE slot alone does not make a hybrid, since no other slot stands beside it.
        EXPECT_FALSE(disk.hybridMbr);
        ASSERT_EQ(disk.partitions.size(), 1u);
        const PartitionEntry& part = disk.partitions.front();
        if (intact || c.pointer) {
            EXPECT_EQ(part.name, "root");
            EXPECT_EQ(part.startSector, 2048u);
        } else {
            EXPECT_EQ(part.name, "Partition0");
            EXPECT_EQ(part.kind, 0xEE);
            EXPECT_EQ(part.startSector, c.start);
            EXPECT_EQ(part.sectorCount, c.count);
        }
    }
}

// That is 2^33 sectors, more than a 32-bit count can express, so a slot on such a disk can only
// qualify through the maximum count.
constexpr uint64_t kFourTiB = 4ull << 40;

// On the 8192-sector disk a count of 8191 from sector 1 just reaches the end and a larger one is
// accepted too. 8190 stops one sector short, and a slot starting at sector 2 fails although it
// reaches the end. On the 4 TiB disk the limit lies between 0xFFFFFFF7 and 0xFFFFFFF8, so values
// slightly below the true maximum still count as it.
INSTANTIATE_TEST_SUITE_P(Cases, ProtectiveSlotTest,
                         ::testing::Values(ProtectiveCase{1, kDiskSectors - 1, 0, true},
                                           ProtectiveCase{1, kDiskSectors + 100, 0, true},
                                           ProtectiveCase{1, kDiskSectors - 2, 0, false},
                                           ProtectiveCase{2, kDiskSectors - 2, 0, false},
                                           ProtectiveCase{1, 0xFFFFFFF7u, kFourTiB, false},
                                           ProtectiveCase{1, 0xFFFFFFF8u, kFourTiB, true},
                                           ProtectiveCase{1, 0xFFFFFFFFu, kFourTiB, true}));

// --- whole-disk ext volume ---------------------------------------------------------

TEST(WholeDiskExt, UnsignedDiskHoldingExtGivesPartitionZero) {
    // The first volume has 1024 blocks of 1 KiB, so 2048 sectors, less than the disk; its own size
    // is reported. Without a journal it is EXT2, and the journal bit makes the second one EXT3.
    const struct {
        test::ExtSuperblock fields;
        uint64_t sectors;
        const char* version;
    } cases[] = {
        {{.blocksLo = 1024, .volumeName = "data"}, 2048, "EXT2"},
        {{.blocksLo = 100000, .logBlockSize = 2, .compatFeatures = test::kExtCompatJournal, .volumeName = "data"},
         kDiskSectors, "EXT3"},  // 800000 sectors claimed, clamped to the disk
    };
    for (const auto& c : cases) {
        // The image is never signed, so there is no MBR to read and the superblock is the only
        // thing to find.
        DiskImage image(kDiskSectors);
        test::PutExt(image, 0, c.fields);
        auto parts = Parse(image);
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0].name, "Partition0");
        EXPECT_EQ(parts[0].kind, 131);
        EXPECT_EQ(parts[0].startSector, 0u);
        EXPECT_EQ(parts[0].tableLevel, 1);
        EXPECT_EQ(parts[0].sectorCount, c.sectors);
        EXPECT_EQ(parts[0].extVersion, c.version);
        EXPECT_EQ(parts[0].label, "data");
    }
}

TEST(WholeDiskExt, BrokenSuperblockGivesNothing) {
    DiskImage image(kDiskSectors);
    // ext inodes are at least 128 bytes, so 64 marks the superblock as unusable and the disk must
    // come out empty rather than with a doubtful entry.
    test::PutExt(image, 0, {.inodeSize = 64});
    EXPECT_TRUE(Parse(image).empty());
}

}  // namespace
}  // namespace velmora
