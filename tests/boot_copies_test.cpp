// Telling a FAT32 or exFAT boot sector from the copy each keeps, on hand-built
// volumes at sector 100: by where the first FAT lies, else by the start the
// volume records.
#include "scan/boot_copies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "disk/boot_sectors.h"
#include "support/disk_builder.h"

namespace velmora {
namespace {

using test::DiskImage;

constexpr uint64_t kStart = 100;
constexpr uint64_t kFat32Reserved = 32;
constexpr uint64_t kExfatFat = 24;  // the builder's FAT offset, in exFAT sectors

void CopySector(DiskImage& image, uint64_t from, uint64_t to) {
    auto bytes = std::span<uint8_t>(image.bytes());
    std::ranges::copy(bytes.subspan(from * 512, 512), bytes.subspan(to * 512).begin());
}

void ZeroSector(DiskImage& image, uint64_t sector) {
    std::fill_n(image.bytes().begin() + static_cast<ptrdiff_t>(sector * 512), 512, uint8_t{0});
}

// A FAT32 volume with its copy 6 sectors in, hidden sectors 0 as mkfs.fat
// leaves them on an image, and its first FAT in place.
DiskImage Fat32WithCopy() {
    DiskImage image(400);
    test::PutFat32(image, kStart, {.totalSectors = 256});
    CopySector(image, kStart, kStart + 6);
    image.Put32((kStart + kFat32Reserved) * 512, 0x0FFFFFF8);
    image.Put32((kStart + kFat32Reserved) * 512 + 4, 0x0FFFFFFF);
    return image;
}

// An exFAT volume of 512 << shift byte sectors with its boot region's copy
// 12 of them in; partition offset 0, as mkfs.exfat leaves it on an image.
DiskImage ExfatWithCopy(uint8_t shift) {
    const uint64_t perSector = uint64_t{1} << (shift - 9);
    DiskImage image(kStart + 200 * perSector);
    test::PutExfat(image, kStart, {.totalSectors = 128, .sectorShift = shift});
    image.Put64(kStart * 512 + 64, 0);
    CopySector(image, kStart, kStart + 12 * perSector);
    image.Put32((kStart + kExfatFat * perSector) * 512, 0xFFFFFFF8);
    image.Put32((kStart + kExfatFat * perSector) * 512 + 4, 0xFFFFFFFF);
    return image;
}

struct CopyCase {
    const char* what;
    std::function<DiskImage()> make;
    FsKind kind;
    uint64_t at;  // the boot sector examined
    BootVolumeStart expected;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.what; }

const CopyCase kCopyCases[] = {
    {"FAT32 primary", Fat32WithCopy, fs_kind::kFat32, kStart, {kStart, true}},
    {"FAT32 copy", Fat32WithCopy, fs_kind::kFat32, kStart + 6, {kStart, true}},
    {"FAT32 copy, primary gone",
     [] {
         DiskImage image = Fat32WithCopy();
         ZeroSector(image, kStart);
         return image;
     },
     fs_kind::kFat32, kStart + 6, {kStart, true}},
    // No FAT decides: the hidden-sectors field does.
    {"FAT32 copy, FAT gone, start recorded",
     [] {
         DiskImage image = Fat32WithCopy();
         ZeroSector(image, kStart + kFat32Reserved);
         image.Put32((kStart + 6) * 512 + 28, kStart);
         return image;
     },
     fs_kind::kFat32, kStart + 6, {kStart, false}},
    {"FAT32 primary, FAT gone, start recorded",
     [] {
         DiskImage image = Fat32WithCopy();
         ZeroSector(image, kStart + kFat32Reserved);
         image.Put32(kStart * 512 + 28, kStart);
         return image;
     },
     fs_kind::kFat32, kStart, {kStart, false}},
    // A boot sector naming no copy is never taken for one.
    {"FAT32 naming no copy",
     [] {
         DiskImage image = Fat32WithCopy();
         image.Put16((kStart + 6) * 512 + 50, 0);
         return image;
     },
     fs_kind::kFat32, kStart + 6, {kStart + 6, false}},
    {"FAT32 copy field past the disk start",
     [] {
         DiskImage image(64);
         test::PutFat32(image, 3, {.totalSectors = 60});
         return image;
     },
     fs_kind::kFat32, 3, {3, false}},
    {"exFAT primary", [] { return ExfatWithCopy(9); }, fs_kind::kExfat, kStart, {kStart, true}},
    {"exFAT copy", [] { return ExfatWithCopy(9); }, fs_kind::kExfat, kStart + 12, {kStart, true}},
    {"exFAT copy, 4096-byte sectors", [] { return ExfatWithCopy(12); }, fs_kind::kExfat, kStart + 96, {kStart, true}},
};

class BootCopyTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(BootCopyTest, GivesTheVolumeStart) {
    const CopyCase& c = GetParam();
    DiskImage image = c.make();
    std::span<const uint8_t> bytes(image.bytes());
    auto read = [&](uint64_t sector, std::span<uint8_t> into) {
        std::fill(into.begin(), into.end(), uint8_t{0});
        if (sector < bytes.size() / 512) std::ranges::copy(bytes.subspan(sector * 512, 512), into.begin());
    };
    auto boot = bytes.subspan(c.at * 512, 512);
    ASSERT_TRUE(c.kind == fs_kind::kExfat ? IsExfatBootSector(boot) : IsFat32BootSector(boot)) << c.what;
    BootVolumeStart found = StartOfBootSector(c.at, boot, c.kind, read);
    EXPECT_EQ(found.start, c.expected.start) << c.what;
    EXPECT_EQ(found.fatInPlace, c.expected.fatInPlace) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, BootCopyTest, ::testing::ValuesIn(kCopyCases));

TEST(ExfatFields, CountInSectorsOfTheVolumeAndNoneForSizesExfatLacks) {
    DiskImage image(512);
    test::PutExfat(image, 0, {.totalSectors = 40, .sectorShift = 12});
    auto boot = std::span<const uint8_t>(image.bytes()).first(512);
    EXPECT_EQ(ExfatTotalSectors(boot), 320u);
    EXPECT_EQ(ExfatFatOffset(boot), 192u);
    EXPECT_EQ(ExfatBackupOffset(boot), 96u);
    image.Put8(108, 13);
    EXPECT_EQ(ExfatTotalSectors(boot), 0u);
    EXPECT_EQ(ExfatBackupOffset(boot), 0u);
}

}  // namespace
}  // namespace velmora
