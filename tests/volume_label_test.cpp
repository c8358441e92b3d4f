/*
 * Writes small FAT, NTFS, exFAT and ext volumes into in-memory disk images and checks which label
 * the reader finds in them. Most cases are table rows that pair a partition kind and a function
 * writing the volume with the label expected; one parameterised test runs all three tables. For
 * each row it sets the code page, writes the volume and then reads through Label, which opens the
 * image's bytes as a device. The separate tests at the end cover exFAT's size exponents and root
 * cluster, and positions past the device.
 */
#include "disk/volume_label.h"

#include <functional>

#include <gtest/gtest.h>

#include "platform/oem_code_page.h"
#include "support/disk_builder.h"

namespace velmora {
namespace {

using test::DiskImage;
using test::FatDirEntry;

constexpr uint64_t kStart = 100;  // volumes start away from sector 0

// The image has to be written in full before this call, which opens its bytes as they are. The
// kind comes from the caller and is not derived from the image.
std::string Label(DiskImage& image, FsKind kind, uint64_t start = kStart) {
    return ReadVolumeLabel(platform::DeviceHandle::FromBytes(image.bytes()), start, kind);
}

// The kind is kept apart from what write puts on the disk, so a row can pair a volume with a kind
// that doesn't fit it. The expected label is in UTF-8.
struct LabelCase {
    const char* what;
    FsKind kind;
    std::function<void(DiskImage&)> write;
    std::string label;
};

class VolumeLabelTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(VolumeLabelTest, ReadsTheLabel) {
    // Set for each case, so that a case run alone decodes the same way as in the whole suite.
    platform::SetOemCodePage(platform::CodePage::k936);  // of the GBK label
    DiskImage image(4096);
    GetParam().write(image);
    EXPECT_EQ(Label(image, GetParam().kind), GetParam().label) << GetParam().what;
}

// Directory names are 8 + 3 characters, padded with spaces and without the dot. Attribute 0x20
// marks an archived file and 0x08 a volume label.
const FatDirEntry kFile{"README  TXT", 0x20};
const FatDirEntry kLabel{"DATA", 0x08};

std::vector<FatDirEntry> Files(size_t n) { return std::vector<FatDirEntry>(n, kFile); }

// --- FAT ------------------------------------------------------------------------

void ZeroEntry(DiskImage& image, uint64_t rootSector, size_t index) {
    // A directory entry is 32 bytes, and one that starts with a zero byte ends the directory. With
    // index 1 the zeros cover bytes 32 to 63, so the label in entry 2 lies behind the end.
    image.PutBytes(rootSector * test::kSector + 32 * index, std::vector<uint8_t>(32, 0));
}

// Labels come back with their padding to 11 bytes: DATA plus seven spaces. Attribute 0x28 counts
// as a label and 0x0F does not, so neither comparing with 0x08 nor testing that bit alone would be
// enough.
const LabelCase kFatCases[] = {
    {"fat16 after a file", 6, [](DiskImage& i) { test::PutFat16(i, kStart, {.root = {kFile, kLabel}}); },
     "DATA       "},
    {"fat16 kind 4", 4, [](DiskImage& i) { test::PutFat16(i, kStart, {.root = {kLabel}}); }, "DATA       "},
    {"fat16 kind 14", 14, [](DiskImage& i) { test::PutFat16(i, kStart, {.root = {kLabel}}); }, "DATA       "},
    {"fat16 archive+label attribute", 6,
     [](DiskImage& i) { test::PutFat16(i, kStart, {.root = {{"ARCHIVED", 0x28}}}); }, "ARCHIVED   "},
    {"fat16 gbk label", 6, [](DiskImage& i) { test::PutFat16(i, kStart, {.root = {{"\xCA\xFD\xBE\xDD", 0x08}}}); },
     "\xE6\x95\xB0\xE6\x8D\xAE       "},  // 数据
    // The whole root directory is read, not just its first sector.
    {"fat16 label in the root's second sector", 6,
     [](DiskImage& i) {
         // Sixteen entries fill a 512-byte sector, so after 20 files the label starts at byte 640,
         // in the second one.
         auto root = Files(20);
         root.push_back(kLabel);
         test::PutFat16(i, kStart, {.root = root});
     },
     "DATA       "},
    {"fat16 other geometry", 6,
     [](DiskImage& i) {
         // Changing these sizes moves the root directory, so its place has to be worked out from
         // the boot sector.
         test::PutFat16(i, kStart, {.reservedSectors = 1, .sectorsPerFat = 100, .rootEntries = 32, .root = {kLabel}});
     },
     "DATA       "},
    {"fat16 label beyond the root entries", 6,
     [](DiskImage& i) {
         // The volume declares 16 root entries and the label is the 17th, just outside the
         // directory.
         auto root = Files(16);
         root.push_back(kLabel);
         test::PutFat16(i, kStart, {.rootEntries = 16, .root = root});
     },
     ""},
    // A volume typed FAT16 that has no root entries reads an empty directory.
    {"fat16 no root entries", 6, [](DiskImage& i) { test::PutFat16(i, kStart, {.rootEntries = 0}); }, ""},
    {"fat16 no label entry", 6, [](DiskImage& i) { test::PutFat16(i, kStart, {.root = Files(3)}); }, ""},
    // Long-name entries (0x0F) carry the label bit among others.
    {"fat16 long-name entry only", 6, [](DiskImage& i) { test::PutFat16(i, kStart, {.root = {{"Ldata", 0x0F}}}); },
     ""},
    {"fat16 label after the end marker", 6,
     [](DiskImage& i) { ZeroEntry(i, test::PutFat16(i, kStart, {.root = {kFile, kFile, kLabel}}), 1); }, ""},
    {"fat32 kind 12", 12, [](DiskImage& i) { test::PutFat32(i, kStart, {.root = {kFile, kLabel}}); }, "DATA       "},
    {"fat32 kind 11, root in cluster 5", 11,
     [](DiskImage& i) { test::PutFat32(i, kStart, {.sectorsPerCluster = 4, .rootCluster = 5, .root = {kLabel}}); },
     "DATA       "},
    // FAT32 reads one sector of the root directory.
    {"fat32 label in the root's second sector", 12,
     [](DiskImage& i) {
         // The 16 files fill bytes 0 to 511, so the label is the first entry past the sector that
         // is read.
         auto root = Files(16);
         root.push_back(kLabel);
         test::PutFat32(i, kStart, {.root = root});
     },
     ""},
    {"fat32 no label entry", 12, [](DiskImage& i) { test::PutFat32(i, kStart, {.root = Files(2)}); }, ""},
};

// The prefix keeps the tables' test names apart. The cases are numbered by their place in the
// table, so a row put in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Fat, VolumeLabelTest, ::testing::ValuesIn(kFatCases));

// --- NTFS -----------------------------------------------------------------------

const test::NtfsVolume kNtfs{.totalSectors = 2048, .label = u"Donn\u00E9es"};

// Patches the stored $Volume record of kNtfs at kStart.
void PatchRecord(DiskImage& image, const test::NtfsVolume& volume, uint64_t at, uint32_t value) {
    // The offset counts bytes from the start of the record. The volume must be the one given to
    // PutNtfs, as the record's place follows from its geometry.
    image.Put32(test::NtfsVolumeRecordOffset(kStart, volume) + at, value);
}

test::NtfsVolume Padded(uint32_t padding, std::u16string label = u"ABCDEFGHIJ") {
    return {.totalSectors = 2048, .label = label, .paddingAttribute = padding};
}

// The literal is split after \xA9 because a hex escape takes in every hex digit that follows, and
// the e of "es" is one.
const LabelCase kNtfsCases[] = {
    {"ntfs", 7, [](DiskImage& i) { test::PutNtfs(i, kStart, kNtfs); }, "Donn\xC3\xA9" "es"},
    {"ntfs kind 13", 13, [](DiskImage& i) { test::PutNtfs(i, kStart, kNtfs); }, "Donn\xC3\xA9" "es"},
    {"ntfs mft elsewhere", 7,
     [](DiskImage& i) {
         // The MFT starts 50 x 4 = 200 sectors into the volume.
         test::PutNtfs(i, kStart, {.totalSectors = 2048, .sectorsPerCluster = 4, .mftCluster = 50, .label = u"Far"});
     },
     "Far"},
    // 416 bytes of padding put the name across byte 510: it reads right only
    // once the update-sequence fixup is applied.
    {"ntfs name across the sector end", 7, [](DiskImage& i) { test::PutNtfs(i, kStart, Padded(416)); },
     "ABCDEFGHIJ"},
    {"ntfs empty name attribute skipped", 7,
     [](DiskImage& i) {
         auto volume = Padded(64);
         test::PutNtfs(i, kStart, volume);
         // The first attribute starts at 0x38 with its type; its length is at +4 and, for resident
         // data, the content length at +16. With that set to 0 the reader has to go on to the real
         // name behind it.
         PatchRecord(i, volume, 0x38, 0x60);       // the padding becomes an empty $VOLUME_NAME
         PatchRecord(i, volume, 0x38 + 16, 0);
     },
     "ABCDEFGHIJ"},
    {"ntfs torn record", 7,
     [](DiskImage& i) {
         test::PutNtfs(i, kStart, kNtfs);
         // Bytes 1022 and 1023 end the record's second sector and must repeat its update sequence
         // number. Another value there means that the sectors weren't written together.
         i.Put16(test::NtfsVolumeRecordOffset(kStart, kNtfs) + 1022, 0x0103);
     },
     ""},
    {"ntfs record not FILE", 7,
     [](DiskImage& i) {
         test::PutNtfs(i, kStart, kNtfs);
         i.PutText(test::NtfsVolumeRecordOffset(kStart, kNtfs), "BAAD");
     },
     ""},
    {"ntfs attribute shorter than a header", 7,
     [](DiskImage& i) {
         auto volume = Padded(64);
         test::PutNtfs(i, kStart, volume);
         // A length of 8 is less than the attribute's own header, so it can't be used to step to
         // the next one.
         PatchRecord(i, volume, 0x38 + 4, 8);
     },
     ""},
    {"ntfs attribute running past the record", 7,
     [](DiskImage& i) {
         auto volume = Padded(64);
         test::PutNtfs(i, kStart, volume);
         // 0x38 + 2000 = 2056, well past the end of a 1024-byte record.
         PatchRecord(i, volume, 0x38 + 4, 2000);
     },
     ""},
};

INSTANTIATE_TEST_SUITE_P(Ntfs, VolumeLabelTest, ::testing::ValuesIn(kNtfsCases));

// --- exFAT, ext and the rest ---------------------------------------------------------

const LabelCase kOtherCases[] = {
    {"exfat", 5, [](DiskImage& i) { test::PutExfat(i, kStart, {.label = u"Urlaub"}); }, "Urlaub"},
    {"exfat non-ascii", 5, [](DiskImage& i) { test::PutExfat(i, kStart, {.label = u"\u7167\u7247"}); },
     "\xE7\x85\xA7\xE7\x89\x87"},
    {"exfat 15 characters claimed", 5, [](DiskImage& i) { test::PutExfat(i, kStart, {.label = u"ABCDEFGHIJKLMNO"}); },
     "ABCDEFGHIJK"},
    {"exfat other cluster size", 5,
     [](DiskImage& i) { test::PutExfat(i, kStart, {.clusterShift = 6, .heapOffset = 64, .label = u"Big"}); }, "Big"},
    {"exfat no label entry", 5, [](DiskImage& i) { test::PutExfat(i, kStart, {}); }, ""},
    {"ext", 131, [](DiskImage& i) { test::PutExt(i, kStart, {.volumeName = "rootfs"}); }, "rootfs"},
    {"hfs kind has no reader here", 25, [](DiskImage& i) { test::PutHfs(i, kStart, "BD", "", "Mac"); }, ""},
    {"unknown kind on a FAT volume", 0, [](DiskImage& i) { test::PutFat16(i, kStart, {.root = {kLabel}}); }, ""},
    {"linux swap type", 0x82, [](DiskImage& i) { test::PutFat16(i, kStart, {.root = {kLabel}}); }, ""},
};

// The rows with kinds 0 and 0x82 hold a FAT16 volume with a label, which shows that the kind alone
// picks the reader. An exFAT label entry has room for 11 characters, so a claimed length of 15 is
// cut to 11.
INSTANTIATE_TEST_SUITE_P(Other, VolumeLabelTest, ::testing::ValuesIn(kOtherCases));

// The shift exponents place the root directory; only sector shifts 9..12 with
// a sum of at most 25 are taken. Root cluster 2 keeps the label at
// (start + heap) << sectorShift whatever the cluster shift.
TEST(ExfatLabelShifts, OnlyPlausibleExponentsAreUsed) {
    // 9 + 16 and 12 + 13 make exactly 25 and are taken; 12 + 14 and 10 + 16 make 26 and are not.
    // Shifts 8 and 13 fall just outside 9 to 12, though their sums are small.
    const struct {
        uint8_t sectorShift, clusterShift;
        bool read;
    } cases[] = {{9, 0, true},   {9, 16, true},   {12, 13, true}, {8, 3, false},
                 {13, 0, false}, {12, 14, false}, {10, 16, false}};
    for (const auto& c : cases) {
        DiskImage image(2048);
        test::PutExfat(image, 0,
                       {.sectorShift = c.sectorShift, .clusterShift = c.clusterShift, .rootCluster = 2, .label = u"L"});
        // The casts print the shifts as numbers; a uint8_t would be printed as a character.
        EXPECT_EQ(Label(image, 5, 0), c.read ? "L" : "") << int(c.sectorShift) << "+" << int(c.clusterShift);
    }
}

TEST(ExfatLabelShifts, RootClusterBelowTwoGivesNoLabel) {
    DiskImage image(2048);
    test::PutExfat(image, kStart, {.label = u"L"});
    // Byte 96 of the boot sector holds the root directory's cluster. Clusters are numbered from 2,
    // so 1 would lie before the heap, and 1 - 2 wraps round in unsigned arithmetic.
    image.Put32(kStart * test::kSector + 96, 1);
    EXPECT_EQ(Label(image, 5), "");
}

TEST(VolumeLabelReads, PositionsPastTheDeviceGiveNothing) {
    DiskImage image(64);
    auto device = platform::DeviceHandle::FromBytes(image.bytes());
    for (FsKind kind : {FsKind{6}, FsKind{12}, FsKind{7}, FsKind{5}, FsKind{131}}) {
        EXPECT_EQ(ReadVolumeLabel(device, 1'000'000, kind), "");
        // UINT64_MAX / 2 sectors of 512 bytes don't fit in 64 bits: the product wraps to 512 below
        // 2^64. The kinds listed lead to the FAT16, FAT32, NTFS, exFAT and ext readers, so each
        // one meets both positions.
        EXPECT_EQ(ReadVolumeLabel(device, UINT64_MAX / 2, kind), "");
    }
}

}  // namespace
}  // namespace velmora
