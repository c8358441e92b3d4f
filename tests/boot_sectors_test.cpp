/*
 * Checks the readers of on-disk volume structures against data built in memory: boot sectors of
 * NTFS, FAT32, FAT16 and exFAT, NTFS file records, ext superblocks and HFS headers. Many tests run
 * from tables: a builder makes a structure that passes, a row alters a field or so, and the
 * reader's answer is compared with the row's expected one. Structures are built afresh for a row,
 * so no change carries over to the next. CheckMftRecord alters the buffer it is given, so its
 * tests also look at the bytes it leaves behind.
 */
#include "disk/boot_sectors.h"

#include <functional>

#include <gtest/gtest.h>

#include "support/disk_builder.h"

namespace velmora {
namespace {

using test::DiskImage;

using Predicate = bool (*)(std::span<const uint8_t>);

// The span looks into the image's own bytes, so the image has to outlive it; the non-const
// reference refuses a temporary. It is 512 bytes long whatever sector size the volume states.
std::span<const uint8_t> FirstSector(DiskImage& image) { return std::span<const uint8_t>(image.bytes()).first(512); }

// What a builder makes must pass its own predicate, as the intact rows check. Otherwise a row that
// expects false could fail for some other reason than its change.
DiskImage Ntfs() {
    DiskImage image(64);
    test::PutNtfsBoot(image, 0, {.totalSectors = 64});
    return image;
}
DiskImage Fat32() {
    DiskImage image(128);
    test::PutFat32(image, 0, {.totalSectors = 128});
    return image;
}
// The total handed over is the 16-bit one, a field that FAT32 must leave at zero: the FAT32 row
// that sets offset 19 to 1 expects a refusal.
DiskImage Fat16() {
    DiskImage image(64);
    test::PutFat16(image, 0, {.totalSectors16 = 64});
    return image;
}
DiskImage Exfat() {
    DiskImage image(64);
    test::PutExfat(image, 0, {.totalSectors = 64});
    return image;
}

// A row holds the recipe for an image, not an image, so rows cannot see each other's changes.
struct BootCase {
    const char* what;
    DiskImage (*make)();
    Predicate test;
    // Empty for a row that takes the sector as built. Calling an empty std::function throws, so
    // the test body asks first.
    std::function<void(DiskImage&)> change;
    bool expected;
};

class BootSectorTest : public ::testing::TestWithParam<BootCase> {};

TEST_P(BootSectorTest, RecognisesOnlyWellFormedSectors) {
    const BootCase& c = GetParam();
    DiskImage image = c.make();
    if (c.change) c.change(image);
    EXPECT_EQ(c.test(FirstSector(image)), c.expected) << c.what;
}

// Offsets are bytes into the boot sector and values are stored low byte first: 11 is the sector
// size, 13 the sectors per cluster, 16 the FAT count, 17 the root entries, 22 the 16-bit FAT size.
// Put16(510, 0x55AA) therefore stores AA 55, the signature reversed, and must fail. Clearing byte
// 511 alone must fail too, so both signature bytes count. Rows on either side of a limit belong
// together: NTFS sectors of 4096 bytes pass, those of 8192 and 256 fail.
const BootCase kBootCases[] = {
    {"ntfs intact", Ntfs, IsNtfsBootSector, nullptr, true},
    {"ntfs no signature", Ntfs, IsNtfsBootSector, [](DiskImage& i) { i.Put16(510, 0); }, false},
    {"ntfs 4096-byte sectors", Ntfs, IsNtfsBootSector, [](DiskImage& i) { i.Put16(11, 4096); }, true},
    {"ntfs 8192-byte sectors", Ntfs, IsNtfsBootSector, [](DiskImage& i) { i.Put16(11, 8192); }, false},
    {"ntfs 256-byte sectors", Ntfs, IsNtfsBootSector, [](DiskImage& i) { i.Put16(11, 256); }, false},
    {"ntfs FAT count set", Ntfs, IsNtfsBootSector, [](DiskImage& i) { i.Put8(16, 2); }, false},
    {"ntfs root entries set", Ntfs, IsNtfsBootSector, [](DiskImage& i) { i.Put16(17, 1); }, false},
    {"ntfs FAT size set", Ntfs, IsNtfsBootSector, [](DiskImage& i) { i.Put16(22, 1); }, false},
    {"ntfs wrong OEM", Ntfs, IsNtfsBootSector, [](DiskImage& i) { i.PutText(3, "NTFX"); }, false},

    {"fat32 intact", Fat32, IsFat32BootSector, nullptr, true},
    {"fat32 no signature", Fat32, IsFat32BootSector, [](DiskImage& i) { i.Put8(511, 0); }, false},
    {"fat32 one FAT", Fat32, IsFat32BootSector, [](DiskImage& i) { i.Put8(16, 1); }, true},
    {"fat32 three FATs", Fat32, IsFat32BootSector, [](DiskImage& i) { i.Put8(16, 3); }, false},
    {"fat32 three-sector clusters", Fat32, IsFat32BootSector, [](DiskImage& i) { i.Put8(13, 3); }, false},
    {"fat32 no FAT length", Fat32, IsFat32BootSector, [](DiskImage& i) { i.Put32(36, 0); }, false},
    {"fat32 1024-byte sectors", Fat32, IsFat32BootSector, [](DiskImage& i) { i.Put16(11, 1024); }, true},
    {"fat32 1536-byte sectors", Fat32, IsFat32BootSector, [](DiskImage& i) { i.Put16(11, 1536); }, false},
    {"fat32 backup boot at 7", Fat32, IsFat32BootSector, [](DiskImage& i) { i.Put16(50, 7); }, false},
    {"fat32 backup boot at 0", Fat32, IsFat32BootSector, [](DiskImage& i) { i.Put16(50, 0); }, true},
    {"fat32 root entries set", Fat32, IsFat32BootSector, [](DiskImage& i) { i.Put16(17, 512); }, false},
    {"fat32 16-bit total set", Fat32, IsFat32BootSector, [](DiskImage& i) { i.Put16(19, 1); }, false},
    {"fat32 16-bit FAT size set", Fat32, IsFat32BootSector, [](DiskImage& i) { i.Put16(22, 1); }, false},
    {"fat32 type text FAT12", Fat32, IsFat32BootSector, [](DiskImage& i) { i.PutText(82, "FAT12"); }, false},

    {"fat16 intact", Fat16, IsFat16BootSector, nullptr, true},
    {"fat16 no signature", Fat16, IsFat16BootSector, [](DiskImage& i) { i.Put16(510, 0x55AA); }, false},
    {"fat16 224 root entries", Fat16, IsFat16BootSector, [](DiskImage& i) { i.Put16(17, 224); }, true},
    {"fat16 no root entries", Fat16, IsFat16BootSector, [](DiskImage& i) { i.Put16(17, 0); }, false},
    {"fat16 no reserved sector", Fat16, IsFat16BootSector, [](DiskImage& i) { i.Put16(14, 0); }, false},
    {"fat16 media byte 0x12", Fat16, IsFat16BootSector, [](DiskImage& i) { i.Put8(21, 0x12); }, false},
    {"fat16 as fat12", Fat16, IsFat12BootSector, nullptr, false},
    {"fat16 2048-byte sectors", Fat16, IsFat16BootSector, [](DiskImage& i) { i.Put16(11, 2048); }, true},
    {"fat16 no sector size", Fat16, IsFat16BootSector, [](DiskImage& i) { i.Put16(11, 0); }, false},
    {"fat16 type text FAT12", Fat16, IsFat16BootSector, [](DiskImage& i) { i.PutText(54, "FAT12"); }, false},

    {"exfat intact", Exfat, IsExfatBootSector, nullptr, true},
    {"exfat no signature", Exfat, IsExfatBootSector, [](DiskImage& i) { i.Put16(510, 0); }, false},
    {"exfat byte 11 set", Exfat, IsExfatBootSector, [](DiskImage& i) { i.Put8(11, 1); }, false},
    {"exfat byte 63 set", Exfat, IsExfatBootSector, [](DiskImage& i) { i.Put8(63, 1); }, false},
    {"exfat wrong OEM", Exfat, IsExfatBootSector, [](DiskImage& i) { i.PutText(3, "EXFAX"); }, false},

    // Each test is specific: another file system's boot sector fails it.
    {"ntfs sector as fat32", Ntfs, IsFat32BootSector, nullptr, false},
    {"exfat sector as ntfs", Exfat, IsNtfsBootSector, nullptr, false},
    {"fat32 sector as fat16", Fat32, IsFat16BootSector, nullptr, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, BootSectorTest, ::testing::ValuesIn(kBootCases));

// A span shorter than its structure must give false before a field past its end is read. The 100
// bytes come from an intact NTFS sector, so the early fields are right and only the missing tail,
// with the signature at 510, can fail it.
TEST(BootSectorSpans, ShortBuffersFailQuietly) {
    DiskImage image = Ntfs();
    auto shortSector = std::span<const uint8_t>(image.bytes()).first(100);
    EXPECT_FALSE(IsNtfsBootSector(shortSector));
    EXPECT_FALSE(IsExfatBootSector(std::span<const uint8_t>()));
    std::vector<uint8_t> small(512);
    // The buffer has half the bytes the second argument claims; the last word of the second
    // stride, at 1022, lies outside it.
    EXPECT_FALSE(CheckMftRecord(small, 1024));
    EXPECT_FALSE(IsExtSuperblock(std::span<const uint8_t>(small)));
}

// The byte at 13 is a plain count up to 0x80, that is 128. Above that it is a negative exponent:
// 0xF8 is -8 and means 2^8 = 256 sectors, 0xF4 is -12 and means 4096 sectors or 2 MiB, the largest
// accepted. Where the cluster size is refused, both MFT positions must be missing too.
TEST(NtfsClusters, CountsUpTo128AndNegativePowersOfTwoUpTo2MiB) {
    const struct {
        uint8_t stored;
        std::optional<uint32_t> sectors;
    } cases[] = {
        {0x01, 1},   {0x08, 8},    {0x80, 128},  {0xF8, 256}, {0xF7, 512},
        {0xF4, 4096}, {0xFF, 2},   {0x00, std::nullopt},
        {0x03, std::nullopt},  // not a power of two
        {0x81, std::nullopt},  // clusters of 2^127 sectors
        {0xF3, std::nullopt},  // 4 MiB
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        DiskImage image = Ntfs();
        image.Put8(13, c.stored);
        // Two different cluster numbers, so that a reader which took the mirror's field for the
        // MFT's would give a wrong sector.
        image.Put64(48, 4);   // the MFT's cluster
        image.Put64(56, 10);  // the mirror's
        EXPECT_EQ(NtfsSectorsPerCluster(FirstSector(image)), c.sectors);
        // 2048 is the volume's first sector, added to the offset within the volume. With 8 sectors
        // per cluster the MFT lies at 2048 + 4 * 8 = 2080 and the mirror at 2048 + 10 * 8 = 2128.
        auto mft = MftSector(FirstSector(image), 2048);
        auto mirror = MftMirrorSector(FirstSector(image), 2048);
        EXPECT_EQ(mft, c.sectors ? std::optional<uint64_t>(2048 + 4 * *c.sectors) : std::nullopt);
        EXPECT_EQ(mirror, c.sectors ? std::optional<uint64_t>(2048 + 10 * *c.sectors) : std::nullopt);
    }
}

// Volumes made on 4096-byte-sector drives count everything in those sectors;
// the fields come back in 512-byte sectors.
TEST(BootSectorFields, CountInSectorsOf512BytesWhateverTheVolumesSectorSize) {
    for (uint16_t bytes : {512, 1024, 2048, 4096}) {
        SCOPED_TRACE(bytes);
        // The factor from the volume's sectors to 512-byte ones: 1, 2, 4 and 8 in turn.
        const uint64_t f = bytes / 512;
        DiskImage ntfs = Ntfs();
        ntfs.Put16(11, bytes);
        // One sector per cluster makes the cluster size equal to f itself. At 4096 bytes the total
        // becomes 8000 sectors and the MFT lies at 2048 + 4 * 8 = 2080.
        ntfs.Put8(13, 1);
        ntfs.Put64(40, 1000);
        ntfs.Put64(48, 4);
        EXPECT_EQ(NtfsTotalSectors(FirstSector(ntfs)), 1000 * f);
        EXPECT_EQ(NtfsSectorsPerCluster(FirstSector(ntfs)), f);
        EXPECT_EQ(MftSector(FirstSector(ntfs), 2048), 2048 + 4 * f);
        DiskImage fat32 = Fat32();
        fat32.Put16(11, bytes);
        // 70000 does not fit 16 bits, so a reader that cut the field short would show it.
        fat32.Put32(32, 70000);
        EXPECT_EQ(Fat32TotalSectors(FirstSector(fat32)), 70000 * f);
        EXPECT_EQ(Fat32BackupOffset(FirstSector(fat32)), 6 * f);
        DiskImage fat16 = Fat16();
        fat16.Put16(11, bytes);
        // With the 32-bit total cleared, the 16-bit field at 19 has to supply the answer: 5000
        // sectors, or 40000 once scaled from 4096 bytes.
        fat16.Put32(32, 0);
        fat16.Put16(19, 5000);
        EXPECT_EQ(Fat16TotalSectors(FirstSector(fat16)), 5000 * f);
    }
    // 2 MiB stays the largest NTFS cluster.
    DiskImage ntfs = Ntfs();
    ntfs.Put16(11, 4096);
    // 0xF5 is -11, so 2^11 = 2048 sectors. At 512 bytes that would be 1 MiB and allowed; at 4096
    // bytes it is 8 MiB. The limit must therefore be applied after scaling.
    ntfs.Put8(13, 0xF5);
    EXPECT_EQ(NtfsSectorsPerCluster(FirstSector(ntfs)), std::nullopt);
}

TEST(NtfsClusters, MftSectorPast64BitsIsNone) {
    DiskImage image = Ntfs();
    // 0xF4 gives clusters of 4096 sectors. UINT64_MAX / 4096 is 2^52 - 1, so one more times 4096
    // is exactly 2^64 and the product overflows.
    image.Put8(13, 0xF4);
    image.Put64(48, UINT64_MAX / 4096 + 1);
    EXPECT_EQ(MftSector(FirstSector(image), 0), std::nullopt);
    // Here the product, 2^64 - 4096, still fits, and it is adding the volume's start of 4096 that
    // overflows. Both steps need their own check.
    image.Put64(48, UINT64_MAX / 4096);
    EXPECT_EQ(MftSector(FirstSector(image), 4096), std::nullopt);
}

// --- MFT records ---------------------------------------------------------------

TEST(MftRecordCheck, AppliesTheUpdateSequenceFixup) {
    // The array at 0x30 begins with the sequence number, followed by one original word for each
    // 512-byte stride: 0x32 for the stride ending at 511, 0x34 for the one ending at 1023. Setting
    // recognisable originals proves that the check copies them back into the buffer.
    std::vector<uint8_t> record = test::MakeVolumeRecord({.label = u"DATA"});
    // The originals stored in the update-sequence array.
    record[0x32] = 0xAB;
    record[0x33] = 0xCD;
    record[0x34] = 0x12;
    record[0x35] = 0x34;
    ASSERT_TRUE(CheckMftRecord(record, 1024));
    EXPECT_EQ(record[510], 0xAB);
    EXPECT_EQ(record[511], 0xCD);
    EXPECT_EQ(record[1022], 0x12);
    EXPECT_EQ(record[1023], 0x34);
}

struct MftCase {
    const char* what;
    // Called without asking, unlike the boot sector rows' change, so the row that alters nothing
    // needs an empty lambda and not nullptr.
    std::function<void(std::vector<uint8_t>&)> change;
    bool expected;
};

class MftRecordTest : public ::testing::TestWithParam<MftCase> {};

TEST_P(MftRecordTest, AcceptsOnlyConsistentRecords) {
    std::vector<uint8_t> record = test::MakeVolumeRecord({.label = u"DATA"});
    GetParam().change(record);
    EXPECT_EQ(CheckMftRecord(record, 1024), GetParam().expected) << GetParam().what;
}

// Moves the update sequence to offset 0x2A (the older record layout).
void MoveSequenceTo2A(std::vector<uint8_t>& r) {
    // Six bytes move: the sequence number and the originals of two strides. Source and target only
    // touch at 0x30. The strides' last words stay as they are, since the sequence number keeps its
    // value.
    std::copy(r.begin() + 0x30, r.begin() + 0x36, r.begin() + 0x2A);
    r[4] = 0x2A;
}

// The torn rows flip one bit in a stride's last word, which then differs from the sequence number,
// as after a write that reached only part of the record. One row takes each stride, so a check of
// the first alone would be caught.
const MftCase kMftCases[] = {
    {"as built", [](std::vector<uint8_t>&) {}, true},
    {"FHLD magic", [](std::vector<uint8_t>& r) { std::copy_n("FHLD", 4, r.begin()); }, true},
    {"sequence at 0x2A", MoveSequenceTo2A, true},
    {"BAAD magic", [](std::vector<uint8_t>& r) { std::copy_n("BAAD", 4, r.begin()); }, false},
    {"sequence offset 0x28", [](std::vector<uint8_t>& r) { r[4] = 0x28; }, false},
    {"first sector torn", [](std::vector<uint8_t>& r) { r[510] ^= 1; }, false},
    {"second sector torn", [](std::vector<uint8_t>& r) { r[1023] ^= 1; }, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, MftRecordTest, ::testing::ValuesIn(kMftCases));

// A record of size bytes as stored: stride i ends in the sequence number,
// its original last word (0xA0 + i, 0xB0 + i) kept in the array at 0x30.
std::vector<uint8_t> StoredRecord(uint32_t size) {
    std::vector<uint8_t> r(size, 0);
    std::copy_n("FILE", 4, r.begin());
    r[4] = 0x30;
    // One entry for the sequence number and one for each stride: 3 for 1024 bytes, 9 for 4096.
    r[6] = static_cast<uint8_t>(size / 512 + 1);
    r[0x30] = 0x07;
    r[0x31] = 0x00;
    // The originals differ from stride to stride, so restoring a word to the wrong stride shows.
    // The array stays clear of the stride ends: at 4096 bytes it stops before 0x42.
    for (uint32_t i = 0; i < size / 512; ++i) {
        r[0x32 + 2 * i] = static_cast<uint8_t>(0xA0 + i);
        r[0x33 + 2 * i] = static_cast<uint8_t>(0xB0 + i);
        r[i * 512 + 510] = 0x07;
        r[i * 512 + 511] = 0x00;
    }
    return r;
}

// Records of 4096 bytes (volumes of 4096-byte sectors) and any power of two
// down to one stride: every stride is checked and fixed up.
TEST(MftRecordCheck, EverySizeFromOneStrideTo4096Bytes) {
    for (uint32_t size : {512u, 1024u, 2048u, 4096u}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> record = StoredRecord(size);
        ASSERT_TRUE(CheckMftRecord(record, size));
        for (uint32_t i = 0; i < size / 512; ++i) {
            EXPECT_EQ(record[i * 512 + 510], 0xA0 + i);
            EXPECT_EQ(record[i * 512 + 511], 0xB0 + i);
        }
        // The count at byte 6, the span's length and the size asked for must agree. A 1024-byte
        // record has a count of 3, so asked for as 512 bytes it fails although the span is long
        // enough. Half of 512 is less than one stride, and one and a half times a size is no power
        // of two.
        const struct {
            const char* what;
            std::function<void(std::vector<uint8_t>&)> change;
            uint32_t checkedAs;
        } rejected[] = {
            {"last stride torn", [&](auto& r) { r[size - 1] ^= 1; }, size},
            {"count one short", [](auto& r) { --r[6]; }, size},
            {"count one over", [](auto& r) { ++r[6]; }, size},
            {"span shorter than the size", [](auto& r) { r.pop_back(); }, size},
            {"checked at twice its size", [](auto&) {}, 2 * size},
            {"checked at half its size", [](auto&) {}, size / 2},
            {"checked at 1.5 times its size", [](auto&) {}, size + size / 2},
        };
        for (const auto& c : rejected) {
            SCOPED_TRACE(c.what);
            // Built again because the check above has already fixed up record: its strides no
            // longer end in the sequence number.
            std::vector<uint8_t> bad = StoredRecord(size);
            c.change(bad);
            // Taken after the change and before the check. With the last of eight strides torn,
            // the seven before it are in order, so the check must look at all of them before it
            // restores the first.
            std::vector<uint8_t> before = bad;
            EXPECT_FALSE(CheckMftRecord(bad, c.checkedAs));
            EXPECT_EQ(bad, before) << "a record that fails is left as it was";
        }
    }
    std::vector<uint8_t> big = StoredRecord(4096);
    // The span now has the length that is asked for; the added bytes are zero.
    big.resize(8192);
    EXPECT_FALSE(CheckMftRecord(big, 8192)) << "past the largest record";
    EXPECT_EQ(StoredMftRecordBytes(StoredRecord(512)), 0u) << "no allocated size stored";
}

// A positive byte at 64 counts clusters, a negative one is an exponent of bytes: 0xF6 is -10 and
// means 1024. Only the positive form depends on the cluster size, so {8, 0x02} gives 2 * 8 * 512 =
// 8192 bytes, past the 4096 allowed, and the answer is 0.
TEST(MftRecordSizes, FromTheBootSectorAndFromTheRecordItself) {
    const struct {
        uint8_t perCluster;
        uint8_t stored;
        uint32_t bytes;
    } cases[] = {
        {8, 0xF6, 1024},   // 2^10 bytes, what 512-byte-sector volumes have
        {1, 0xF4, 4096},   // mkntfs -s 4096 with large clusters
        {8, 0x01, 4096},   // one 4 KiB cluster, mkntfs -s 4096 -c 4096
        {1, 0x01, 512},    // one 512-byte cluster
        {2, 0x02, 2048},   // two 1 KiB clusters
        {8, 0x02, 0},      // 8 KiB
        {8, 0xF3, 0},      // 2^13 bytes
        {8, 0xF8, 0},      // 256 bytes
        {8, 0x00, 0},
        {3, 0x01, 0},      // no cluster size
    };
    for (const auto& c : cases) {
        // The braces turn the bytes into int; streamed as uint8_t they would print as characters.
        SCOPED_TRACE(testing::Message() << int{c.perCluster} << " " << int{c.stored});
        DiskImage image = Ntfs();
        image.Put8(13, c.perCluster);
        image.Put8(64, c.stored);
        EXPECT_EQ(NtfsMftRecordBytes(FirstSector(image)), c.bytes);
    }
    for (uint32_t size : {512u, 1024u, 2048u, 3072u, 4096u, 8192u}) {
        // The buffer stays at 512 bytes for sizes up to 4096: reading the stored size needs only
        // the record's start, so a caller can learn how much to read.
        std::vector<uint8_t> record = StoredRecord(512);
        // The allocated size lies at 0x1C in four bytes, lowest first: 1024 is stored as 00 04 00
        // 00.
        for (int i = 0; i < 4; ++i) record[0x1C + i] = static_cast<uint8_t>(size >> (8 * i));
        EXPECT_EQ(StoredMftRecordBytes(record), size == 3072 || size == 8192 ? 0 : size) << size;
    }
}

// --- ext superblock --------------------------------------------------------------

struct ExtCase {
    const char* what;
    void (*change)(test::ExtSuperblock&);
    bool expected;
};

class ExtSuperblockTest : public ::testing::TestWithParam<ExtCase> {};

// The default fields pass, so a row that expects false is refused for what it changed.
TEST_P(ExtSuperblockTest, EachConditionCounts) {
    test::ExtSuperblock fields;
    GetParam().change(fields);
    EXPECT_EQ(IsExtSuperblock(test::MakeExtSuperblock(fields)), GetParam().expected) << GetParam().what;
}

// Free counts and the first data block must stay below the totals; equal is already refused. A
// group's bitmap is one block, so blocks of 1 KiB allow 1024 * 8 = 8192 blocks or inodes per
// group, and 8193 fails.
const ExtCase kExtCases[] = {
    {"as built", [](test::ExtSuperblock&) {}, true},
    {"wrong magic", [](test::ExtSuperblock& s) { s.magic = 0xEF54; }, false},
    {"creator not Linux", [](test::ExtSuperblock& s) { s.creatorOs = 1; }, false},
    {"inode size 127", [](test::ExtSuperblock& s) { s.inodeSize = 127; }, false},
    {"inode size 128", [](test::ExtSuperblock& s) { s.inodeSize = 128; }, true},
    {"no blocks per group", [](test::ExtSuperblock& s) { s.blocksPerGroup = 0; }, false},
    {"no inodes per group", [](test::ExtSuperblock& s) { s.inodesPerGroup = 0; }, false},
    {"never mounted", [](test::ExtSuperblock& s) { s.mountTime = 0; }, false},
    {"never written", [](test::ExtSuperblock& s) { s.writeTime = 0; }, false},
    {"free inodes = inodes", [](test::ExtSuperblock& s) { s.freeInodes = s.inodes; }, false},
    {"free blocks = blocks", [](test::ExtSuperblock& s) { s.freeBlocksLo = s.blocksLo; }, false},
    {"free blocks high part above", [](test::ExtSuperblock& s) { s.freeBlocksHi = 1; }, false},
    {"first data block = blocks", [](test::ExtSuperblock& s) { s.firstDataBlock = s.blocksLo; }, false},
    // mkfs.ext4 -b 4096 on 32 MiB: one group, only partly there.
    {"one partial group",
     [](test::ExtSuperblock& s) {
         // 1024 << 2 is 4096 bytes, and 8192 such blocks make 32 MiB. One bitmap block covers 4096
         // * 8 = 32768 blocks, so the group may be larger than the volume.
         s.logBlockSize = 2;
         s.blocksLo = 8192;
         s.firstDataBlock = 0;
         s.blocksPerGroup = 32768;
         s.inodesPerGroup = 8192;
     },
     true},
    {"blocks per group past one bitmap block", [](test::ExtSuperblock& s) { s.blocksPerGroup = 8193; }, false},
    {"inodes per group past one bitmap block", [](test::ExtSuperblock& s) { s.inodesPerGroup = 8193; }, false},
    {"blocks of 64 KiB", [](test::ExtSuperblock& s) { s.logBlockSize = 6; }, true},
    {"blocks of 128 KiB", [](test::ExtSuperblock& s) { s.logBlockSize = 7; }, false},
    // The block count's high part counts.
    {"big volume, low part small",
     [](test::ExtSuperblock& s) {
         // The total is 2^32 + 10 blocks. The free count of 5000 and the first data block 20 are
         // above the low part alone but well below the total.
         s.blocksHi = 1;
         s.blocksLo = 10;
         s.freeBlocksLo = 5000;
         s.firstDataBlock = 20;
     },
     true},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExtSuperblockTest, ::testing::ValuesIn(kExtCases));

// Extents make EXT4 only together with a journal. The row with extra bits in both fields shows
// that other features leave the name alone.
TEST(ExtVersion, FollowsJournalAndExtentFeatures) {
    struct Case {
        uint32_t compat, incompat;
        const char* name;
    } cases[] = {
        {0, 0, "EXT2"},
        {0, test::kExtIncompatExtents, "EXT2"},  // extents without a journal
        {test::kExtCompatJournal, 0, "EXT3"},
        {test::kExtCompatJournal | 0x38, 0x2, "EXT3"},
        {test::kExtCompatJournal, test::kExtIncompatExtents, "EXT4"},
    };
    for (const Case& c : cases) {
        auto sb = test::MakeExtSuperblock({.compatFeatures = c.compat, .incompatFeatures = c.incompat});
        EXPECT_EQ(ExtVersionName(sb), c.name) << c.compat << "/" << c.incompat;
    }
}

TEST(ExtVolume, SizeUsesBlockSizeAndIsClampedToTheDisk) {
    // A 4 KiB block is 8 sectors, so 1000 blocks are 8000 sectors. The disk's size is returned
    // instead when it is smaller, as with 5000 below.
    auto sb = test::MakeExtSuperblock({.blocksLo = 1000, .logBlockSize = 2});  // 4 KiB blocks
    EXPECT_EQ(ExtVolumeSectors(sb, 1'000'000), 8000u);
    EXPECT_EQ(ExtVolumeSectors(sb, 5000), 5000u);
    // (1024 << 31) × 0xFFFFFFFF does not fit 64 bits.
    auto huge = test::MakeExtSuperblock({.blocksLo = 0xFFFFFFFF, .logBlockSize = 31});
    EXPECT_EQ(ExtVolumeSectors(huge, 123), 123u);
}

TEST(ExtVolume, NameStopsAtZeroOrSixteenBytes) {
    EXPECT_EQ(ExtVolumeName(test::MakeExtSuperblock({.volumeName = "root"})), "root");
    EXPECT_EQ(ExtVolumeName(test::MakeExtSuperblock({.volumeName = "0123456789abcdefXYZ"})), "0123456789abcdef");
    auto sb = test::MakeExtSuperblock({});
    // The field runs from 120 to 135 and is filled without a zero, so a reader that looked on for
    // the terminator would return the Z as well.
    sb[136] = 'Z';  // just past the 16-byte field
    std::fill(sb.begin() + 120, sb.begin() + 136, 'a');
    EXPECT_EQ(ExtVolumeName(sb), std::string(16, 'a'));
}

// --- HFS ------------------------------------------------------------------------

TEST(HfsSignature, KindsFromSignatureAndEmbeddedSignature) {
    // BD is plain HFS unless it embeds H+, which gives a kind of its own, 4. Any other pairing in
    // the table, such as BD around HX, gives 0.
    struct Case {
        const char* signature;
        const char* embedded;
        int kind;
    } cases[] = {
        {"BD", "", 1}, {"BD", "H+", 4}, {"BD", "HX", 0}, {"H+", "", 2},
        {"HX", "", 3}, {"XX", "", 0},   {"", "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HfsSignatureKind(test::MakeHfsHeader(c.signature, c.embedded)), c.kind)
            << c.signature << "/" << c.embedded;
    }
}

TEST(HfsSignature, VolumeNameHonoursLengthByteAndCap) {
    EXPECT_EQ(HfsVolumeName(test::MakeHfsHeader("BD", "", "Macintosh HD")), "Macintosh HD");
    // The name field has room for 27 characters after its length byte, so a 40-character name must
    // come back cut.
    auto header = test::MakeHfsHeader("BD", "", std::string(40, 'n'));
    EXPECT_EQ(HfsVolumeName(header), std::string(27, 'n'));
}

}  // namespace
}  // namespace velmora
