/*
 * Checks how drives that belong to one dynamic disk group are turned into a group entry with its
 * volumes, and how those volumes are read back. A group is assembled from records in memory, and
 * each drive's image is taken from it. The layout and read tests put known bytes on three such
 * images, write them to files and open them through one shared disk list. The damage and record
 * tests parse a single member straight from memory, which shows a hidden database as a list
 * without a group entry. The last test also catches messages through a process-wide hook, which
 * has to be cleared again before the test ends.
 */
#include "disk/dynamic_disk.h"

#include <algorithm>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "disk/image_file.h"
#include "disk/partition_tables.h"
#include "disk/volume_reader.h"
#include "platform/message_hook.h"
#include "support/cli_runner.h"
#include "support/ldm_builder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::DiskImage;
using test::LdmGroupImage;
using test::kSector;

// The first-member check spells this identifier out byte by byte in decimal, so changing it means
// changing that expected text too.
const std::string kDisk1 = "11111111-0000-4000-8000-000000000001";
const std::string kDisk2 = "22222222-0000-4000-8000-000000000002";
const std::string kDisk3 = "33333333-0000-4000-8000-000000000003";
// With two data units to a row, one row of the striped or the parity volume is 16 sectors.
constexpr uint32_t kStripe = 8;  // sectors

// Three drives: a striped volume over Disk1 and Disk2, a spanned one whose
// first extent is on Disk2, and a parity volume over all three.
LdmGroupImage ThreeDiskGroup() {
    // Partition records give start, length, parent component and disk, in that order after the
    // name. The extents must add up to the volume: 64 + 64 = 128 for Stripe and 32 + 48 = 80 for
    // Span. Raid has three extents of 32 but holds 64, since one extent's worth goes to parity.
    // Extents on the same drive must not overlap.
    LdmGroupImage group;
    auto add = [&](const test::LdmRecord& r) { group.slots.push_back(r.Slot()); };
    add(test::LdmDiskRecord(1, "Disk1", kDisk1));
    add(test::LdmDiskRecord(2, "Disk2", kDisk2));
    add(test::LdmDiskRecord(3, "Disk3", kDisk3));
    add(test::LdmVolumeRecord(10, "Stripe", 128, 7, "G:"));
    // This has to stay the fifth slot: the test of skipped records damages slots[4] and expects
    // Stripe-01 to vanish.
    add(test::LdmComponentRecord(11, "Stripe-01", 1, 10, 2, kStripe));
    add(test::LdmPartitionRecord(12, "Disk1-01", 0, 64, 11, 1));
    add(test::LdmPartitionRecord(13, "Disk2-01", 0, 64, 11, 2));
    add(test::LdmVolumeRecord(20, "Span", 80, 7, ""));
    add(test::LdmComponentRecord(21, "Span-01", 2, 20, 2, 0));
    add(test::LdmPartitionRecord(22, "Disk2-02", 64, 32, 21, 2));
    add(test::LdmPartitionRecord(23, "Disk1-02", 64, 48, 21, 1));
    add(test::LdmVolumeRecord(30, "Raid", 64, 7, "R:"));
    add(test::LdmComponentRecord(31, "Raid-01", 3, 30, 3, kStripe));
    add(test::LdmPartitionRecord(32, "Disk1-03", 128, 32, 31, 1));
    add(test::LdmPartitionRecord(33, "Disk2-03", 128, 32, 31, 2));
    add(test::LdmPartitionRecord(34, "Disk3-03", 128, 32, 31, 3));
    return group;
}

// The i / 509 term keeps sectors apart. Without it the pattern would repeat every 256 bytes, and a
// read from the wrong sector could still match. With seed 1, byte 0 is 1 but byte 512 is 2.
std::vector<uint8_t> Filled(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 509);
    return bytes;
}

// Byte offset of a member extent's sector on its drive.
uint64_t At(uint64_t extentStart, uint64_t sector = 0) {
    // Extent starts count from the beginning of the logical disk, not from sector 0 of the drive.
    return (test::kLdmLogicalStart + extentStart + sector) * kSector;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    // The stream is closed when the function returns, so the bytes are in the file before a test
    // opens it.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Keeps the byte patterns next to the images made from them, so tests can compare what they read
// with what was laid down.
struct GroupFiles {
    test::ScratchFolder folder;
    DiskImage disk1, disk2, disk3;
    // Stripe patterns cover one stripe unit each, so just the first row of those volumes has known
    // data. The span patterns fill their whole extents.
    std::vector<uint8_t> stripe0 = Filled(kStripe * kSector, 1), stripe1 = Filled(kStripe * kSector, 2);
    std::vector<uint8_t> span0 = Filled(32 * kSector, 3), span1 = Filled(48 * kSector, 4);

    GroupFiles() : disk1(ThreeDiskGroup().Member(kDisk1)), disk2(ThreeDiskGroup().Member(kDisk2)),
                   disk3(ThreeDiskGroup().Member(kDisk3)) {
        disk1.PutBytes(At(0), stripe0);
        disk2.PutBytes(At(0), stripe1);
        disk2.PutBytes(At(64), span0);
        disk1.PutBytes(At(64), span1);
        // Row 0 of the parity volume: data on Disk1 and Disk2, parity on Disk3.
        std::vector<uint8_t> parity(stripe0.size());
        // XOR makes each unit recoverable from the other two: parity ^ stripe1 gives stripe0
        // again, which the test without Disk1 relies on.
        for (size_t i = 0; i < parity.size(); ++i) parity[i] = stripe0[i] ^ stripe1[i];
        disk1.PutBytes(At(128), stripe0);
        disk2.PutBytes(At(128), stripe1);
        disk3.PutBytes(At(128), parity);
        // The files are written last because they must hold the patterns put into the images
        // above.
        WriteFile(Path(1), disk1.bytes());
        WriteFile(Path(2), disk2.bytes());
        WriteFile(Path(3), disk3.bytes());
    }
    std::string Path(int n) const { return (folder.path() / ("disk" + std::to_string(n) + ".img")).string(); }

    // The images go into one list, so that drives opened later can join the group entry an earlier
    // one brought in. The numbers choose which drives are present. EXPECT is used because ASSERT
    // cannot appear in a function that returns a value.
    DiskList Open(std::initializer_list<int> numbers) const {
        DiskList disks;
        for (int n : numbers) {
            platform::OpenError error;
            EXPECT_TRUE(OpenImageFile(disks, Path(n), &error)) << error.message;
        }
        return disks;
    }
};

// Throws instead of returning a placeholder, so a wrong name fails the test at once. The result
// refers into disk, which must outlive it.
const PartitionEntry& Named(const DiskEntry& disk, const std::string& name) {
    for (const auto& p : disk.partitions) {
        if (p.name == name) return p;
    }
    throw std::runtime_error("no partition " + name);
}

// An absent drive gives an empty string and keeps its place, so positions still tell which member
// is which.
std::vector<std::string> MemberPaths(const PartitionEntry& p) {
    std::vector<std::string> paths;
    for (const auto& [index, member] : p.source.members) paths.push_back(member.devicePath);
    return paths;
}

// Failing to open the volume throws, but a failed read shows up only in result. Callers that
// expect a failure must pass it, as the returned buffer has the requested length either way.
std::vector<uint8_t> ReadPartition(const DiskEntry& disk, const PartitionEntry& p, uint64_t position,
                                   size_t length, VolumeRead* result = nullptr) {
    platform::OpenError error;
    auto reader = OpenVolume(disk, &p, &error);
    if (!reader) throw std::runtime_error(error.message);
    std::vector<uint8_t> bytes(length);
    auto r = reader->ReadVolume(position, bytes);
    if (result) *result = r;
    return bytes;
}

// Takes a by value, so appending leaves the caller's pattern unchanged.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(DynamicDiskTest, GroupEntryStandsOnceBeforeItsFirstMemberWithEveryMemberPath) {
    GroupFiles files;
    // Three drives and one group make the four entries, with the group in front.
    DiskList disks = files.Open({1, 2, 3});
    ASSERT_EQ(disks.size(), 4u);
    const DiskEntry& group = disks.front();
    EXPECT_EQ(group.entryKind, kGroupEntryKind);
    EXPECT_EQ(group.path, "TestGroup");
    EXPECT_EQ(DiskKey(group), "TestGroup");
    EXPECT_EQ(group.groupId, "10274461789596113130147164181198215232249");  // each byte in decimal
    std::vector<std::string> names;
    for (const auto& p : group.partitions) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Stripe-01", "Span-01", "Raid-01"}));

    const auto& stripe = Named(group, "Stripe-01");
    EXPECT_EQ(stripe.kind, fs_kind::kNtfs);
    EXPECT_EQ(stripe.sectorCount, 128u);
    // A volume in a group has no position on one drive, so it starts at 0; the real positions are
    // in its members.
    EXPECT_EQ(stripe.startSector, 0u);
    EXPECT_EQ(stripe.driveLetter, "G:");
    EXPECT_EQ(stripe.source.sourceKind, source_kind::kStriped);
    EXPECT_EQ(stripe.source.stripeSectors, kStripe);
    EXPECT_EQ(MemberPaths(stripe), (std::vector<std::string>{files.Path(1), files.Path(2)}));
    EXPECT_EQ(stripe.source.members.at(1).startSector, test::kLdmLogicalStart);
    EXPECT_EQ(stripe.source.members.at(1).sectorCount, 64u);

    // Members follow the order of the partition records.
    const auto& span = Named(group, "Span-01");
    EXPECT_EQ(span.source.sourceKind, source_kind::kSpanned);
    EXPECT_EQ(MemberPaths(span), (std::vector<std::string>{files.Path(2), files.Path(1)}));
    // The member at index 0 is Disk2's extent, which starts 64 sectors into the logical disk.
    EXPECT_EQ(span.source.members.at(0).startSector, test::kLdmLogicalStart + 64);

    EXPECT_EQ(MemberPaths(Named(group, "Raid-01")),
              (std::vector<std::string>{files.Path(1), files.Path(2), files.Path(3)}));

    for (auto it = std::next(disks.begin()); it != disks.end(); ++it) {
        EXPECT_EQ(it->entryKind, 0u);
        EXPECT_EQ(it->groupId, group.groupId);
        EXPECT_TRUE(it->partitions.empty());  // the 0x42 slot is no entry
    }
    // The bytes of kDisk1 in decimal, unpadded: 11 hex is 17, four times, then 0 0, 40 hex as 64,
    // 0, 80 hex as 128, 0, and finally 0 0 0 0 0 1.
    EXPECT_EQ(std::next(disks.begin())->memberDiskId, "17171717006401280000001");
}

TEST(DynamicDiskTest, VolumesReadBackTheBytesLaidOnTheirMembers) {
    GroupFiles files;
    DiskList disks = files.Open({1, 2, 3});
    const DiskEntry& group = disks.front();
    // One full row: sectors 0 to 7 come from Disk1 and 8 to 15 from Disk2.
    EXPECT_EQ(ReadPartition(group, Named(group, "Stripe-01"), 0, 2 * kStripe * kSector),
              Concat(files.stripe0, files.stripe1));
    // Reads across the join at sector 32, where the volume moves from Disk2 to Disk1.
    EXPECT_EQ(ReadPartition(group, Named(group, "Span-01"), 0, 80 * kSector), Concat(files.span0, files.span1));
    EXPECT_EQ(ReadPartition(group, Named(group, "Raid-01"), 0, 2 * kStripe * kSector),
              Concat(files.stripe0, files.stripe1));
}

TEST(DynamicDiskTest, ParityVolumeWithoutOneDriveIsRebuiltOthersFail) {
    GroupFiles files;
    DiskList disks = files.Open({2, 3});  // Disk1 is absent
    ASSERT_EQ(disks.size(), 3u);
    const DiskEntry& group = disks.front();
    const auto& raid = Named(group, "Raid-01");
    EXPECT_EQ(MemberPaths(raid), (std::vector<std::string>{"", files.Path(2), files.Path(3)}));
    VolumeRead result;
    // The first unit was on Disk1 and has to be computed from Disk2 and the parity on Disk3; the
    // second is read directly.
    EXPECT_EQ(ReadPartition(group, raid, 0, 2 * kStripe * kSector, &result), Concat(files.stripe0, files.stripe1));
    EXPECT_TRUE(result.ok);
    // Sector 0 of the stripe lies on the absent Disk1, and there is no parity to replace it.
    ReadPartition(group, Named(group, "Stripe-01"), 0, kSector, &result);
    EXPECT_FALSE(result.ok);
    // The first 32 sectors are on Disk2, which is present, so the read starts at 32, the first
    // sector on Disk1.
    ReadPartition(group, Named(group, "Span-01"), 32 * kSector, kSector, &result);
    EXPECT_FALSE(result.ok);
}

// Parses one drive without a file. ReadPartitionTables adds the group entry to the list itself and
// the drive is appended afterwards, so a readable database gives two entries, group first, and a
// rejected one gives just the drive.
std::vector<DiskEntry> ParseMember(DiskImage image) {
    DiskList disks;
    DiskEntry drive;
    drive.path = "/dev/member";
    drive.sizeBytes = image.sizeBytes();
    ReadPartitionTables(disks, drive, platform::DeviceHandle::FromBytes(std::vector<uint8_t>(image.bytes())));
    disks.push_back(drive);
    return {disks.begin(), disks.end()};
}

TEST(DynamicDiskTest, DamagedHeadersHideTheDatabase) {
    constexpr uint64_t kEnd = test::kLdmDatabaseStart + test::kLdmDatabaseSectors;
    constexpr uint64_t kVmdb = (test::kLdmDatabaseStart + 17) * kSector;
    struct Case {
        const char* what;
        std::function<void(DiskImage&)> damage;
    };
    // Each case breaks one condition on an otherwise intact image. The hyphen case writes at 48 +
    // 8 because eight hex digits come before the first hyphen. The huge count of 4294967295 slots
    // of 512 bytes comes to nearly 2 TiB, far more than the image could hold.
    const Case cases[] = {
        {"copies disagree", [](DiskImage& d) { d.PutBe((kEnd - 192) * kSector + 291, 1000, 8); }},
        {"last copy missing", [](DiskImage& d) { d.PutText((kEnd - 1) * kSector, "PRIVHEAX"); }},
        {"version 2.10", [](DiskImage& d) { d.PutBe(6 * kSector + 14, 10, 2); }},
        {"identifier without hyphen", [](DiskImage& d) { d.PutText((kEnd - 1) * kSector + 48 + 8, "x"); }},
        {"identifier not hex", [](DiskImage& d) { d.PutText(6 * kSector + 176, "g"); }},
        {"database inside the logical disk", [](DiskImage& d) {
             // The three header copies get the same value so that they still agree; otherwise this
             // would repeat the case of disagreeing copies.
             for (uint64_t s : {uint64_t{6}, kEnd - 1, kEnd - 192}) d.PutBe(s * kSector + 291, 7000, 8);
         }},
        {"database header version", [](DiskImage& d) { d.PutBe(kVmdb + 20, 11, 2); }},
        {"record area larger than the database", [](DiskImage& d) { d.PutBe(kVmdb + 4, 2048 * 4, 4); }},
        {"record area past the disk", [](DiskImage& d) { d.PutBe(kVmdb + 12, 0xFFFFFF00, 4); }},
        {"slot size 0", [](DiskImage& d) { d.PutBe(kVmdb + 8, 0, 4); }},
        {"slot size above a sector", [](DiskImage& d) { d.PutBe(kVmdb + 8, 1024, 4); }},
        {"huge slot count", [](DiskImage& d) { d.PutBe(kVmdb + 4, 0xFFFFFFFF, 4); d.PutBe(kVmdb + 8, 512, 4); }},
        {"database end before its header copy", [](DiskImage& d) {
             // Again the copies are changed alike. Values of 100 and 10 put the database's end at
             // sector 110, and going back 192 sectors from there would pass below sector 0.
             for (uint64_t s : {uint64_t{6}, kEnd - 1, kEnd - 192}) {
                 d.PutBe(s * kSector + 299, 100, 8);
                 d.PutBe(s * kSector + 307, 10, 8);
                 d.PutBe(s * kSector + 291, 10, 8);
             }
         }},
    };
    for (const auto& c : cases) {
        DiskImage image = ThreeDiskGroup().Member(kDisk1);
        c.damage(image);
        auto disks = ParseMember(image);
        ASSERT_EQ(disks.size(), 1u) << c.what;  // no group entry
        EXPECT_TRUE(disks.back().partitions.empty()) << c.what;
    }
}

TEST(DynamicDiskTest, RecordsThatDoNotFitTheirSlotAreSkipped) {
    // Builds a fresh group for each call, so damage from one case does not carry over to the next.
    auto withSlot = [](std::function<void(std::vector<uint8_t>&)> damage) {
        LdmGroupImage group = ThreeDiskGroup();
        damage(group.slots[4]);  // the striped volume's component
        return ParseMember(group.Member(kDisk1));
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // Offsets follow the encoded component: byte 24 is the length of its identifier, byte 25 the
    // identifier 11, byte 26 the length of the name. The nine letters of Stripe-01 fill bytes 27
    // to 35, so filling from 36 on spoils the fields after the name. A size of 129 is just past
    // the limit.
    const Case cases[] = {
        {"name runs past the slot", [](std::vector<uint8_t>& s) { s[26] = 200; }},
        {"object identifier length 128", [](std::vector<uint8_t>& s) { s[24] = 128; }},
        {"record size above 128", [](std::vector<uint8_t>& s) { s[23] = 129; }},
        {"wrong magic", [](std::vector<uint8_t>& s) { s[0] = 'X'; }},
        {"parent field past the slot", [](std::vector<uint8_t>& s) { std::fill(s.begin() + 36, s.end(), 0xFF); }},
    };
    for (const auto& c : cases) {
        auto disks = withSlot(c.damage);
        // The group is still there: one bad record costs its own volume and not the rest of the
        // database.
        ASSERT_EQ(disks.size(), 2u) << c.what;
        std::vector<std::string> names;
        for (const auto& p : disks.front().partitions) names.push_back(p.name);
        EXPECT_EQ(names, (std::vector<std::string>{"Span-01", "Raid-01"})) << c.what;
    }
    // KLOG slots are read as VBLK ones.
    auto disks = withSlot([](std::vector<uint8_t>& s) { std::copy_n("KLOG", 4, s.begin()); });
    EXPECT_EQ(disks.front().partitions.size(), 3u);
}

TEST(DynamicDiskTest, MirrorGivesOneEntryPerComponentAndUnknownLayoutsAreUnreadable) {
    LdmGroupImage group;
    auto add = [&](const test::LdmRecord& r) { group.slots.push_back(r.Slot()); };
    add(test::LdmDiskRecord(1, "Disk1", kDisk1));
    add(test::LdmVolumeRecord(10, "Mirror", 32, 7, ""));
    add(test::LdmComponentRecord(11, "Mirror-01", 2, 10, 1, 0));
    add(test::LdmPartitionRecord(12, "Disk1-01", 0, 32, 11, 1));
    add(test::LdmComponentRecord(13, "Mirror-02", 2, 10, 1, 0));
    add(test::LdmPartitionRecord(14, "Disk2-01", 0, 32, 13, 2));  // no such disk record
    // Layout 9 is none of the three used for striped, spanned and parity volumes, and no partition
    // record names this component as parent.
    add(test::LdmComponentRecord(15, "Odd-01", 9, 10, 1, 0));
    auto disks = ParseMember(group.Member(kDisk1));
    ASSERT_EQ(disks.size(), 2u);
    const auto& parts = disks.front().partitions;
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts.front().sectorCount, 32u);
    EXPECT_EQ(std::next(parts.begin())->sectorCount, 32u);
    // Its partition record points to disk object 2, which has no record. The member is kept all
    // the same, and the entry still gets the volume's 32 sectors.
    const VolumeMember& unknown = std::next(parts.begin())->source.members.at(0);
    EXPECT_EQ(std::vector<uint8_t>(unknown.memberDiskId, unknown.memberDiskId + 16), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(unknown.devicePath, "");

    VolumeRead result;
    // Opening this entry succeeds, since ReadPartition would throw otherwise; it is the read that
    // reports failure.
    ReadPartition(disks.front(), parts.back(), 0, 512, &result);
    EXPECT_FALSE(result.ok);
}

// However many version-4 records a database holds, each type raises its
// message once per disk read.
TEST(DynamicDiskTest, VersionFourRecordsRaiseTheirMessagesOnce) {
    std::vector<std::pair<std::string, std::string>> shown;
    // Must be set before the parse. The hook holds a reference to shown, so it is cleared below
    // while shown still exists.
    platform::SetMessageHook([&](const std::string& caption, const std::string& text) { shown.emplace_back(caption, text); });
    LdmGroupImage group = ThreeDiskGroup();
    for (uint64_t i = 0; i < 200; ++i) {
        // Identifiers stay unique: even numbers from 1000 here and odd ones from 1001 for the
        // disks, whose names go on from Disk4.
        group.slots.push_back(test::LdmRecord(0x45, 0, 1000 + 2 * i, "Group").Slot());
        group.slots.push_back(test::LdmRecord(0x44, 0, 1001 + 2 * i, "Disk" + std::to_string(4 + i)).Slot());
    }
    auto disks = ParseMember(group.Member(kDisk1));
    platform::SetMessageHook(nullptr);
    // The 0x44 message comes first although a 0x45 record stands first in the slots, so the order
    // does not follow the records.
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{{"", "0x44"}, {"", "0x45"}}));
    EXPECT_EQ(disks.front().partitions.size(), 3u);  // the parse goes on

    test::ScratchFolder folder;
    fs::path image = folder.path() / "disk4.img";
    WriteFile(image, group.Member(kDisk1).bytes());
    auto result = test::RunVelmoraCli({"disks", "--image", image.string()});
    EXPECT_EQ(result.exitStatus, 0);
    std::vector<std::string> boxes;
    // Keeps just the message lines, so other output on the error stream does not affect the
    // comparison.
    for (const auto& line : test::SplitLines(result.err)) {
        if (line.starts_with("velmora-cli: 0x")) boxes.push_back(line);
    }
    EXPECT_EQ(boxes, (std::vector<std::string>{"velmora-cli: 0x44", "velmora-cli: 0x45"}));
    EXPECT_NE(result.out.find("Span-01"), std::string::npos);
}

}  // namespace
}  // namespace velmora
