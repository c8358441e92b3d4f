// Dynamic disks that Windows Server 2003 R2 wrote: one disk group over ten
// drives with simple, spanned, striped, mirrored and RAID-5 volumes, each
// NTFS with a file test.txt. Extracted by tests/fixtures/build-tool-images.sh.
#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "disk/boot_sectors.h"
#include "disk/byte_view.h"
#include "disk/dynamic_disk.h"
#include "disk/image_file.h"
#include "disk/volume_reader.h"
#include "support/cli_runner.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The folder also holds the .complete marker that SetUp looks for.
const fs::path kFolder = fs::path(VELMORA_FIXTURE_DIR) / "ldm";
// The order matters: OpenAllBut and the CLI tests add the images in this sequence, and the last
// check of the CLI listing test relies on element 0 being the first one given.
const char* const kImages[] = {"mirrored-1", "mirrored-2", "raid5-1",   "raid5-2",   "raid5-3",
                               "simple-1",   "spanned-1",  "spanned-2", "striped-1", "striped-2"};

std::string ImagePath(const std::string& name) { return (kFolder / ("ldm-2003r2-" + name + ".img")).string(); }

class WindowsDynamicDisksTest : public ::testing::Test {
protected:
    // GTEST_SKIP here keeps the test body from running, so a machine without the images reports
    // skipped tests, not failures. Only the marker is checked; a single image that cannot be
    // opened fails in OpenAllBut.
    void SetUp() override {
        if (!fs::exists(kFolder / ".complete")) {
            GTEST_SKIP() << "the Windows dynamic-disk images were not extracted (ldm-data.tar.xz not found)";
        }
    }

    // The default empty name matches no image, so all ten are opened. A failed open is recorded
    // with EXPECT because ASSERT cannot be used in a function that returns a value; the loop then
    // goes on.
    static DiskList OpenAllBut(const std::string& left = "") {
        DiskList disks;
        for (const char* name : kImages) {
            if (name == left) continue;
            platform::OpenError error;
            EXPECT_TRUE(OpenImageFile(disks, ImagePath(name), &error)) << error.message;
        }
        return disks;
    }

    // The reference points into the group's own partition list, so the DiskList must outlive it.
    // An unknown name throws, which googletest reports as a failure of the running test.
    static const PartitionEntry& Volume(const DiskEntry& group, const std::string& name) {
        auto it = std::find_if(group.partitions.begin(), group.partitions.end(),
                               [&](const PartitionEntry& p) { return p.name == name; });
        if (it == group.partitions.end()) throw std::runtime_error("no volume " + name);
        return *it;
    }

    // Reads the volume front to back in 1 MiB pieces, the last one cut to what is left. Raid1-01
    // has 192512 sectors, so 98566144 bytes in 94 pieces. With 128-sector (64 KiB) stripes, a
    // piece spans many stripes, so the reader has to join data from several drives within one
    // call.
    static std::vector<uint8_t> ReadAll(const DiskEntry& group, const PartitionEntry& volume) {
        auto reader = OpenVolume(group, &volume, nullptr);
        if (!reader) throw std::runtime_error("cannot open " + volume.name);
        std::vector<uint8_t> bytes(volume.sectorCount * 512);
        constexpr size_t kChunk = 1 << 20;
        for (size_t at = 0; at < bytes.size(); at += kChunk) {
            std::span<uint8_t> piece(bytes.data() + at, std::min(kChunk, bytes.size() - at));
            auto result = reader->ReadVolume(at, piece);
            EXPECT_TRUE(result.ok && result.bytes == piece.size()) << volume.name << " at " << at;
        }
        return bytes;
    }
};

TEST_F(WindowsDynamicDisksTest, OneGroupEntryBeforeTheDrivesWithEveryVolumeAndMember) {
    DiskList disks = OpenAllBut();
    // Ten drives plus the group entry. ASSERT stops here on a wrong count, before front() is used.
    ASSERT_EQ(disks.size(), 11u);
    const DiskEntry& group = disks.front();
    EXPECT_EQ(group.entryKind, kGroupEntryKind);
    EXPECT_EQ(DiskKey(group), "Red-nzv8x6obywgDg0");
    for (auto it = std::next(disks.begin()); it != disks.end(); ++it) EXPECT_EQ(it->groupId, group.groupId);

    struct Expected {
        uint64_t sectors;
        uint8_t sourceKind;
        uint16_t stripe;
        // Compared as a sequence, so the order counts: Volume2-01 starts on spanned-2 and goes on
        // to spanned-1.
        std::vector<std::pair<std::string, uint64_t>> members;  // image, start sector
    };
    // Each half of the mirror is expected as a volume of its own with one member. Volume4-01
    // starts behind Stripe1-01 on the same two drives: the stripe takes 122880 / 2 = 61440 sectors
    // of each, and 63 + 61440 = 61503. Raid1-01 offers the space of two of its three members, 2 *
    // 96256 = 192512, as the rest holds parity.
    const std::map<std::string, Expected> expected = {
        {"Volume1-01", {96256, 2, 0, {{"simple-1", 63}}}},
        {"Volume2-01", {192512, 2, 0, {{"spanned-2", 63}, {"spanned-1", 63}}}},
        {"Stripe1-01", {122880, 1, 128, {{"striped-1", 63}, {"striped-2", 63}}}},
        {"Volume3-01", {96256, 2, 0, {{"mirrored-1", 63}}}},
        {"Volume3-02", {96256, 2, 0, {{"mirrored-2", 63}}}},
        {"Raid1-01", {192512, 3, 128, {{"raid5-3", 63}, {"raid5-2", 63}, {"raid5-1", 63}}}},
        {"Volume4-01", {69632, 2, 0, {{"striped-1", 61503}, {"striped-2", 61503}}}},
    };
    ASSERT_EQ(group.partitions.size(), expected.size());
    for (const auto& part : group.partitions) {
        SCOPED_TRACE(part.name);
        // Must stop the test on an unknown name, since at() below would throw.
        ASSERT_TRUE(expected.count(part.name));
        const Expected& e = expected.at(part.name);
        EXPECT_EQ(part.kind, fs_kind::kNtfs);
        EXPECT_EQ(part.sectorCount, e.sectors);
        EXPECT_EQ(part.source.sourceKind, e.sourceKind);
        EXPECT_EQ(part.source.stripeSectors, e.stripe);
        std::vector<std::pair<std::string, uint64_t>> members;
        for (const auto& [index, m] : part.source.members) members.emplace_back(m.devicePath, m.startSector);
        std::vector<std::pair<std::string, uint64_t>> paths;
        for (const auto& [image, start] : e.members) paths.emplace_back(ImagePath(image), start);
        EXPECT_EQ(members, paths);
    }
}

TEST_F(WindowsDynamicDisksTest, EveryVolumeReadsAsTheNtfsVolumeWindowsFormatted) {
    DiskList disks = OpenAllBut();
    const DiskEntry& group = disks.front();
    for (const auto& volume : group.partitions) {
        SCOPED_TRACE(volume.name);
        auto bytes = ReadAll(group, volume);
        ByteView view(bytes);
        ASSERT_TRUE(IsNtfsBootSector(view.Sub(0, 512)));
        // NTFS stores its own sector count at offset 40. It may be smaller than the volume,
        // because the backup boot sector lies outside that count.
        EXPECT_LE(view.U64(40), volume.sectorCount);
        // The MFT lies deep in the volume: its first record checks only when
        // every stripe before it was placed right.
        uint64_t mft = view.U64(48) * view.U8(13) * 512;
        // Offset 48 holds the MFT's first cluster and byte 13 the sectors per cluster; cluster
        // 1000 with 8 sectors each would give byte 4096000. The bound keeps the iterators below
        // inside the buffer.
        ASSERT_LT(mft + 1024, bytes.size());
        std::vector<uint8_t> record(bytes.begin() + static_cast<ptrdiff_t>(mft),
                                    bytes.begin() + static_cast<ptrdiff_t>(mft + 1024));
        EXPECT_TRUE(CheckMftRecord(record, 1024));
        // The length is passed explicitly because the volume contains zero bytes, which would end
        // a C string early.
        std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // Searches the raw bytes without following any directory, so the text must lie unbroken in
        // the assembled volume.
        EXPECT_NE(all.find("Filesystem test"), std::string_view::npos);
    }
}

TEST_F(WindowsDynamicDisksTest, RaidVolumeIsRebuiltWithoutAnyOneOfItsDrives) {
    DiskList all = OpenAllBut();
    auto reference = ReadAll(all.front(), Volume(all.front(), "Raid1-01"));
    // RAID-5 spreads parity over all members, so each round leaves different data chunks to be
    // computed from the two remaining drives.
    for (const char* left : {"raid5-1", "raid5-2", "raid5-3"}) {
        SCOPED_TRACE(left);
        DiskList disks = OpenAllBut(left);
        const auto& raid = Volume(disks.front(), "Raid1-01");
        // A missing drive keeps its place in the member list with an empty path.
        EXPECT_EQ(std::count_if(raid.source.members.begin(), raid.source.members.end(),
                                [](const auto& m) { return m.second.devicePath.empty(); }),
                  1);
        EXPECT_TRUE(ReadAll(disks.front(), raid) == reference);
    }
}

TEST_F(WindowsDynamicDisksTest, CliListsTheGroupWithItsVolumes) {
    std::vector<std::string> args = {"--json", "disks"};
    for (const char* name : kImages) {
        args.push_back("--image");
        args.push_back(ImagePath(name));
    }
    auto result = test::RunVelmoraCli(args);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    auto document = test::ParseCliJson(result.out);
    auto groups = test::DisksWithPath(document, "Red-nzv8x6obywgDg0");
    ASSERT_EQ(groups.size(), 1u);
    const auto& group = groups.front();
    EXPECT_EQ(group["entryKind"], 2);
    ASSERT_EQ(group["partitions"].size(), 7u);
    const auto& raid = group["partitions"][0];
    EXPECT_EQ(raid["name"], "Raid1-01");
    EXPECT_EQ(raid["fileType"], "NTFS");
    EXPECT_EQ(raid["text"], "I:");
    EXPECT_EQ(raid["source"]["kind"], 3);
    // Same member order as in the group test: raid5-3, raid5-2, raid5-1.
    EXPECT_EQ(raid["source"]["members"][2]["devicePath"], ImagePath("raid5-1"));
    // The group stands right before the drive that revealed it, the first image.
    const auto& list = document["disks"];
    size_t groupAt = 0, firstImageAt = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i]["entryKind"] == 2) groupAt = i;
        if (list[i]["path"] == ImagePath(kImages[0])) firstImageAt = i;
    }
    // Also fails if the first image is not listed: firstImageAt then stays 0, while groupAt + 1 is
    // at least 1.
    EXPECT_EQ(groupAt + 1, firstImageAt);
}

// Each member drive not given is named once by every command that reads the
// group, with what its absence does: the RAID-5 volume is rebuilt, the simple
// volume on it reads as zeros.
TEST_F(WindowsDynamicDisksTest, CliNamesEachMissingMemberOnce) {
    std::vector<std::string> images;
    for (const char* name : kImages) {
        // The conversion to std::string makes this compare text; two char pointers would compare
        // addresses.
        if (name == std::string("raid5-1") || name == std::string("simple-1")) continue;
        images.insert(images.end(), {"--image", ImagePath(name)});
    }
    // The ls command reads only I:, yet the note about E: is expected from it too, as the notes
    // cover the whole group.
    const std::vector<std::vector<std::string>> commands = {
        {"disks"}, {"ls", "--disk", "Red-nzv8x6obywgDg0", "--part", "I:"}};
    for (auto args : commands) {
        SCOPED_TRACE(args[0]);
        args.insert(args.end(), images.begin(), images.end());
        auto result = test::RunVelmoraCli(args);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        const std::regex line(
            "velmora-cli: disk group Red-nzv8x6obywgDg0: member disk [0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12} "
            "is missing; (.*)");
        std::set<std::string> effects;
        for (const auto& text : test::SplitLines(result.err)) {
            std::smatch match;
            // regex_match needs the entire line to fit, so any other message on stderr fails the
            // test.
            ASSERT_TRUE(std::regex_match(text, match, line)) << text;
            // Group 1 is the repeated part inside the disk id; the effect is group 2.
            effects.insert(match[2]);
        }
        // The set would hide a repeated note, so the number of lines is checked as well.
        EXPECT_EQ(test::SplitLines(result.err).size(), 2u) << result.err;
        EXPECT_EQ(effects, (std::set<std::string>{"rebuilt from the other members: I:",
                                                  "read as zeros where they lie on it: E:"}));
    }
}

}  // namespace
}  // namespace velmora
