#include "disk/volume_reader.h"

#include <functional>
#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "support/faulty_source.h"

namespace velmora {
namespace {

constexpr uint32_t kStripeSectors = 128;
// 65,536 bytes, the figure some tests below write out as a literal.
constexpr uint64_t kStripe = kStripeSectors * 512;
constexpr uint64_t kMemberStart = 63;  // sectors: extents do not start at 0

// A fixed seed gives the same bytes on every run, and random content keeps a misplaced stripe from
// comparing equal to the right one.
std::vector<uint8_t> Pattern(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Member devices held in memory, opened by path.
struct Members {
    // Keyed by path. A path absent here cannot be opened, which is a different failure from a
    // member whose path is empty.
    std::map<std::string, std::vector<uint8_t>> devices;
    VolumeSource source;
    // Logs every call of the opener, failed ones included, so that a test can count the opens.
    std::vector<std::string> opened;
    std::map<std::string, std::set<uint64_t>> badSectors;  // of a member's device

    // Adds member index's extent of sectorCount sectors on a device of its own.
    std::vector<uint8_t>& Add(uint8_t index, uint64_t sectorCount) {
        std::string path = "/dev/member" + std::to_string(index);
        VolumeMember member;
        member.memberIndex = index;
        member.devicePath = path;
        member.startSector = kMemberStart;
        member.sectorCount = sectorCount;
        source.members[index] = member;
        auto& bytes = devices[path];
        // The device also covers the sectors ahead of the extent, and these stay zero. A reader
        // that left out the start sector would return zeros from there instead of pattern bytes.
        bytes.assign((kMemberStart + sectorCount) * 512, 0);
        return bytes;
    }
    // `offset` counts bytes from the start of the extent, not of the device. The data must fit in
    // the extent, because the copy does not grow the device, and Put has to come before Remove,
    // which clears the path used here.
    void Put(uint8_t index, uint64_t offset, std::span<const uint8_t> data) {
        auto& bytes = devices[source.members.at(index).devicePath];
        std::copy(data.begin(), data.end(), bytes.begin() + static_cast<ptrdiff_t>(kMemberStart * 512 + offset));
    }
    // The member stays in the description with an empty path, which is how a missing drive is
    // represented. Erasing it from source.members instead would describe a volume with fewer
    // members.
    void Remove(uint8_t index) { source.members.at(index).devicePath.clear(); }

    // The opener keeps a pointer to this object, so Members must outlive the reader and must not
    // move. Tests change the description before they call this.
    VolumeReader Reader() {
        return VolumeReader(source, 512, [this](const std::string& path, platform::OpenError*) -> SharedDevice {
            opened.push_back(path);
            auto it = devices.find(path);
            if (it == devices.end()) return nullptr;
            // Paths with listed bad sectors get a source that fails on those sectors. The numbers
            // count from the device's start, so tests add kMemberStart to them.
            if (auto bad = badSectors.find(path); bad != badSectors.end())
                return std::make_shared<const platform::DeviceHandle>(
                    std::make_unique<test::FaultySource>(it->second, bad->second), path);
            return std::make_shared<const platform::DeviceHandle>(platform::DeviceHandle::FromBytes(it->second));
        });
    }
};

// The range must lie inside `bytes`; the iterators are not checked.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, uint64_t at, uint64_t length) {
    return {bytes.begin() + static_cast<ptrdiff_t>(at), bytes.begin() + static_cast<ptrdiff_t>(at + length)};
}

std::vector<uint8_t> Read(const VolumeReader& reader, uint64_t position, size_t length, VolumeRead* result = nullptr) {
    // The 0xEE filling shows whether the reader wrote to the buffer: where a test expects zeros,
    // the reader must have put them there.
    std::vector<uint8_t> out(length, 0xEE);
    auto r = reader.ReadVolume(position, out);
    if (result) *result = r;
    return out;
}

struct Range {
    uint64_t position;
    size_t length;
};

// Each range reads whole and equals the bytes of the volume laid out.
void ExpectReadsAsVolume(const VolumeReader& reader, const std::vector<uint8_t>& volume,
                         std::initializer_list<Range> ranges) {
    for (Range r : ranges) {
        VolumeRead result;
        EXPECT_EQ(Read(reader, r.position, r.length, &result), Slice(volume, r.position, r.length))
            << r.position << "+" << r.length;
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.bytes, r.length);
    }
}

// Two members, stripe k on member k mod 2 in row k / 2.
struct StripedVolume {
    Members members;
    // Eight stripes fill the four rows of both members.
    std::vector<uint8_t> volume = Pattern(8 * kStripe, 1);
    StripedVolume() {
        members.source.sourceKind = source_kind::kStriped;
        members.Add(0, 4 * kStripeSectors);
        members.Add(1, 4 * kStripeSectors);
        for (uint64_t k = 0; k < 8; ++k) {
            // Stripe 5, for example, goes to member 1 in row 2, 131,072 bytes into its extent.
            members.Put(static_cast<uint8_t>(k % 2), k / 2 * kStripe, Slice(volume, k * kStripe, kStripe));
        }
    }
};

TEST(StripedVolumeTest, PlacesStripesAlternatelyAcrossMembers) {
    StripedVolume v;
    auto reader = v.members.Reader();
    // Volume byte 65536 is member 1 at 0; byte 131072 is member 0 at 65536.
    auto& m0 = v.members.devices["/dev/member0"];
    auto& m1 = v.members.devices["/dev/member1"];
    // Compared with the member's raw bytes, so the placement is checked apart from the fixture's
    // own copy of the volume.
    EXPECT_EQ(Read(reader, 65536, 512), Slice(m1, kMemberStart * 512, 512));
    EXPECT_EQ(Read(reader, 131072, 512), Slice(m0, kMemberStart * 512 + 65536, 512));

    // The ranges cover a read inside one stripe, one across a border between members, one that
    // starts and ends in mid-stripe (stripes 3 to 5), the whole volume, and the last stripe alone.
    ExpectReadsAsVolume(reader, v.volume, {{0, 512}, {kStripe - 2048, 4096}, {3 * kStripe + 1024, 2 * kStripe},
                                           {0, 8 * kStripe}, {7 * kStripe, kStripe}});
}

TEST(StripedVolumeTest, FailsAtTheExtentEndAndWithoutMembersOrStripe) {
    StripedVolume v;
    auto reader = v.members.Reader();
    VolumeRead result;
    Read(reader, 8 * kStripe, 512, &result);  // row 4 starts at member 0's extent end
    EXPECT_FALSE(result.ok);
    // Reaching past the end in a later piece keeps what came before.
    auto bytes = Read(reader, 7 * kStripe, kStripe + 512, &result);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.bytes, kStripe);
    EXPECT_EQ(Slice(bytes, 0, kStripe), Slice(v.volume, 7 * kStripe, kStripe));

    for (auto change : std::vector<std::function<void(Members&)>>{
             [](Members& m) { m.source.stripeSectors = 0; },
             [](Members& m) { m.source.members.clear(); },
             [](Members& m) { m.Remove(1); },
             [](Members& m) { m.source.sourceKind = 4; },
         }) {
        StripedVolume broken;
        change(broken.members);
        // Position kStripe is stripe 1, which lies on member 1, so the case that removes this
        // member hits the very piece being read.
        auto data = Read(broken.members.Reader(), kStripe, 512, &result);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.bytes, 0u);
        EXPECT_EQ(data, std::vector<uint8_t>(512, 0));
    }
}

TEST(StripedVolumeTest, ShortMemberLeavesZerosInPlaceAndLaterPiecesWhereTheyBelong) {
    StripedVolume v;
    // Member 1's device ends 1024 bytes into its first stripe.
    v.members.devices["/dev/member1"].resize(kMemberStart * 512 + 1024);
    VolumeRead result;
    auto bytes = Read(v.members.Reader(), 0, 3 * kStripe, &result);
    EXPECT_TRUE(result.ok);
    // `bytes` counts what was delivered and is no end position: two stripes from member 0 plus
    // 1024 bytes from member 1, although the last good byte lies at the end of the buffer.
    EXPECT_EQ(result.bytes, 2 * kStripe + 1024);
    EXPECT_EQ(Slice(bytes, 0, kStripe + 1024), Slice(v.volume, 0, kStripe + 1024));
    EXPECT_EQ(Slice(bytes, kStripe + 1024, kStripe - 1024), std::vector<uint8_t>(kStripe - 1024, 0));
    EXPECT_EQ(Slice(bytes, 2 * kStripe, kStripe), Slice(v.volume, 2 * kStripe, kStripe));
}

// Bad sectors of a member land as gaps where their stripes lie in the
// volume, also when one request of the member fills two stripes.
TEST(StripedVolumeTest, BadMemberSectorsAreGapsAtTheirPlacesInTheVolume) {
    StripedVolume v;
    // Member 1 holds stripes 1 and 3 back to back. Sector 66 is the fourth sector of stripe 1, and
    // sector 196 (63 + 128 + 5) the sixth of stripe 3, so two sectors close together on the member
    // end up two stripes apart in the volume.
    v.members.badSectors["/dev/member1"] = {kMemberStart + 3, kMemberStart + kStripeSectors + 5};
    VolumeRead result;
    auto bytes = Read(v.members.Reader(), 0, 4 * kStripe, &result);
    EXPECT_TRUE(result.ok);
    ASSERT_EQ(result.gaps.size(), 2u);
    EXPECT_EQ(result.gaps[0].offset, kStripe + 3 * 512);
    EXPECT_EQ(result.gaps[1].offset, 3 * kStripe + 5 * 512);
    EXPECT_EQ(result.gaps[1].length, 512u);
    EXPECT_EQ(result.gaps[1].cause, platform::ReadFaultCause::kUnreadable);
    EXPECT_EQ(result.bytes, 4 * kStripe - 1024);
    auto expected = Slice(v.volume, 0, 4 * kStripe);
    // Gaps must be zero in the buffer, and everything around them must still be right.
    for (const auto& gap : result.gaps) std::fill_n(expected.begin() + static_cast<ptrdiff_t>(gap.offset), 512, 0);
    EXPECT_EQ(bytes, expected);
}

TEST(StripedVolumeTest, OpensEachMemberDeviceOnce) {
    StripedVolume v;
    auto reader = v.members.Reader();
    for (int i = 0; i < 4; ++i) Read(reader, 0, 4 * kStripe);
    // Four reads touch both members each time, yet two opens are logged, so the reader has to keep
    // its devices between calls.
    EXPECT_EQ(v.members.opened, (std::vector<std::string>{"/dev/member0", "/dev/member1"}));
}

// Three members; row r keeps parity on member 2 - r mod 3 and its two data
// stripes on the members after it.
struct ParityVolume {
    struct Row { uint8_t data0, data1, parity; };
    // Written out as a table so that the tests do not repeat the reader's formula. Row 3 starts
    // the rotation again.
    static constexpr Row kRows[] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}, {0, 1, 2}};
    static constexpr uint64_t kRowsUsed = 4;
    Members members;
    std::vector<uint8_t> volume = Pattern(2 * kRowsUsed * kStripe, 2);

    ParityVolume() {
        members.source.sourceKind = source_kind::kStripedParity;
        for (uint8_t m = 0; m < 3; ++m) members.Add(m, kRowsUsed * kStripeSectors);
        for (uint64_t r = 0; r < kRowsUsed; ++r) {
            auto first = Slice(volume, 2 * r * kStripe, kStripe);
            auto second = Slice(volume, (2 * r + 1) * kStripe, kStripe);
            std::vector<uint8_t> parity(kStripe);
            // Since parity is the XOR of both data stripes, XOR of any two stripes in a row gives
            // the third.
            for (size_t i = 0; i < kStripe; ++i) parity[i] = first[i] ^ second[i];
            members.Put(kRows[r].data0, r * kStripe, first);
            members.Put(kRows[r].data1, r * kStripe, second);
            members.Put(kRows[r].parity, r * kStripe, parity);
        }
    }
};

TEST(ParityVolumeTest, ReadsDataStripesAroundTheRotatingParity) {
    ParityVolume v;
    auto& m2 = v.members.devices["/dev/member2"];
    auto reader = v.members.Reader();
    // Data stripe 2 opens row 1 on member 2.
    EXPECT_EQ(Read(reader, 2 * kStripe, 512), Slice(m2, kMemberStart * 512 + kStripe, 512));
    // The range around 2 * kStripe goes from row 0 on member 1 to row 1 on member 2, stepping over
    // the parity in between.
    ExpectReadsAsVolume(reader, v.volume, {{0, 4096}, {kStripe - 2048, 4096}, {2 * kStripe - 512, 1024},
                                           {kStripe + 512, 5 * kStripe}, {0, 8 * kStripe}});
}

TEST(ParityVolumeTest, RebuildsOneMissingMemberAndFailsWithTwo) {
    // Over four rows every member holds data in some and parity in others, so each pass mixes
    // rebuilt stripes with rows where the loss does not matter.
    for (uint8_t missing = 0; missing < 3; ++missing) {
        ParityVolume v;
        v.members.Remove(missing);
        VolumeRead result;
        EXPECT_EQ(Read(v.members.Reader(), 0, 8 * kStripe, &result), v.volume) << "member " << int{missing};
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.bytes, 8 * kStripe);
    }
    // With two members gone, a stripe reads only if it lies on the one left, because a rebuild
    // needs both others.
    ParityVolume v;
    v.members.Remove(0);
    v.members.Remove(2);
    auto reader = v.members.Reader();
    VolumeRead result;
    Read(reader, 0, 512, &result);  // member 0
    EXPECT_FALSE(result.ok);
    Read(reader, kStripe, 512, &result);  // member 1, present
    EXPECT_TRUE(result.ok);
}

TEST(ParityVolumeTest, RebuildCountsOnlyWhatEveryOtherMemberDelivered) {
    ParityVolume v;
    v.members.Remove(0);
    // Member 2's extent ends 1024 bytes before the end of row 3, which keeps
    // data stripe 6 on the missing member 0 and stripe 7 on member 1.
    v.members.source.members.at(2).sectorCount -= 2;
    VolumeRead result;
    auto bytes = Read(v.members.Reader(), 6 * kStripe, kStripe, &result);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.bytes, kStripe - 1024);
    EXPECT_EQ(Slice(bytes, 0, kStripe - 1024), Slice(v.volume, 6 * kStripe, kStripe - 1024));
    // Past member 2's end nothing can be rebuilt: zeros, and a gap that says so.
    EXPECT_EQ(Slice(bytes, kStripe - 1024, 1024), std::vector<uint8_t>(1024, 0));
    ASSERT_EQ(result.gaps.size(), 1u);
    // Gap offsets count from the start of the request, here 6 * kStripe, and not from the start of
    // the volume.
    EXPECT_EQ(result.gaps[0].offset, kStripe - 1024);
    EXPECT_EQ(result.gaps[0].length, 1024u);
}

TEST(ParityVolumeTest, NeedsThreeMembersAndOpenableDevices) {
    ParityVolume two;
    // Erased from the description, not marked missing: a parity volume that knows two members is
    // refused even though their devices open.
    two.members.source.members.erase(2);
    VolumeRead result;
    Read(two.members.Reader(), 0, 512, &result);
    EXPECT_FALSE(result.ok);

    ParityVolume gone;  // a path that cannot be opened is no missing member to rebuild
    gone.members.devices.erase("/dev/member0");
    Read(gone.members.Reader(), 0, 512, &result);
    EXPECT_FALSE(result.ok);
}

TEST(SpannedVolumeTest, ContinuesIntoTheNextMemberAndStopsShortAfterTheLast) {
    Members members;
    members.source.sourceKind = source_kind::kSpanned;
    // A spanned volume has no stripes, so the zero that makes a striped volume fail is normal
    // here.
    members.source.stripeSectors = 0;
    std::vector<uint8_t> volume = Pattern((16 + 8) * 512, 3);
    members.Add(0, 16);
    members.Add(1, 8);
    members.Put(0, 0, Slice(volume, 0, 16 * 512));
    members.Put(1, 0, Slice(volume, 16 * 512, 8 * 512));
    auto reader = members.Reader();

    VolumeRead result;
    // From the last 1024 bytes of member 0 into member 1's first sectors.
    EXPECT_EQ(Read(reader, 16 * 512 - 1024, 4096, &result), Slice(volume, 16 * 512 - 1024, 4096));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.bytes, 4096u);

    // Sector 22 of 24 leaves two sectors, so the read is ok but short and the rest of the buffer
    // is zeroed.
    auto tail = Read(reader, 22 * 512, 4096, &result);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.bytes, 1024u);
    EXPECT_EQ(Slice(tail, 0, 1024), Slice(volume, 22 * 512, 1024));
    EXPECT_EQ(Slice(tail, 1024, 3072), std::vector<uint8_t>(3072, 0));

    // Exactly at the end the read succeeds with nothing, whereas a striped volume reports failure
    // there.
    Read(reader, 24 * 512, 512, &result);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.bytes, 0u);

    members.Remove(1);
    // The first half lies on member 0, which is present; needing the missing member for the second
    // half still fails the read.
    Read(members.Reader(), 16 * 512 - 512, 1024, &result);
    EXPECT_FALSE(result.ok);
}

TEST(OpenVolumeTest, GroupEntriesReadOnlyThroughTheirMembers) {
    DiskEntry group;
    group.entryKind = kGroupEntryKind;
    group.path = "/etc/passwd";  // a group name is no path; it must never be opened
    platform::OpenError error;
    EXPECT_FALSE(OpenVolume(group, nullptr, &error));
    EXPECT_NE(error.message.find("group"), std::string::npos);

    PartitionEntry direct;  // a layout outside 1 to 3 arrives as kind 0 here
    EXPECT_FALSE(OpenVolume(group, &direct, &error));

    PartitionEntry spanned;
    spanned.source.sourceKind = source_kind::kSpanned;
    // A known layout is enough to open the volume, even with no members. The read then delivers
    // nothing.
    auto reader = OpenVolume(group, &spanned, &error);
    ASSERT_TRUE(reader);
    std::vector<uint8_t> buffer(512);
    EXPECT_EQ(reader->ReadVolume(0, buffer).bytes, 0u);
}

// A buffer kept across reads holds what an earlier read left: a read into it
// must leave zeros, never those bytes, wherever it could not read.
TEST(ReadVolumeSectorsTest, ReusedBufferHoldsNothingOfTheLastRead) {
    auto disk = Pattern(1024, 4);
    VolumeReader reader(std::make_shared<const platform::DeviceHandle>(platform::DeviceHandle::FromBytes(disk)));
    std::vector<uint8_t> buffer(4096, 0xEE);
    VolumeRead read;
    ReadVolumeSectors(reader, 1, 1024, buffer, &read);
    EXPECT_EQ(read.bytes, 512u);
    EXPECT_EQ(Slice(buffer, 0, 512), Slice(disk, 512, 512));
    EXPECT_EQ(Slice(buffer, 512, 512), std::vector<uint8_t>(512, 0));

    std::fill(buffer.begin(), buffer.end(), uint8_t{0xEE});
    ReadVolumeSectors(reader, UINT64_MAX / 256, 1024, buffer, &read);  // its byte position leaves 64 bits
    EXPECT_EQ(buffer, std::vector<uint8_t>(1024, 0));
    ASSERT_EQ(read.gaps.size(), 1u);
    EXPECT_EQ(read.gaps[0].cause, platform::ReadFaultCause::kPastEnd);
}

}  // namespace
}  // namespace velmora
