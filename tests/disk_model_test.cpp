/*
 * Checks the pure text and number helpers behind the disk list, with no device or file touched.
 * Size, file type and descriptor strings are compared against tables of input and expected text,
 * where the streamed value names the failing row. The row tests build a DiskEntry in memory and
 * compare the whole list PartitionRowTexts returns, since the text of one row depends on the other
 * rows of that disk. Each test makes its own entries, so they can run in any order.
 */
#include "disk/disk_model.h"

#include <gtest/gtest.h>

#include "disk/enumerate_disks.h"
#include "disk/size_text.h"

namespace velmora {
namespace {

TEST(SizeText, UnitFollowsTheSizeInGigabytes) {
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0.0 KB"},
        {100 * 512, "50.0 KB"},
        {107374, "104.9 KB"},  // just below 0.0001 GB
        {107375, "0.1 MB"},    // just above
        {102400ull * 512, "50.0 MB"},
        {107374182, "102.4 MB"},  // just below 0.1 GB
        {107374183, "0.1 GB"},
        {409600ull * 512, "0.2 GB"},
        {2097152ull * 512, "1.0 GB"},
        {3ull << 40, "3072.0 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatSizeText(c.bytes), c.text) << c.bytes;
}

TEST(SizeText, SectorsToBytesSaturates) {
    EXPECT_EQ(SectorsToBytes(3), 1536u);
    // UINT64_MAX / 512 is 2^55 - 1, the largest count whose product fits, giving 2^64 - 512. One
    // sector more would wrap to 0, so the result is held at UINT64_MAX.
    EXPECT_EQ(SectorsToBytes(UINT64_MAX / 512), UINT64_MAX / 512 * 512);
    EXPECT_EQ(SectorsToBytes(UINT64_MAX / 512 + 1), UINT64_MAX);
}

// Sets only the two fields the row tests vary; everything else keeps the PartitionEntry defaults.
PartitionEntry Part(std::string name, std::string letter) {
    PartitionEntry p;
    p.name = std::move(name);
    p.driveLetter = std::move(letter);
    return p;
}

TEST(PartitionRows, DriveLetterShownOncePerDisk) {
    DiskEntry disk;
    for (auto p : {Part("Partition0", "C:"), Part("Partition1", "C:"), Part("Partition2", ""),
                   Part("Partition3", "/mnt/data"), Part("Partition4", "/mnt/data")}) {
        disk.partitions.push_back(p);
    }
    // The first row with a letter shows it in place of its name; later rows with the same letter
    // fall back to their own names.
    EXPECT_EQ(PartitionRowTexts(disk),
              (std::vector<std::string>{"C:", "Partition1", "Partition2", "/mnt/data", "Partition4"}));
}

// A letter another row already shows as its name is not shown twice either.
TEST(PartitionRows, LetterEqualToAnEarlierNameShowsTheName) {
    DiskEntry disk;
    disk.partitions.push_back(Part("D:", ""));
    disk.partitions.push_back(Part("Partition1", "D:"));
    EXPECT_EQ(PartitionRowTexts(disk), (std::vector<std::string>{"D:", "Partition1"}));
}

// A GPT entry without a name and without a volume recognised, and entries
// named alike, take "Partition" and their row's number; a unique text stays.
TEST(PartitionRows, BlankAndRepeatedTextsTakeTheRowNumber) {
    // Repeats are judged over the whole disk, not just earlier rows: of two "Linux filesystem"
    // entries the first is replaced too. The number is the row's index from 0, counting rows that
    // keep their text, hence "Partition2" after "swap".
    const struct {
        const char* what;
        std::vector<PartitionEntry> parts;
        std::vector<std::string> texts;
    } cases[] = {
        {"blank names", {Part("", ""), Part("(fat)1", ""), Part("", "")}, {"Partition0", "(fat)1", "Partition2"}},
        {"names alike",
         {Part("Linux filesystem", ""), Part("swap", ""), Part("Linux filesystem", "")},
         {"Partition0", "swap", "Partition2"}},
        {"a mount point stands for the name", {Part("", "/boot"), Part("", "")}, {"/boot", "Partition1"}},
    };
    for (const auto& c : cases) {
        DiskEntry disk;
        for (const auto& p : c.parts) disk.partitions.push_back(p);
        EXPECT_EQ(PartitionRowTexts(disk), c.texts) << c.what;
    }
}

TEST(PartitionRows, RowsOfOtherDisksDoNotCount) {
    DiskEntry first, second;
    first.partitions.push_back(Part("Partition0", "C:"));
    second.partitions.push_back(Part("Partition0", "C:"));
    EXPECT_EQ(PartitionRowTexts(second), (std::vector<std::string>{"C:"}));
    EXPECT_TRUE(PartitionRowTexts(DiskEntry{}).empty());
}

TEST(FileType, TextByKind) {
    const struct {
        FsKind kind;
        const char* text;
    } cases[] = {
        {1, "FAT12"}, {4, "FAT16"}, {6, "FAT16"}, {14, "FAT16"}, {11, "FAT32"}, {12, "FAT32"}, {7, "NTFS"}, {13, "NTFS"},
        {5, "exFAT"}, {0, ""},      {0x0F, ""},    {0xEE, ""},    {0x82, ""},
    };
    for (const auto& c : cases) {
        PartitionEntry p;
        p.kind = c.kind;
        // Filled in so that a kind with a fixed text, or with none, fails here if it picks up
        // either string. Only kinds 25 and 131 below take their text from these fields.
        p.fsName = "ignored";
        p.extVersion = "ignored";
        EXPECT_EQ(FileTypeText(p), c.text) << int(c.kind);
    }
    PartitionEntry hfs;
    hfs.kind = 25;
    hfs.fsName = "HFS+";
    EXPECT_EQ(FileTypeText(hfs), "HFS+");
    PartitionEntry ext;
    ext.kind = 131;
    ext.extVersion = "EXT4";
    EXPECT_EQ(FileTypeText(ext), "EXT4");
}

TEST(DiskModel, DefaultsAndKey) {
    PartitionEntry p;
    EXPECT_EQ(p.tableLevel, 1);
    EXPECT_EQ(p.sectorsPerCluster, 8u);
    EXPECT_EQ(p.bytesPerSector, 512u);
    EXPECT_EQ(p.source.stripeSectors, 128);
    EXPECT_EQ(p.kind, 0);
    DiskEntry disk;
    EXPECT_EQ(disk.blockSize, 512u);
    disk.vendorId = "ACME ";
    disk.productId = "Disk";
    disk.diskNumberText = "3";
    disk.productRevision = "1.0";
    // The key joins vendor, product, disk number and revision with no separator and no trimming:
    // the blank after "ACME" is the vendor's own, and "3" runs into "1.0".
    EXPECT_EQ(DiskKey(disk), "ACME Disk31.0");
}

TEST(DescriptorString, HexPairsOrPlainText) {
    // Hexadecimal decoding is tried first and dropped unless it yields printable text; the raw
    // string is then judged by itself, and one unprintable byte empties it.
    const struct {
        const char* raw;
        const char* text;
    } cases[] = {
        {"4142", "AB"},
        {"4a4B", "JK"},           // either case
        {"20204142", "AB"},       // decoded, then trimmed
        {"  ATA  ", "ATA"},       // not hexadecimal: plain, trimmed
        {"Samsung SSD", "Samsung SSD"},
        {"414", "414"},           // odd length: plain
        {"0102", "0102"},         // decodes to control bytes: plain
        {"Disk\x07", ""},         // plain with a non-printable byte
        {"Disk\xC3\xA9", ""},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeDescriptorString(c.raw), c.text) << '"' << c.raw << '"';
}

}  // namespace
}  // namespace velmora
