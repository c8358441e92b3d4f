// Volumes told by what their first sectors hold, not by how the table typed
// them: disks partitioned by sfdisk and sgdisk, each slot typed as users'
// tools leave it, the volumes made by mkfs.fat, mkfs.exfat and mkfs.ext4 and
// filled by mtools, read through velmora-cli.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/cli_runner.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// At 512 bytes a sector this is 1 MiB, which leaves sectors 0 to 2047 for the MBR and, on GPT
// disks, the primary header and entry array. Splice writes volumes from here on, so it does not
// touch the table the tool has written.
constexpr uint64_t kStart = 2048;
// Room after the partition for the backup GPT.
constexpr uint64_t kTailSectors = 2048;
// mcopy stores the note in the FAT root under exactly this name, and the tests search the output
// of ls for it, so both sides have to use this one constant.
constexpr const char* kNoteName = "NOTE.TXT";
// FAT32 needs 65525 clusters: 40 MiB of one-sector clusters.
constexpr uint64_t kFat32Sectors = 81920;
// 16 MiB. With one sector a cluster this stays below the 65525 clusters at which FAT32 begins and
// well above the 4085 that FAT16 needs, so a volume of this size is a real FAT16 by cluster count
// too.
constexpr uint64_t kFat16Sectors = 32768;
constexpr uint64_t kExfatSectors = 16384;
// 32 MiB of 4 KiB blocks: one group, only partly there.
constexpr uint64_t kExt4Sectors = 65536;


// Runs one external program and fails the test unless it exits with 0. The ASSERT only returns
// from this function, so callers wrap each call in ASSERT_NO_FATAL_FAILURE; without that a test
// would go on with a half-made disk. argv must hold at least the program name.
void Tool(const std::vector<std::string>& argv, const CommandOptions& options = {}) {
    std::vector<std::string> command = argv;
    // Only the copy gets the resolved path, so the failure message below still shows the short
    // name the caller gave.
    command[0] = FindProgram(argv[0]);
    auto result = RunCommand(command, options);
    ASSERT_EQ(result.exitStatus, 0) << argv[0] << ": " << result.err << result.out;
}

// Opening for output truncates, so a file left from an earlier call is emptied before it is
// stretched and its old bytes cannot show through. The hybrid test depends on that, because it
// makes three volumes one after another under the same file name. The stretched part reads as
// zeros.
void MakeFile(const fs::path& path, uint64_t sectors) {
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, sectors * 512);
}

// Makes a volume of kind ("fat16", "fat32", "exfat", "ext4") in its own file;
// a FAT volume gets NOTE.TXT in its root.
void MakeVolume(const fs::path& scratch, const fs::path& volume, uint64_t sectors, const std::string& kind,
                const std::string& label) {
    MakeFile(volume, sectors);
    if (kind == "fat16" || kind == "fat32") {
        // The digits after "fat" become the -F argument: "fat16" gives "16" and "fat32" gives
        // "32". One sector a cluster is what the size constants above are worked out for.
        ASSERT_NO_FATAL_FAILURE(
            Tool({"mkfs.fat", "-F", kind.substr(3), "-s", "1", "-n", label, volume.string()}));
        const fs::path note = scratch / "note.txt";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before mcopy reads it.
        std::ofstream(note) << "written by mtools\n";
        ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
        // For mtools "::" names the image given with -i, so the note lands in the root of the
        // volume file without mounting anything.
        ASSERT_NO_FATAL_FAILURE(Tool({"mcopy", "-i", volume.string(), note.string(), std::string("::/") + kNoteName}));
    } else if (kind == "exfat") {
        ASSERT_NO_FATAL_FAILURE(Tool({"mkfs.exfat", "-L", label, volume.string()}));
    } else {
        // -F makes mkfs.ext4 accept a plain file instead of a block device, and -b fixes 4 KiB
        // blocks, since the tool may choose smaller ones for a volume of this size.
        ASSERT_NO_FATAL_FAILURE(Tool({"mkfs.ext4", "-q", "-F", "-b", "4096", "-L", label, volume.string()}));
        // ext volumes count as real once mounted.
        ASSERT_NO_FATAL_FAILURE(Tool({"debugfs", "-w", "-R", "ssv mtime 20240101120000", volume.string()}));
    }
}

// Writes the volume file's bytes into the disk image from sector start on.
void Splice(const fs::path& disk, const fs::path& volume, uint64_t start) {
    std::ifstream in(volume, std::ios::binary);
    // Stream buffer iterators take every byte, blanks and line ends included. The extra
    // parentheses around the first argument keep the line from being parsed as a function
    // declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Opening with both in and out keeps the existing image; out alone would truncate the disk and
    // lose its partition table. Only as many bytes as the volume file holds are replaced, so a
    // short marker file changes just the first bytes of its partition.
    std::fstream out(disk, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(start * 512));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << disk;
}

// The first partition of the one disk `disks --json --image` lists.
nlohmann::json FirstPartition(const fs::path& image) {
    // This function returns a value, so it cannot use ASSERT macros. It records failures with
    // EXPECT and ADD_FAILURE and hands back a null JSON value, which the caller has to test before
    // it looks up any field.
    auto run = RunVelmoraCli({"--json", "disks", "--image", image.string()});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    auto disks = DisksWithPath(ParseCliJson(run.out), image.string());
    if (disks.size() != 1 || disks[0]["partitions"].empty()) {
        ADD_FAILURE() << run.out;
        return {};
    }
    return disks[0]["partitions"][0];
}

// One row of the table below. The first fields say how to build the disk: gpt picks the
// partitioning tool, which also decides how type is read, and fileSystem is the kind handed to
// MakeVolume. The fields from kind on are what the CLI has to report.
struct TypedVolumeCase {
    const char* what;
    bool gpt;
    const char* type;  // sfdisk's type byte, or sgdisk's type code
    const char* fileSystem;
    uint64_t sectors;
    int kind;
    const char* fileType;
    const char* name;
    const char* label;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const TypedVolumeCase& c, std::ostream* os) { *os << c.what; }

class TypedVolumeTest : public ::testing::TestWithParam<TypedVolumeCase> {};

// Partitions an empty image, makes the volume in a file of its own, copies it into the partition
// and then compares what the CLI reports. The type given to the partitioning tool mostly disagrees
// with the volume, so a reader that trusted the table would give the wrong kind.
TEST_P(TypedVolumeTest, KindComesFromTheVolume) {
    const TypedVolumeCase& c = GetParam();
    // Only the tools this row needs are looked for, so a machine without mkfs.exfat still runs the
    // FAT and ext4 rows. A missing tool skips the row and does not fail it.
    std::vector<std::string> tools = {c.gpt ? "sgdisk" : "sfdisk"};
    if (std::string(c.fileSystem).starts_with("fat")) tools.insert(tools.end(), {"mkfs.fat", "mcopy"});
    if (std::string(c.fileSystem) == "exfat") tools.push_back("mkfs.exfat");
    if (std::string(c.fileSystem) == "ext4") tools.insert(tools.end(), {"mkfs.ext4", "debugfs"});
    if (auto missing = FirstMissingProgram(tools); !missing.empty()) GTEST_SKIP() << missing << " is missing";

    ScratchFolder scratch;
    const fs::path disk = scratch.path() / "disk.img", volume = scratch.path() / "volume.img";
    MakeFile(disk, kStart + c.sectors + kTailSectors);
    if (c.gpt) {
        // For the FAT32 row this passes "1:2048:+81920" and "1:8300". A size with a plus sign and
        // no unit counts sectors for sgdisk.
        ASSERT_NO_FATAL_FAILURE(Tool({"sgdisk", "-n", "1:" + std::to_string(kStart) + ":+" + std::to_string(c.sectors),
                                      "-t", std::string("1:") + c.type, disk.string()}));
    } else {
        const fs::path script = scratch.path() / "table";
        std::ofstream(script) << "label: dos\nstart=" << kStart << ", size=" << c.sectors << ", type=" << c.type
                              << "\n";
        ASSERT_NO_FATAL_FAILURE(Tool({"sfdisk", "--quiet", disk.string()}, {.stdinFile = script}));
    }
    ASSERT_NO_FATAL_FAILURE(MakeVolume(scratch.path(), volume, c.sectors, c.fileSystem, c.label));
    ASSERT_NO_FATAL_FAILURE(Splice(disk, volume, kStart));

    auto part = FirstPartition(disk);
    ASSERT_FALSE(part.is_null());
    EXPECT_EQ(part["kind"], c.kind);
    EXPECT_EQ(part["fileType"], c.fileType);
    EXPECT_EQ(part["name"], c.name);
    EXPECT_EQ(part["text"], c.name);
    EXPECT_EQ(part["startSector"], kStart);
    // rfind from position 0 yields 0 only if the text starts with the expected label. A FAT label
    // may come back padded with blanks to eleven characters, so testing for equality would fail.
    EXPECT_EQ(part["label"].get<std::string>().rfind(c.label, 0), 0u) << part["label"];
    if (std::string(c.fileSystem) == "ext4") {
        EXPECT_EQ(part["extVersion"], "EXT4");
    }
    // Of these, only FAT has an engine that browses it.
    if (!std::string(c.fileSystem).starts_with("fat")) return;
    auto listed = RunVelmoraCli({"--json", "ls", "--image", disk.string(), "--part", c.name, "--recursive"});
    ASSERT_EQ(listed.exitStatus, 0) << listed.err;
    auto document = ParseCliJson(listed.out);
    EXPECT_EQ(document["engine"], c.fileType);
    std::vector<std::string> names;
    for (const auto& entry : document["entries"]) names.push_back(entry["name"]);
    EXPECT_NE(std::find(names.begin(), names.end(), kNoteName), names.end()) << listed.out;
}

// The same FAT32 volume is expected as kind 12 in an MBR slot and as 11 in a GPT entry, where the
// suffix "(fat)0" follows an empty name. The lambda turns the first field into the test's name, so
// those strings must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Tools, TypedVolumeTest,
    ::testing::Values(
        // What fdisk and mkfs.vfat leave on Linux.
        TypedVolumeCase{"fat32_in_linux_slot", false, "83", "fat32", kFat32Sectors, 12, "FAT32", "Partition0", "LINUX32"},
        TypedVolumeCase{"fat32_in_fat16_slot", false, "6", "fat32", kFat32Sectors, 12, "FAT32", "Partition0", "SIX32"},
        TypedVolumeCase{"fat16_in_fat32_chs_slot", false, "b", "fat16", kFat16Sectors, 6, "FAT16", "Partition0",
                        "ELEVEN16"},
        TypedVolumeCase{"fat16_in_fat32_lba_slot", false, "c", "fat16", kFat16Sectors, 6, "FAT16", "Partition0",
                        "TWELVE16"},
        TypedVolumeCase{"fat16_in_ntfs_slot", false, "7", "fat16", kFat16Sectors, 6, "FAT16", "Partition0", "SEVEN16"},
        TypedVolumeCase{"exfat_in_linux_slot", false, "83", "exfat", kExfatSectors, 5, "exFAT", "Partition0", "LinExfat"},
        TypedVolumeCase{"ext4_4k_blocks_in_linux_slot", false, "83", "ext4", kExt4Sectors, 131, "EXT4", "Partition0",
                        "small4k"},
        // sgdisk leaves the entry's own name empty.
        TypedVolumeCase{"fat32_in_linux_gpt_entry", true, "8300", "fat32", kFat32Sectors, 11, "FAT32", "(fat)0",
                        "GPTLIN32"},
        TypedVolumeCase{"ext4_4k_blocks_in_linux_gpt_entry", true, "8300", "ext4", kExt4Sectors, 131, "EXT4",
                        "Partition0", "gpt4k"}),
    [](const ::testing::TestParamInfo<TypedVolumeCase>& info) { return std::string(info.param.what); });

// `sgdisk -h 1:2` over an EFI system partition, a basic-data one and a Linux
// one: the MBR gets a 0xEE slot from sector 1 to the first partition and
// slots mirroring partitions 1 and 2. The GPT is the table.
TEST(HybridMbr, ToolMadeHybridIsReadAsItsGpt) {
    if (auto missing = FirstMissingProgram({"sgdisk", "mkfs.fat", "mcopy", "mkfs.ext4", "debugfs"}); !missing.empty()) {
        GTEST_SKIP() << missing << " is missing";
    }
    ScratchFolder scratch;
    const fs::path disk = scratch.path() / "hybrid.img", volume = scratch.path() / "volume.img";
    // The three partitions lie end to end at sectors 2048, 34816 and 67584, and the last one ends
    // at 133120. The tail brings the image to 135168 sectors, or 66 MiB.
    const struct {
        uint64_t start, sectors;
        const char *type, *fileSystem, *label;
    } parts[] = {{kStart, kFat16Sectors, "ef00", "fat16", "EFI"},
                 {kStart + kFat16Sectors, kFat16Sectors, "0700", "fat16", "SHARED"},
                 {kStart + 2 * kFat16Sectors, kExt4Sectors, "8300", "ext4", "linux"}};
    MakeFile(disk, kStart + 2 * kFat16Sectors + kExt4Sectors + kTailSectors);
    std::vector<std::string> sgdisk = {"sgdisk"};
    // Collects all three partitions into one sgdisk call. sgdisk counts partitions from 1, so i =
    // 1 gives "-n 2:34816:+32768 -t 2:0700", while the CLI shows that one with number 1.
    for (int i = 0; i < 3; ++i) {
        std::string number = std::to_string(i + 1);
        sgdisk.insert(sgdisk.end(), {"-n", number + ":" + std::to_string(parts[i].start) + ":+" +
                                               std::to_string(parts[i].sectors), "-t", number + ":" + parts[i].type});
    }
    sgdisk.push_back(disk.string());
    ASSERT_NO_FATAL_FAILURE(Tool(sgdisk));
    ASSERT_NO_FATAL_FAILURE(Tool({"sgdisk", "-h", "1:2", disk.string()}));
    // volume.img is made anew in each round and copied in before the next round replaces it.
    for (const auto& part : parts) {
        ASSERT_NO_FATAL_FAILURE(MakeVolume(scratch.path(), volume, part.sectors, part.fileSystem, part.label));
        ASSERT_NO_FATAL_FAILURE(Splice(disk, volume, part.start));
    }

    auto run = RunVelmoraCli({"--json", "disks", "--image", disk.string()});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    auto disks = DisksWithPath(ParseCliJson(run.out), disk.string());
    ASSERT_EQ(disks.size(), 1u);
    EXPECT_EQ(disks[0]["hybridMbr"], true);
    const auto& listed = disks[0]["partitions"];
    ASSERT_EQ(listed.size(), 3u) << listed.dump(2);
    // Three rows rather than five show that the MBR's mirror slots are not listed a second time.
    // The ext4 entry has no name of its own and gets "Partition2".
    const std::pair<const char*, int> expected[] = {{"(fat)0", 6}, {"(fat)1", 6}, {"Partition2", 131}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(listed[i]["text"], expected[i].first);
        EXPECT_EQ(listed[i]["kind"], expected[i].second);
        EXPECT_EQ(listed[i]["startSector"], parts[i].start);
        EXPECT_EQ(listed[i]["sectorCount"], parts[i].sectors);
    }
    // The first call sets no environment and expects the Chinese wording; the second sets LANGUAGE
    // to en and expects the English one.
    auto table = RunVelmoraCli({"disks", "--image", disk.string()});
    EXPECT_NE(table.out.find("GPT(混合MBR)"), std::string::npos) << table.out;
    auto english = RunVelmoraCli({"disks", "--image", disk.string()}, {.environment = {{"LANGUAGE", "en"}}});
    EXPECT_NE(english.out.find("GPT (hybrid MBR)"), std::string::npos) << english.out;

    // The EFI system partition, which the MBR does not mirror, is browsed.
    auto efi = RunVelmoraCli({"--json", "ls", "--image", disk.string(), "--part", "(fat)0"});
    ASSERT_EQ(efi.exitStatus, 0) << efi.err;
    EXPECT_NE(efi.out.find(kNoteName), std::string::npos) << efi.out;
}

// sgdisk leaves names empty, or types them alike: an entry of no name and no
// volume recognised, two named "Linux filesystem", and an unnamed FAT16. Each
// is chosen by its row text, its number and its start; `image` copies the
// one chosen, whose first sector says which it is.
TEST(PartitionChoice, BlankAndRepeatedNamesAreChosenByTextNumberAndStart) {
    if (auto missing = FirstMissingProgram({"sgdisk", "mkfs.fat", "mcopy"}); !missing.empty()) {
        GTEST_SKIP() << missing << " is missing";
    }
    ScratchFolder scratch;
    const fs::path disk = scratch.path() / "names.img", volume = scratch.path() / "volume.img";
    constexpr uint64_t kSmall = 2048;
    // The starts are 2048, 4096, 6144 and 8192. The first three partitions are 1 MiB each, so that
    // copying one out stays quick; the last has to be large enough for a FAT16 volume.
    const uint64_t starts[] = {kStart, kStart + kSmall, kStart + 2 * kSmall, kStart + 3 * kSmall};
    const uint64_t sizes[] = {kSmall, kSmall, kSmall, kFat16Sectors};
    MakeFile(disk, starts[3] + kFat16Sectors + kTailSectors);
    std::vector<std::string> sgdisk = {"sgdisk"};
    for (int i = 0; i < 4; ++i) {
        std::string number = std::to_string(i + 1);
        sgdisk.insert(sgdisk.end(), {"-n", number + ":" + std::to_string(starts[i]) + ":+" + std::to_string(sizes[i])});
    }
    sgdisk.insert(sgdisk.end(), {"-c", "2:Linux filesystem", "-c", "3:Linux filesystem", disk.string()});
    ASSERT_NO_FATAL_FAILURE(Tool(sgdisk));
    for (int i = 0; i < 3; ++i) {
        const fs::path marker = scratch.path() / "marker";
        // Each marker is eleven bytes, such as "partition 2", the length read back from the copy
        // further down. It resembles no volume, so these partitions stay unrecognised.
        std::ofstream(marker, std::ios::binary) << "partition " << i;
        ASSERT_NO_FATAL_FAILURE(Splice(disk, marker, starts[i]));
    }
    ASSERT_NO_FATAL_FAILURE(MakeVolume(scratch.path(), volume, kFat16Sectors, "fat16", "UNNAMED"));
    ASSERT_NO_FATAL_FAILURE(Splice(disk, volume, starts[3]));

    auto run = RunVelmoraCli({"--json", "disks", "--image", disk.string()});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    auto disks = DisksWithPath(ParseCliJson(run.out), disk.string());
    ASSERT_EQ(disks.size(), 1u);
    std::vector<std::string> texts;
    for (const auto& part : disks[0]["partitions"]) {
        // texts still has the size of the rows before this one, so the numbers must run 0, 1, 2, 3
        // in list order.
        EXPECT_EQ(part["number"], texts.size());
        texts.push_back(part["text"]);
    }
    // Partitions 1 and 2 share the name "Linux filesystem", yet their row texts differ. That
    // difference is what lets a text choose just one of them.
    EXPECT_EQ(texts, (std::vector<std::string>{"Partition0", "Partition1", "Partition2", "(fat)3"}));
    auto table = RunVelmoraCli({"disks", "--image", disk.string()});
    EXPECT_NE(table.out.find("  Partition1 #1 "), std::string::npos) << table.out;

    // The form with @ takes the start in bytes: sector 2048 gives "@1048576", 4096 gives
    // "@2097152" and 6144 gives "@3145728".
    const struct {
        std::string part;
        int chosen;
    } choices[] = {{"Partition0", 0}, {"#0", 0}, {"@" + std::to_string(starts[0] * 512), 0},
                   {"Partition1", 1}, {"#1", 1}, {"@" + std::to_string(starts[1] * 512), 1},
                   {"Partition2", 2}, {"#2", 2}, {"@" + std::to_string(starts[2] * 512), 2}};
    for (const auto& c : choices) {
        SCOPED_TRACE(c.part);
        const fs::path copy = scratch.path() / "copy.img";
        // Removing the last round's copy keeps it from passing for this round's result if the
        // command writes nothing.
        fs::remove(copy);
        auto copied = RunVelmoraCli({"--json", "image", "--image", disk.string(), "--part", c.part, "--to-file",
                                     copy.string()});
        ASSERT_EQ(copied.exitStatus, 0) << copied.err;
        std::ifstream in(copy, std::ios::binary);
        // A short read leaves zero bytes in the string, so the comparison below fails instead of
        // matching by chance.
        std::string head(11, '\0');
        in.read(head.data(), 11);
        EXPECT_EQ(head, "partition " + std::to_string(c.chosen));
        EXPECT_EQ(fs::file_size(copy), kSmall * 512);
    }
    for (const std::string& part : {std::string("(fat)3"), std::string("#3"), "@" + std::to_string(starts[3] * 512)}) {
        auto listed = RunVelmoraCli({"--json", "ls", "--image", disk.string(), "--part", part});
        ASSERT_EQ(listed.exitStatus, 0) << part << ": " << listed.err;
        EXPECT_NE(listed.out.find(kNoteName), std::string::npos) << listed.out;
    }
    // Past the last row, a start no partition has, a start not in bytes.
    for (const std::string& part : {std::string("#4"), "@" + std::to_string(starts[1] * 512 + 512), std::string("@1M")}) {
        // The second choice is 4096 * 512 + 512 = 2097664, one sector inside partition 1. A start
        // has to match exactly; lying within a partition is not enough.
        auto refused = RunVelmoraCli({"ls", "--image", disk.string(), "--part", part});
        EXPECT_EQ(refused.exitStatus, 1) << part;
        EXPECT_NE(refused.err.find("no partition " + part), std::string::npos) << refused.err;
    }
}

}  // namespace
}  // namespace velmora::test
