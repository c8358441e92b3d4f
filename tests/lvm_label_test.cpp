/*
 * Checks how LVM labels and their text metadata turn into a DiskEntry, from single strings up to
 * whole images. Table-driven tests first pin LvmValue and LvmBlock. Most later tests build an
 * image in memory, pass it to ReadDisk, which goes through ReadPartitionTables, and compare the
 * fields that come out. Damaged, cut and very large texts take the same path, so the tables also
 * fix what survives when part of the text is unusable. The last test has a script create real
 * volumes with the LVM tools and compares the library and the command line program with the
 * script's report.
 */
#include "disk/lvm_label.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "disk/image_file.h"
#include "disk/partition_tables.h"
#include "support/cli_runner.h"
#include "support/disk_builder.h"
#include "support/lvm_builder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::DiskImage;

// ---- the text helpers ---------------------------------------------------------

struct TextCase {
    // Printed when the case fails; the loops print no row number.
    const char* what;
    std::string text;
    std::string key;  // unused by LvmBlock
    // An empty string stands both for a value that is empty and for one that could not be found;
    // the helpers do not tell the two apart.
    std::string expected;
};

// Both rules for finding a value are here. An ordinary key gives what follows '=' on its own line,
// less one character, so "k =  5" gives " 5" with a blank left in front. The key "stripes" gives
// what lies between '[' and ']', across lines if need be. An ordinary value needs its closing line
// feed: "k = 5" at the end of the text gives nothing.
const TextCase kValueCases[] = {
    {"the rest of the line", "a = 1\nb = \"two\"\n", "b", "\"two\""},
    {"the first occurrence, even inside another key", "pv_id = 1\nid = 2\n", "id", "1"},
    {"exactly one character after '=' is skipped", "k =  5\n", "k", " 5"},
    {"no '=' on the key's line", "physical_volumes {\nx = 1\n", "physical_volumes", ""},
    {"'=' ends the line", "k =\nnext = 1\n", "k", ""},
    {"no line feed after the key", "k = 5", "k", ""},
    {"missing key", "a = 1\n", "k", ""},
    {"stripes: between the brackets", "stripes = [\n\"pv0\", 0\n]\n", "stripes", "\n\"pv0\", 0\n"},
    {"stripes: lines do not matter", "stripes = [\"pv0\", 0, \"pv1\", 4]", "stripes", "\"pv0\", 0, \"pv1\", 4"},
    {"stripes: no ']'", "stripes = [\"pv0\", 0\n", "stripes", ""},
    {"stripes: ']' before '['", "stripes ] [ \"pv0\"\n", "stripes", ""},
    {"stripes: no '['", "stripes = \"pv0\"]\n", "stripes", ""},
};

TEST(LvmValueTest, FollowsTheKeyRules) {
    for (const auto& c : kValueCases) {
        EXPECT_EQ(LvmValue(c.text, c.key), c.expected) << c.what;
    }
}

// The key column stays empty in these rows. The result runs from the start of the text, not from
// the first brace, so a block keeps its name. In "a {b {c} d {e}} f} g" the depth goes 1, 2, 1, 2,
// 1, 0, and the text is cut right after the brace that brings it to 0.
const TextCase kBlockCases[] = {
    {"nested pairs", "a {b {c} d {e}} f} g", "", "a {b {c} d {e}}"},
    {"empty block", "{}x", "", "{}"},
    {"a '}' before the first '{' does not count", "x } y {z}", "", "x } y {z}"},
    {"no '{'", "a = 1\n}", "", ""},
    {"never closed", "a {b {c}", "", ""},
    {"empty text", "", "", ""},
};

TEST(LvmBlockTest, EndsAtTheBraceThatClosesTheFirst) {
    for (const auto& c : kBlockCases) {
        EXPECT_EQ(LvmBlock(c.text), c.expected) << c.what;
    }
}

// ---- labels and metadata written here -------------------------------------------

DiskEntry ReadDisk(DiskImage& image) {
    // Only the path and the size are set before the call, so whatever else a test finds in the
    // entry was put there by the reader or is a default.
    DiskEntry disk;
    disk.path = "/dev/vtest";
    disk.sizeBytes = image.sizeBytes();
    DiskList disks;
    // Going in through the partition table reader, not ReadLvmLabel, also tests the decision
    // whether a disk is searched for a label at all.
    ReadPartitionTables(disks, disk, platform::DeviceHandle::FromBytes(image.bytes()));
    return disk;
}


// The order of the fields matters, since tests fill them by position: {10, 5, 2, "Other0-...", 3}
// is five extents from logical extent 10, two stripes, starting at physical extent 3.
struct ExpectedSegment {
    uint32_t startExtent, extentCount, stripeCount;
    std::string pvId;
    uint64_t pvStartExtent;
};

// Segments are compared in order, so the expected list must be sorted the way the reader delivers
// them.
void ExpectSegments(const LvmLogicalVolume& volume, const std::vector<ExpectedSegment>& expected) {
    // The sizes must agree before the loop, because the iterator over the actual segments is
    // advanced without an end check. A failed ASSERT leaves this helper only; the calling test
    // goes on.
    ASSERT_EQ(volume.segments.size(), expected.size()) << volume.lvName;
    auto it = volume.segments.begin();
    for (const auto& want : expected) {
        const LvmSegment& got = *it++;
        SCOPED_TRACE(volume.lvName + " segment at extent " + std::to_string(want.startExtent));
        EXPECT_EQ(got.startExtent, want.startExtent);
        EXPECT_EQ(got.extentCount, want.extentCount);
        EXPECT_EQ(got.stripeCount, want.stripeCount);
        EXPECT_EQ(got.pvId, want.pvId);
        EXPECT_EQ(got.pvStartExtent, want.pvStartExtent);
        // The reader leaves this text empty, whatever the segment holds.
        EXPECT_EQ(got.segText, "");
    }
}

TEST(LvmLabelTest, ReadsTheGroupThisVolumeAndItsLogicalVolumes) {
    auto image = test::MakePhysicalVolume(test::kLvmGroupText);
    DiskEntry disk = ReadDisk(image);
    EXPECT_EQ(disk.memberDiskId, test::kLvmLabelId);
    // The group id keeps the quotes it has in the text, unlike the physical volume ids in the
    // segments below.
    EXPECT_EQ(disk.groupId, "\"Vg0000-1111-2222-3333-4444-5555-666666\"");
    EXPECT_EQ(disk.extentSize, 8192u);
    // pv1's block: its hyphenated id is the label's.
    EXPECT_EQ(disk.devSize, 409600u);
    EXPECT_EQ(disk.peStart, 2048u);
    EXPECT_EQ(disk.peCount, 49u);
    EXPECT_TRUE(disk.partitions.empty());

    // Stops the test here if the count is wrong, since front() and back() need a list that is not
    // empty.
    ASSERT_EQ(disk.logicalVolumes.size(), 2u);
    const auto& root = disk.logicalVolumes.front();
    // The name keeps what stands before it in the block, the blank line's
    // two line ends, and loses the blank before '{'.
    EXPECT_EQ(root.lvName, "root");
    EXPECT_EQ(root.segmentCount, 2u);
    // The size is the sum of the segments' extents times the extent size: 10 + 5 = 15 extents of
    // 8192 sectors, 122880 in all.
    EXPECT_EQ(root.lvSectors, 15u * 8192);
    // Of segment2's two stripes only the first is kept.
    ExpectSegments(root, {{0, 10, 1, "AbCdEf-0123-4567-89Gh-IjKl-0123-456789", 0},
                          {10, 5, 2, "Other0-1111-2222-3333-4444-5555-666666", 3}});
    const auto& orphan = disk.logicalVolumes.back();
    EXPECT_EQ(orphan.lvName, "orphan");
    EXPECT_EQ(orphan.lvSectors, 8192u);
    // No physical volume is named pv9.
    ExpectSegments(orphan, {{0, 1, 1, "", 4}});
    for (const auto& volume : disk.logicalVolumes) {
        EXPECT_EQ(volume.lvFlag, 0);
        EXPECT_EQ(volume.lvText1 + volume.lvText2 + volume.lvText3 + volume.lvText4, "");
    }
}

TEST(LvmLabelTest, ADiskWithABootSignatureIsNeverExamined) {
    auto image = test::MakePhysicalVolume(test::kLvmGroupText);
    // The one difference from the image in the test above, so the empty fields below are due to
    // the signature.
    image.Sign(0);
    DiskEntry disk = ReadDisk(image);
    EXPECT_EQ(disk.memberDiskId, "");
    EXPECT_EQ(disk.groupId, "");
    EXPECT_TRUE(disk.logicalVolumes.empty());
}

TEST(LvmLabelTest, NoLabelLeavesTheDiskAlone) {
    auto image = test::MakePhysicalVolume(test::kLvmGroupText);
    // Replaces the mark at the start of the second sector and leaves the metadata as it was, so a
    // reader that went on without checking the mark would still find a group.
    image.PutText(512, "LABELTWO");
    auto device = platform::DeviceHandle::FromBytes(image.bytes());
    DiskEntry disk;
    // The span points into the image's own bytes, so the image must outlive it.
    std::span<const uint8_t> second(image.bytes().data() + 512, 512);
    EXPECT_FALSE(ReadLvmLabel(second, device, disk));
    // Seven bytes cannot hold the eight-character mark; a span that short has to be refused like a
    // wrong mark.
    EXPECT_FALSE(ReadLvmLabel(second.first(7), device, disk));
    // Both failed calls must leave the entry at its defaults, since the caller may go on using it.
    EXPECT_EQ(disk.memberDiskId, "");
    EXPECT_EQ(disk.groupId, "");
    EXPECT_EQ(disk.extentSize, 0u);
}

// The text is read in whole sectors: bytes behind its length but inside its
// last sector are text too.
struct LengthCase {
    const char* what;
    // The length recorded in the metadata, which may be smaller than the text really written. That
    // gap is what lets a case place a block behind the recorded length.
    uint32_t textLength;
    size_t volumesAt;  // where the "logical_volumes" block starts in the text
    bool volumesSeen;
};

// The length is rounded up to a multiple of 512. With 700 the read covers bytes 0 to 1023, so a
// block at 800 is seen and one at 1024 is not; 512 is already a multiple and gains nothing.
const LengthCase kLengthCases[] = {
    {"700 bytes are read as 1024", 700, 800, true},
    {"the read ends at 1024", 700, 1024, false},
    {"512 bytes stay 512", 512, 600, false},
    {"1025 bytes are read as 1536", 1025, 1400, true},
};

TEST(LvmLabelTest, ReadsTheTextInWholeSectors) {
    const std::string head = "vg {\nid = \"G\"\nextent_size = 8\n";
    const std::string volumes = "logical_volumes {\n\nlv {\nsegment_count = 0\n}\n}\n";
    for (const auto& c : kLengthCases) {
        SCOPED_TRACE(c.what);
        // Blanks push the block to the wanted offset: the head is 30 bytes, so an offset of 800
        // takes 770 blanks. volumesAt must not be below the head's size, or the unsigned
        // subtraction wraps round.
        std::string text = head + std::string(c.volumesAt - head.size(), ' ') + volumes;
        auto image = test::MakePhysicalVolume(text, {.textLength = c.textLength});
        DiskEntry disk = ReadDisk(image);
        // The "vg" block is never closed in this text, yet its id is read: the group's own values
        // do not depend on a closing brace.
        EXPECT_EQ(disk.groupId, "\"G\"");
        EXPECT_EQ(disk.logicalVolumes.size(), c.volumesSeen ? 1u : 0u);
    }
    auto image = test::MakePhysicalVolume(test::kLvmGroupText, {.textLength = 0});
    DiskEntry disk = ReadDisk(image);
    EXPECT_EQ(disk.memberDiskId, test::kLvmLabelId) << "a label with an empty text is still a label";
    EXPECT_EQ(disk.groupId, "");
}

// ---- damaged labels and metadata ------------------------------------------------

struct DamageCase {
    const char* what;
    std::string text;
    test::LvmAreaLayout layout;
    // Holds what is special to the case; the label id and the empty partition list are checked for
    // every case in the test's loop.
    std::function<void(const DiskEntry&)> check;
};

// Wraps the body in a group with an extent size of 8, so a logical volume's sectors are its
// extents times 8.
std::string LogicalVolumes(const std::string& body) { return "vg {\nid = \"G\"\nextent_size = 8\n\nlogical_volumes {\n\n" + body + "}\n}\n"; }

// For layouts whose metadata cannot be reached. The label id is still expected, because it comes
// from the label and not from the text.
void ExpectNoText(const DiskEntry& disk) {
    EXPECT_EQ(disk.memberDiskId, test::kLvmLabelId);
    EXPECT_EQ(disk.groupId, "");
    EXPECT_TRUE(disk.logicalVolumes.empty());
}

// Has to stand before kDamageCases, which uses it while being initialised; variables in one source
// file are set up in the order they are written.
const size_t kRootAt = test::kLvmGroupText.find("root {");

const DamageCase kDamageCases[] = {
    {"text cut inside a logical volume", test::kLvmGroupText.substr(0, test::kLvmGroupText.find("segment2")), {},
     [](const DiskEntry& d) {
         // The physical volume's block is complete before the cut, so its values count. The block
         // of logical volumes has lost its closing brace and gives nothing, not even the volume's
         // name.
         EXPECT_EQ(d.peCount, 49u);
         EXPECT_TRUE(d.logicalVolumes.empty());
     }},
    {"blocks never closed", "vg {\nid = \"G\"\nphysical_volumes {\n\npv0 {\nid = \"" + test::kLvmLabelId + "\"\npe_count = 3\n", {},
     [](const DiskEntry& d) {
         // A single value needs only its line, a block needs its closing brace: the id is read,
         // while pe_count = 3 inside the open pv0 block is not.
         EXPECT_EQ(d.groupId, "\"G\"");
         EXPECT_EQ(d.peCount, 0u);
     }},
    {"stray closing braces", "}}}\nlogical_volumes {\n}\n}}}}\n", {},
     [](const DiskEntry& d) { EXPECT_TRUE(d.logicalVolumes.empty()); }},
    {"a name that is only a brace", "logical_volumes {{\n}\n}\nphysical_volumes {\n{\nid = \"\"\n}}\n", {},
     [](const DiskEntry& d) {
         // A block without a name is still taken as a logical volume, with an empty name.
         ASSERT_EQ(d.logicalVolumes.size(), 1u);
         EXPECT_EQ(d.logicalVolumes.front().lvName, "");
     }},
    {"length beyond the area: cut at the area size",
     "vg {\nid = \"G\"\n" + std::string(1100, ' ') + LogicalVolumes("lv {\n}\n"),
     {.areaSize = 1024, .textLength = 0xFFFFFFFF},
     [](const DiskEntry& d) {
         // The id lies in the first 1024 bytes. The 1100 blanks behind it push the logical volumes
         // past the area's end, so they must not be read although the recorded length would allow
         // it.
         EXPECT_EQ(d.groupId, "\"G\"");
         EXPECT_TRUE(d.logicalVolumes.empty());
     }},
    {"huge length and area: cut at 16 MiB", test::kLvmGroupText,
     {.areaSize = std::numeric_limits<uint64_t>::max(), .textLength = 0xFFFFFFFF},
     [](const DiskEntry& d) { EXPECT_EQ(d.logicalVolumes.size(), 2u); }},
    {"metadata area past the disk", test::kLvmGroupText, {.areaOffset = 1ull << 50}, ExpectNoText},
    {"metadata area at the last byte", test::kLvmGroupText, {.areaOffset = std::numeric_limits<uint64_t>::max()}, ExpectNoText},
    {"text offset past the disk", test::kLvmGroupText, {.textOffset = 1ull << 40}, ExpectNoText},
    {"text offset that overflows", test::kLvmGroupText, {.textOffset = std::numeric_limits<uint64_t>::max() - 100},
     ExpectNoText},
    {"segment_count far above the segments", LogicalVolumes("lv {\nsegment_count = 4294967295\n\nsegment1 {\nextent_count = 2\n}\n}\n"),
     {},
     [](const DiskEntry& d) {
         // The announced count is kept as it was read, but must not drive the work or the memory
         // used: one segment is found, and its 2 extents of 8 sectors give 16.
         ASSERT_EQ(d.logicalVolumes.size(), 1u);
         EXPECT_EQ(d.logicalVolumes.front().segmentCount, 4294967295u);
         EXPECT_EQ(d.logicalVolumes.front().segments.size(), 1u);
         EXPECT_EQ(d.logicalVolumes.front().lvSectors, 16u);
     }},
    {"the segment walk stops at the first missing segment",
     LogicalVolumes("lv {\nsegment_count = 3\n\nsegment1 {\nextent_count = 1\n}\nsegment3 {\nextent_count = 1\n}\n}\n"), {},
     [](const DiskEntry& d) {
         // segment2 is missing, so segment3 is not reached although it is there.
         ASSERT_EQ(d.logicalVolumes.size(), 1u);
         EXPECT_EQ(d.logicalVolumes.front().segments.size(), 1u);
     }},
    {"numbers that are not numbers or do not fit",
     "vg {\nid = \"G\"\nextent_size = abc\n\nphysical_volumes {\n\npv0 {\nid = \"" + test::kLvmLabelId +
         "\"\ndev_size = -5\npe_start = 99999999999999999999999\npe_count = 12x\n}\n}\n\nlogical_volumes {\n\nlv {\n"
         "segment_count = 99999999999\n\nsegment1 {\nextent_count = 1\n}\n}\n}\n}\n",
     {},
     [](const DiskEntry& d) {
         // Text without leading digits, a minus sign and a number too large for its field each
         // give 0.
         EXPECT_EQ(d.extentSize, 0u);
         EXPECT_EQ(d.devSize, 0u);
         EXPECT_EQ(d.peStart, 0u);
         EXPECT_EQ(d.peCount, 12u) << "the leading digits count";
         ASSERT_EQ(d.logicalVolumes.size(), 1u);
         // 99999999999 does not fit in 32 bits and becomes 0, so segment1 is not looked for even
         // though its block is complete.
         EXPECT_EQ(d.logicalVolumes.front().segmentCount, 0u);
         EXPECT_TRUE(d.logicalVolumes.front().segments.empty());
     }},
    {"stripe lists too short for a name",
     LogicalVolumes("lv {\nsegment_count = 3\n\nsegment1 {\nstripes = [,5]\n}\nsegment2 {\nstripes = [\n,6]\n}\n"
                    "segment3 {\nstripes = [\"pv0\"]\n}\n}\n"),
     {},
     [](const DiskEntry& d) {
         ASSERT_EQ(d.logicalVolumes.size(), 1u);
         // Collected in order so that one comparison covers the three segments: "[,5]" gives 0,
         // the list with a line feed before its comma gives 6, and the list without a comma gives
         // 0.
         std::vector<uint64_t> extents;
         for (const auto& s : d.logicalVolumes.front().segments) {
             EXPECT_EQ(s.pvId, "");
             extents.push_back(s.pvStartExtent);
         }
         EXPECT_EQ(extents, (std::vector<uint64_t>{0, 6, 0}));
     }},
    {"an id without its quotes",
     "vg {\nid = x\n\nphysical_volumes {\n\npv0 {\nid = x\npe_count = 1\n}\n}\n\nlogical_volumes {\n\nlv {\n"
     "segment_count = 1\n\nsegment1 {\nstripes = [\n\"pv0\", 1\n]\n}\n}\n}\n}\n",
     {},
     [](const DiskEntry& d) {
         // The group id is taken over as it stands, quoted or not.
         EXPECT_EQ(d.groupId, "x");
         // pv0's id does not match the label's, so its pe_count of 1 must not be taken for this
         // disk.
         EXPECT_EQ(d.peCount, 0u);
         ASSERT_EQ(d.logicalVolumes.size(), 1u);
         ASSERT_EQ(d.logicalVolumes.front().segments.size(), 1u);
         // The segment names pv0, which exists, but its id is a single character without quotes,
         // and the result is empty instead of "x".
         EXPECT_EQ(d.logicalVolumes.front().segments.front().pvId, "");
     }},
    {"a NUL ends the text", test::kLvmGroupText.substr(0, kRootAt) + std::string(1, '\0') + test::kLvmGroupText.substr(kRootAt), {},
     [](const DiskEntry& d) {
         // The NUL stands right before "root {". What comes earlier is still read, but the block
         // of logical volumes is now open at the end of the text and is dropped.
         EXPECT_EQ(d.peCount, 49u);
         EXPECT_TRUE(d.logicalVolumes.empty());
     }},
};

TEST(LvmLabelTest, DamagedMetadataGivesWhatCanBeRead) {
    for (const auto& c : kDamageCases) {
        SCOPED_TRACE(c.what);
        auto image = test::MakePhysicalVolume(c.text, c.layout);
        DiskEntry disk = ReadDisk(image);
        EXPECT_EQ(disk.memberDiskId, test::kLvmLabelId);
        EXPECT_TRUE(disk.partitions.empty());
        // An ASSERT that fails inside the check ends just that check; the loop goes on with the
        // next case.
        c.check(disk);
    }
}

TEST(LvmLabelTest, WorkStaysLinearInTheText) {
    // A text of tiny blocks: the number of logical volumes taken is capped.
    std::string tiny = "logical_volumes {\n";
    // Each "{}" is a complete block with no name, the shortest text that can count as a logical
    // volume.
    for (int i = 0; i < 100000; ++i) tiny += "{}";
    tiny += "\n}\n";
    auto tinyImage = test::MakePhysicalVolume(tiny);
    EXPECT_EQ(ReadDisk(tinyImage).logicalVolumes.size(), 65536u);

    // 100000 segments: each is looked for behind the one before, so this is
    // read in one pass instead of searching the whole block 100000 times.
    constexpr uint32_t kSegments = 100000;
    std::string many = "lv {\nsegment_count = " + std::to_string(kSegments) + "\n";
    for (uint32_t i = 1; i <= kSegments; ++i) {
        // Numbering starts at 1, as the reader expects, and start_extent repeats the number, so
        // the last segment shows whether the walk got to the end in order.
        many += "segment" + std::to_string(i) + " {\nstart_extent = " + std::to_string(i) + "\nextent_count = 1\n}\n";
    }
    many += "}\n";
    // The text comes to about 5.5 million bytes, so the area is set to 16 MiB to hold it whole.
    auto manyImage = test::MakePhysicalVolume(LogicalVolumes(many), {.areaSize = 16u << 20});
    DiskEntry disk = ReadDisk(manyImage);
    ASSERT_EQ(disk.logicalVolumes.size(), 1u);
    const auto& volume = disk.logicalVolumes.front();
    ASSERT_EQ(volume.segments.size(), kSegments);
    EXPECT_EQ(volume.segments.back().startExtent, kSegments);
    // 100000 segments of one extent, at 8 sectors each, make 800000. The product is formed in 64
    // bits to match the field.
    EXPECT_EQ(volume.lvSectors, uint64_t{kSegments} * 8);
}

// ---- metadata written by the LVM tools --------------------------------------------

uint64_t FileChecksum(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    std::vector<char> chunk(1 << 20);
    // The last piece is usually shorter than the buffer, which makes read() fail although bytes
    // arrived; gcount() keeps them in. A file of 1.5 MiB gives one full read, one failed read with
    // 524288 bytes, then a failed read with none, which ends the loop.
    while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            // The cast is needed because char may be signed: a byte of 0x80 or more would
            // otherwise be sign-extended and flip the upper bits of the hash.
            hash = (hash ^ static_cast<uint8_t>(chunk[i])) * 1099511628211ull;
        }
    }
    return hash;
}

std::string WithoutHyphens(std::string text) {
    // The label stores the id without hyphens, while the tools print it with them. The text is
    // passed by value, so the caller's string stays as it is.
    std::erase(text, '-');
    return text;
}

// What LVM reported about the group it made (see make-lvm-image.sh).
struct LvmReport {
    struct Pv {
        // With hyphens and without quotes, so it has to be adapted before it is compared with
        // memberDiskId, but not for a segment's pvId.
        std::string uuid;
        uint64_t devSize = 0, peStart = 0;
        uint32_t peCount = 0;
    };
    std::string vgUuid;
    uint32_t extentSize = 0;
    std::map<std::string, Pv> pvs;                                  // by image file name
    std::map<std::string, uint64_t> lvSectors;                      // by name
    std::map<std::string, std::vector<ExpectedSegment>> segments;  // by name, image name in pvId
};

LvmReport ReadLvmReport(const fs::path& file) {
    LvmReport report;
    std::ifstream in(file);
    std::string line;
    // One record a line, its first word giving the kind; lines of another kind are passed over. If
    // the file cannot be opened the report stays empty, which the caller notices by the counts.
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "vg") {
            fields >> report.vgUuid >> report.extentSize;
        } else if (kind == "pv") {
            std::string image;
            LvmReport::Pv pv;
            fields >> image >> pv.uuid >> pv.devSize >> pv.peStart >> pv.peCount;
            report.pvs[image] = pv;
        } else if (kind == "lv") {
            std::string name;
            fields >> name;
            // The name must have been read by now, as it is the key under which the size is
            // stored.
            fields >> report.lvSectors[name];
        } else if (kind == "seg") {
            std::string lv;
            ExpectedSegment s;
            fields >> lv >> s.startExtent >> s.extentCount >> s.stripeCount >> s.pvId >> s.pvStartExtent;
            // Segments are kept in the order of the file; the test sorts them before comparing.
            report.segments[lv].push_back(s);
        }
    }
    return report;
}

TEST(LvmToolsTest, ReadsWhatLvmWrote) {
    // A skip, not a failure, so the suite can still pass for an ordinary user.
    if (::geteuid() != 0) GTEST_SKIP() << "attaching loop devices for LVM needs root";
    if (auto missing = test::FirstMissingProgram(
            {"losetup", "truncate", "pvcreate", "vgcreate", "lvcreate", "lvextend", "vgremove", "pvs", "vgs", "lvs"});
        !missing.empty()) {
        GTEST_SKIP() << "needs " << missing << ", which is not installed";
    }
    test::ScratchFolder scratch;
    fs::path script = fs::path(VELMORA_SOURCE_DIR) / "tests" / "fixtures" / "make-lvm-image.sh";
    auto run = test::RunCommand({"bash", script.string(), scratch.path().string()});
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    LvmReport report = ReadLvmReport(scratch.path() / "expected.txt");
    // Without this check an empty report would let the loop below run zero times and the test pass
    // having compared nothing.
    ASSERT_EQ(report.pvs.size(), 2u);
    ASSERT_EQ(report.lvSectors.size(), 3u);

    for (const auto& [imageName, pv] : report.pvs) {
        SCOPED_TRACE(imageName);
        fs::path image = scratch.path() / imageName;
        // Taken before the image is opened and compared straight after, to show that reading
        // leaves the file's bytes alone.
        uint64_t before = FileChecksum(image);
        DiskList disks;
        platform::OpenError error;
        ASSERT_TRUE(OpenImageFile(disks, image.string(), &error)) << error.message;
        EXPECT_EQ(FileChecksum(image), before) << "reading changed the image";
        ASSERT_EQ(disks.size(), 1u);
        const DiskEntry& disk = disks.front();

        EXPECT_EQ(disk.memberDiskId, WithoutHyphens(pv.uuid));
        // The report has the bare id, the entry has it with the quotes from the metadata, so they
        // are added here.
        EXPECT_EQ(disk.groupId, "\"" + report.vgUuid + "\"");
        EXPECT_EQ(disk.extentSize, report.extentSize);
        EXPECT_EQ(disk.devSize, pv.devSize);
        EXPECT_EQ(disk.peStart, pv.peStart);
        EXPECT_EQ(disk.peCount, pv.peCount);
        EXPECT_TRUE(disk.partitions.empty());

        // Every physical volume holds the whole group's metadata.
        ASSERT_EQ(disk.logicalVolumes.size(), report.lvSectors.size());
        for (const auto& volume : disk.logicalVolumes) {
            const std::string& name = volume.lvName;
            // Has to come before at(), which throws for an unknown name.
            ASSERT_TRUE(report.lvSectors.contains(name)) << name;
            EXPECT_EQ(volume.lvSectors, report.lvSectors.at(name)) << name;
            // A copy on purpose: the steps below sort it and overwrite its ids, and the second
            // image needs the report's entries unchanged.
            auto expected = report.segments[name];
            std::sort(expected.begin(), expected.end(),
                      [](const auto& a, const auto& b) { return a.startExtent < b.startExtent; });
            // Up to here pvId holds an image file name. It becomes that volume's uuid, hyphens
            // included, which is the form the reader puts in a segment.
            for (auto& s : expected) s.pvId = report.pvs.at(s.pvId).uuid;
            EXPECT_EQ(volume.segmentCount, expected.size()) << name;
            ExpectSegments(volume, expected);
        }
    }

    // Runs the program on one of the same images, to show that the values also reach its JSON
    // output.
    auto cli = test::RunVelmoraCli({"--json", "disks", "--image", (scratch.path() / "pv-a.img").string()});
    auto listed = test::DisksWithPath(test::ParseCliJson(cli.out), (scratch.path() / "pv-a.img").string());
    ASSERT_EQ(listed.size(), 1u) << cli.out << cli.err;
    EXPECT_EQ(listed.front()["logicalVolumes"].size(), 3u);
    EXPECT_EQ(listed.front()["memberDiskId"], WithoutHyphens(report.pvs.at("pv-a.img").uuid));
}

}  // namespace
}  // namespace velmora
