// The operations both front ends start, driven as a window would drive them:
// each one's outcome when it works, and the problem it reports instead of
// working, over images made by the real tools or built here byte by byte.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "operations/disk_list.h"
#include "operations/disk_scans.h"
#include "operations/imaging.h"
#include "operations/output_checks.h"
#include "operations/partition_tree.h"
#include "operations/recover.h"
#include "operations/scan_files.h"
#include "support/cli_runner.h"
#include "support/disk_builder.h"
#include "support/save_test_support.h"

namespace velmora::operations {
namespace {

namespace fs = std::filesystem;
using test::ScratchFolder;

const fs::path kFixtures = VELMORA_FIXTURE_DIR;

// The disk list with images opened, as a front end loads it.
class Disks {
public:
    // Failures are recorded with EXPECT because a fatal ASSERT returns from its function and
    // cannot be used in a constructor.
    explicit Disks(const std::vector<fs::path>& images) {
        std::vector<std::string> names;
        for (const auto& image : images) names.push_back(image.string());
        auto loaded = LoadDiskList(names);
        EXPECT_FALSE(loaded.Failed()) << loaded.message;
        list = std::move(loaded.disks);
    }
    // The disk of an image opened.
    DiskEntry& Of(const fs::path& image) {
        // An image's entry is known by an empty diskNumberText together with its absolute path.
        // The search runs from the back, where opened images stand, and the path is made absolute
        // since a test may pass a relative one.
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if (it->diskNumberText.empty() && it->path == fs::absolute(image).string()) return *it;
        ADD_FAILURE() << "no disk for " << image;
        return list.back();
    }
    // A failed lookup is recorded as a test failure, and the first partition stands in so that
    // there is still a reference to return.
    PartitionEntry& Partition(DiskEntry& disk, const std::string& text) {
        auto choice = FindPartition(disk, text);
        EXPECT_FALSE(choice.Failed()) << choice.message;
        return choice.partition ? *choice.partition : disk.partitions.front();
    }
    // Of and Partition hand out references into this list, so a Disks object must outlive what a
    // test took from it.
    DiskList list;
};

void WriteImage(const fs::path& path, test::DiskImage& image) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.bytes().data()), static_cast<std::streamsize>(image.sizeBytes()));
}

// Reads the file whole in binary mode. The tests use it to compare copies, and to compare a source
// before and after an operation.
std::string Bytes(const fs::path& path) {
    std::string bytes(fs::file_size(path), '\0');
    std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// A disk whose table is empty but which holds a FAT16 volume at sector 2048:
// what a lost-partition search or a deep scan finds.
fs::path MakeLostVolumeDisk(const fs::path& path) {
    // 8192 sectors of 512 bytes make 4194304 bytes, the figure that
    // MakeImageCopiesTheDiskOrAPartition expects in its text. The volume takes sectors 2048 to
    // 6143, so it lies wholly inside the disk with free space on both sides.
    test::DiskImage image(8192);
    test::PutFat16(image, 2048, {.totalSectors32 = 4096});
    // The value goes four sectors into the volume, to sector 2052 of the disk, which is byte
    // 1050624.
    image.Put32((2048 + 4) * test::kSector, 0xFFFFFFF8);  // the FAT starts as a real one does
    WriteImage(path, image);
    return path;
}

// A FAT volume made by mkfs.fat over a whole file of that size, with files
// put in by mtools; skip names a tool that is missing.
struct ToolVolume {
    // The variable is set for the whole process and inherited by the mtools commands run later; it
    // turns off checks mtools makes on a disk's geometry.
    ToolVolume(const fs::path& path, uintmax_t mebibytes, const std::vector<std::string>& mkfs) : image(path) {
        ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
        // On a missing program the constructor stops before it makes the image. A test therefore
        // has to use SKIP_WITHOUT before it calls Tool or Put.
        skip = test::FirstMissingProgram({"mkfs.fat", "mcopy", "mmd"});
        if (!skip.empty()) return;
        // The file is made empty and then stretched, so it reads as zeros: 16 mebibytes become 16
        // << 20 = 16777216 bytes.
        std::ofstream(path, std::ios::binary).close();
        fs::resize_file(path, mebibytes << 20);
        std::vector<std::string> argv{test::FindProgram("mkfs.fat")};
        argv.insert(argv.end(), mkfs.begin(), mkfs.end());
        argv.push_back(path.string());
        EXPECT_EQ(test::RunCommand(argv).exitStatus, 0);
    }
    // The image option goes right behind the program's name, so {"mmd", "::DOCS"} runs as mmd -i
    // <image> ::DOCS. The list must hold at least the program.
    void Tool(std::vector<std::string> argv) {
        argv.insert(argv.begin() + 1, {"-i", image.string()});
        auto run = test::RunCommand(argv);
        EXPECT_EQ(run.exitStatus, 0) << argv[0] << ": " << run.err;
    }
    // Contents pass through one scratch file beside the image, overwritten by each call. A folder
    // named in the target must have been made with mmd before.
    void Put(const std::string& contents, const std::string& target) {
        fs::path source = image.parent_path() / "put.tmp";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before mcopy reads it.
        std::ofstream(source, std::ios::binary) << contents;
        Tool({"mcopy", source.string(), "::" + target});
    }
    fs::path image;
    // Empty when the tools were found; otherwise the name of the first one missing.
    std::string skip;
};

// This has to be a macro: GTEST_SKIP returns from the function it stands in, and inside a helper
// it would leave the test itself running.
#define SKIP_WITHOUT(volume) \
    if (!(volume).skip.empty()) GTEST_SKIP() << "needs " << (volume).skip << ", which is not installed"

TEST(OperationsTest, DiskListFailsOnAnImageThatCannotBeOpened) {
    ScratchFolder scratch;
    auto loaded = LoadDiskList({(scratch.path() / "missing.img").string()});
    EXPECT_EQ(loaded.problem, Problem::kCannotOpenImage);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The same form is used for the other messages below.
    EXPECT_EQ(loaded.message.rfind("cannot open image ", 0), 0u) << loaded.message;
}

// Permission is named only where it is the reason: every open refused for it,
// and the process not root; any other reason is passed on as it was met.
TEST(OperationsTest, WhyNoDriveOpenedNamesTheRealReason) {
    struct Case {
        int listed, opened, denied, code;
        bool asRoot;
        DrivesRefused::Reason reason;
    } cases[] = {
        {0, 0, 0, 0, false, DrivesRefused::kNone},                 // no drive at all
        {2, 1, 1, EACCES, false, DrivesRefused::kNone},            // one opened
        {2, 0, 2, EACCES, false, DrivesRefused::kNoPermission},
        {2, 0, 2, EPERM, true, DrivesRefused::kOther},             // root refused by the system
        {2, 0, 1, EACCES, false, DrivesRefused::kOther},           // the other failed for its own reason
        {1, 0, 0, ENOMEDIUM, false, DrivesRefused::kOther},
    };
    for (const Case& c : cases) {
        // With no drive listed the report names no drive either; otherwise the drive and code
        // given here must come back unchanged in the refusal.
        EnumerationReport report{c.listed, c.opened, c.denied, c.listed > 0 ? "/dev/sda" : "", c.code};
        DrivesRefused refused = WhyNoDriveOpened(report, c.asRoot);
        EXPECT_EQ(refused.reason, c.reason) << c.listed << " " << c.opened << " " << c.denied << " " << c.asRoot;
        // When nothing was refused there is no drive or code to compare.
        if (refused.reason == DrivesRefused::kNone) continue;
        EXPECT_EQ(refused.drive, "/dev/sda");
        EXPECT_EQ(refused.code, c.code);
    }
}

// The same file under another name is found in the list, not listed twice; a
// file of no byte is no disk; one with a partial last sector opens and says
// how many bytes that sector holds.
TEST(OperationsTest, OpenImageOnceRefusesTheSameFileTwiceAndAnEmptyOneAndOpensAnOddSizedOne) {
    ScratchFolder scratch;
    const fs::path image = MakeLostVolumeDisk(scratch.path() / "lost.img");
    const fs::path link = scratch.path() / "link.img";
    // The link has another path but leads to the same file, so comparing path text alone would not
    // catch it.
    fs::create_symlink(image, link);
    const fs::path empty = scratch.path() / "empty.img";
    std::ofstream(empty, std::ios::binary).close();
    const fs::path odd = scratch.path() / "odd.img";
    fs::copy_file(image, odd);
    // 8192 full sectors and 100 bytes more: the 100 is what partialSectorBytes must report.
    fs::resize_file(odd, fs::file_size(image) + 100);

    struct Case {
        fs::path path;
        Problem problem;
        uint64_t partialSectorBytes;
    };
    const Case cases[] = {{image, Problem::kImageAlreadyOpen, 0},
                          {link, Problem::kImageAlreadyOpen, 0},
                          {empty, Problem::kEmptyImage, 0},
                          {odd, Problem::kNone, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        // Each case gets a fresh list holding just the first image, so an image opened by one case
        // is not still listed in the next.
        Disks disks({image});
        const size_t listed = disks.list.size();
        auto opened = OpenImageOnce(disks.list, c.path.string());
        EXPECT_EQ(opened.problem, c.problem) << opened.message;
        EXPECT_EQ(opened.partialSectorBytes, c.partialSectorBytes);
        // Only a successful open adds a row; a refusal must leave the list at its old length.
        EXPECT_EQ(disks.list.size(), listed + (c.problem == Problem::kNone ? 1 : 0));
        if (c.problem == Problem::kImageAlreadyOpen) {
            // The image was opened last when the list was loaded, so its row is the last one,
            // whatever drives stand before it.
            EXPECT_EQ(opened.listedAt, listed - 1) << "the row of the image already open";
            // The message gives the name the image is listed under, lost.img, even when it was
            // asked for as link.img.
            EXPECT_NE(opened.message.find("open already as lost.img"), std::string::npos) << opened.message;
        }
        if (c.problem == Problem::kEmptyImage) {
            EXPECT_NE(opened.message.find(c.path.string()), std::string::npos) << opened.message;
        }
    }
}

// The fixtures hold one volume over the whole image. They show which engine a kind leads to, and
// which kinds are turned down before any engine is tried.
TEST(OperationsTest, OpenPartitionTreeChoosesTheEngineByTheKind) {
    ScratchFolder scratch;
    // Table entries of a FAT16 and an NTFS kind over zeros: no volume to be made out.
    test::DiskImage zeros(8192);
    // The two entries cover sectors 2048 to 4095 and 4096 to 6143, side by side and inside the
    // disk. The kind in the table is thus the only hint of a file system, and each engine has to
    // report that it found nothing.
    test::PutSlot(zeros, 0, 0, {.type = fs_kind::kFat16, .start = 2048, .count = 2048});
    test::PutSlot(zeros, 0, 1, {.type = fs_kind::kNtfs, .start = 4096, .count = 2048});
    zeros.Sign(0);
    const fs::path zerosImage = scratch.path() / "zeros.img";
    WriteImage(zerosImage, zeros);
    struct Case {
        fs::path image;
        std::string partition;
        Problem problem;
        std::string engineOrMessage;  // the engine, else a part of the message
    };
    const Case cases[] = {
        {kFixtures / "whole-fat16.img", "Partition0", Problem::kNone, "FAT16"},
        {kFixtures / "whole-fat32.img", "Partition0", Problem::kNone, "FAT32"},
        {kFixtures / "whole-ntfs.img", "Partition0", Problem::kNone, "NTFS"},
        {kFixtures / "whole-ext4.img", "Partition0", Problem::kCannotBrowse, "Partition0 cannot be browsed (file type"},
        {kFixtures / "whole-exfat.img", "Partition0", Problem::kCannotBrowse, "cannot be browsed"},
        {zerosImage, "Partition0", Problem::kNoVolume, "Partition0: no FAT volume could be made out"},
        {zerosImage, "Partition1", Problem::kNoVolume, "Partition1: no NTFS boot sector or MFT could be found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image.filename().string() + " " + c.partition);
        if (!fs::exists(c.image)) GTEST_SKIP() << "no fixture image " << c.image;
        Disks disks({c.image});
        DiskEntry& disk = disks.Of(c.image);
        ProgressContext progress;
        auto tree = OpenPartitionTree(disk, disks.Partition(disk, c.partition), false, progress);
        EXPECT_EQ(tree.problem, c.problem) << tree.message;
        // The last column is read in two ways: as the exact engine name on success, and as a part
        // of the message on failure.
        if (c.problem == Problem::kNone) {
            EXPECT_EQ(tree.engine, c.engineOrMessage);
        } else {
            EXPECT_NE(tree.message.find(c.engineOrMessage), std::string::npos) << tree.message;
        }
    }
}

// One volume goes through four requests: the whole tree, one folder, a list with an unknown item,
// and a target that cannot be made.
TEST(OperationsTest, RecoverItemsSavesTheTreeOrSaysWhyNot) {
    ScratchFolder scratch;
    ToolVolume volume(scratch.path() / "fat16.img", 16, {"-F", "16", "-n", "OPS"});
    SKIP_WITHOUT(volume);
    volume.Tool({"mmd", "::DOCS"});
    volume.Put("a note to keep", "DOCS/NOTE.TXT");
    volume.Put("the plan", "PLAN.TXT");
    // Taken once the files are in, because filling the volume changes the image; what follows must
    // not.
    const std::string before = Bytes(volume.image);

    Disks disks({volume.image});
    DiskEntry& disk = disks.Of(volume.image);
    PartitionEntry& partition = disks.Partition(disk, "Partition0");
    ProgressContext progress;
    // The partition is opened before the first recovery. The requests below are handed the
    // partition, not the outcome returned here.
    ASSERT_FALSE(OpenPartitionTree(disk, partition, false, progress).Failed());

    RecoverRequest all;
    // The trailing slash is deliberate: a target folder written that way must give the same paths
    // as one without it.
    all.options.targetFolder = (scratch.path() / "all").string() + "/";
    auto saved = RecoverItems(disk, &partition, all, progress);
    ASSERT_FALSE(saved.Failed()) << saved.message;
    EXPECT_EQ(saved.result.status, SaveStatus::kDone);
    // Only NOTE.TXT and PLAN.TXT count as files; the DOCS folder does not.
    EXPECT_EQ(saved.result.counts.files, 2u);
    EXPECT_TRUE(saved.result.problems.empty());
    EXPECT_EQ(Bytes(scratch.path() / "all/根目录/DOCS/NOTE.TXT"), "a note to keep");

    RecoverRequest one;
    // A folder chosen as an item lands directly in the target with what is below it, so the tree
    // starts at DOCS and not at the root folder's name.
    one.itemPaths = {"根目录/DOCS"};
    one.options.targetFolder = (scratch.path() / "one").string();
    saved = RecoverItems(disk, &partition, one, progress);
    ASSERT_FALSE(saved.Failed()) << saved.message;
    EXPECT_EQ(test::ListTree(scratch.path() / "one"), (std::set<std::string>{"DOCS", "DOCS/NOTE.TXT"}));

    RecoverRequest missing = one;
    // The first item exists and the second does not. One unknown path refuses the whole request,
    // and the target folder must not even be created.
    missing.itemPaths = {"根目录/DOCS", "根目录/nothing"};
    missing.options.targetFolder = (scratch.path() / "missing").string();
    saved = RecoverItems(disk, &partition, missing, progress);
    EXPECT_EQ(saved.problem, Problem::kNoItem);
    EXPECT_EQ(saved.message, "no item 根目录/nothing in partition Partition0");
    EXPECT_FALSE(fs::exists(scratch.path() / "missing"));

    RecoverRequest unusable;
    std::ofstream(scratch.path() / "file") << "x";
    // The parent of this target is a regular file, so no folder can be made below it.
    unusable.options.targetFolder = (scratch.path() / "file/below").string();
    saved = RecoverItems(disk, &partition, unusable, progress);
    EXPECT_EQ(saved.problem, Problem::kTargetUnusable);
    EXPECT_EQ(saved.message, "cannot write into " + unusable.options.targetFolder);

    EXPECT_EQ(Bytes(volume.image), before) << "the source changed";
}

// The volume is filled, formatted again and scanned. The scan's file is then loaded into a fresh
// list, and tried on another disk beside files that are damaged or absent.
TEST(OperationsTest, FormatScanFindsTheOldFoldersAndItsScanFileLoadsOnlyIntoItsDisk) {
    ScratchFolder scratch;
    // 64 mebibytes are 131072 sectors. With one sector to a cluster that leaves well over the
    // 65525 clusters a FAT32 volume needs.
    ToolVolume volume(scratch.path() / "formatted.img", 64, {"-F", "32", "-s", "1"});
    SKIP_WITHOUT(volume);
    volume.Tool({"mmd", "::Letters"});
    volume.Put("Dear Anna", "Letters/Letter to Anna.txt");
    // Formatting again with the same options writes new, empty allocation tables and an empty root
    // but leaves the other data clusters alone. The Letters folder and its file are still there,
    // though nothing in the root leads to them.
    ASSERT_EQ(test::RunCommand({test::FindProgram("mkfs.fat"), "-F", "32", "-s", "1", volume.image.string()}).exitStatus,
              0);
    const fs::path other = MakeLostVolumeDisk(scratch.path() / "other.img");
    const fs::path scanFile = scratch.path() / "formatted.qmx_scn";

    size_t partitions = 0;
    {
        // This list lives only in the inner block. The load further down starts from newly opened
        // disks, so what it shows can come only from the scan file.
        Disks disks({volume.image});
        DiskEntry& disk = disks.Of(volume.image);
        ProgressContext progress;
        auto tree = RunFormatScan(disks.list, disk, disks.Partition(disk, "Partition0"), scanFile.string(), progress);
        ASSERT_FALSE(tree.Failed()) << tree.message;
        EXPECT_EQ(tree.engine, "FAT32");
        RecoverRequest all;
        all.options.targetFolder = (scratch.path() / "out").string();
        auto saved = RecoverItems(disk, &disks.Partition(disk, "Partition0"), all, progress);
        ASSERT_FALSE(saved.Failed()) << saved.message;
        bool found = false;
        // The whole output is searched by file name, because the test does not fix where in the
        // tree the scan puts the old folder. The contents are read only after the name has
        // matched, so folders are never opened as files.
        for (const auto& entry : fs::recursive_directory_iterator(scratch.path() / "out"))
            found = found || (entry.path().filename() == "Letter to Anna.txt" && Bytes(entry.path()) == "Dear Anna");
        EXPECT_TRUE(found) << "the letter below the formatted root was not saved";
        partitions = disk.partitions.size();
    }
    ASSERT_TRUE(fs::exists(scanFile));

    // Both images are in one list, so the scan file of one can be offered to the other.
    Disks disks({volume.image, other});
    EXPECT_FALSE(LoadScanFile(disks.Of(volume.image), disks.list, scanFile.string()).Failed());
    // Loading must bring the disk to the same number of partitions as the scan itself left.
    EXPECT_EQ(disks.Of(volume.image).partitions.size(), partitions);

    const fs::path malformed = scratch.path() / "malformed.qmx_scn";
    // The first line is the name of the image this file is loaded into, so the expected refusal is
    // about the lines after it and not about another disk.
    std::ofstream(malformed) << "other.img\r\n3\r\n1\r\n";
    // Any bytes have a first line that is no disk's key: they are no scan
    // result, not another disk's.
    const fs::path random = scratch.path() / "random.qmx_scn";
    {
        std::string bytes(4096, '\0');
        // A fixed start value gives the same bytes in each run, so a failure can be repeated. The
        // sum wraps at 32 bits, and the top byte is taken because the low bits of such a generator
        // repeat after short cycles.
        uint32_t state = 12345;
        for (char& byte : bytes) byte = static_cast<char>((state = state * 1103515245 + 12345) >> 24);
        std::ofstream(random, std::ios::binary) << bytes;
    }
    struct Case {
        fs::path file;
        Problem problem;
        std::string fileDisk;
    };
    // Only the refusal for another disk tells whose file it is; the other two problems must leave
    // fileDisk empty.
    for (const Case& c : {Case{scanFile, Problem::kScanFileOtherDisk, DiskKey(disks.Of(volume.image))},
                          Case{malformed, Problem::kScanFileMalformed, ""}, Case{random, Problem::kScanFileMalformed, ""},
                          Case{scratch.path() / "missing.qmx_scn", Problem::kScanFileUnreadable, ""}}) {
        SCOPED_TRACE(c.file.filename().string());
        DiskEntry& disk = disks.Of(other);
        // Counted before each load, to show that a refused file adds no partition to the disk.
        const size_t before = disk.partitions.size();
        auto loaded = LoadScanFile(disk, disks.list, c.file.string());
        EXPECT_EQ(loaded.problem, c.problem) << loaded.message;
        EXPECT_EQ(loaded.fileDisk, c.fileDisk);
        EXPECT_NE(loaded.message.find(c.file.string()), std::string::npos) << loaded.message;
        if (c.problem == Problem::kScanFileUnreadable) {
            EXPECT_NE(loaded.message.find(std::strerror(ENOENT)), std::string::npos) << loaded.message;
        }
        EXPECT_EQ(disk.partitions.size(), before) << "a refused file changed the disk";
    }
    // A file that cannot be made says so once, with the system's reason.
    const std::string unwritable = (scratch.path() / "no-folder" / "x.qmx_scn").string();
    auto saved = SaveScanFile(disks.Of(other), ReadSources(disks.list, disks.Of(other)), unwritable);
    EXPECT_EQ(saved.problem, Problem::kScanFileNotWritten);
    EXPECT_NE(saved.message.find(unwritable + ": " + std::strerror(ENOENT)), std::string::npos) << saved.message;
}

// Both kinds of scan go through the same steps: find the volume, scan again, then load the saved
// file into a fresh list.
TEST(OperationsTest, ScansAddWhatTheyFindAndSaveItsScanFile) {
    ScratchFolder scratch;
    const fs::path image = MakeLostVolumeDisk(scratch.path() / "lost.img");
    using Scan = std::function<ScanOutcome(Disks&, DiskEntry&, const std::string&, ProgressContext&)>;
    // The lambdas give the two operations one signature, so the loop can run either; their
    // differing arguments are settled here.
    const std::pair<const char*, Scan> scans[] = {
        {"lost-partition search",
         [](Disks& disks, DiskEntry& disk, const std::string& file, ProgressContext& progress) {
             return FindLostPartitions(disks.list, disk, false, file, progress);
         }},
        {"deep scan",
         [](Disks& disks, DiskEntry& disk, const std::string& file, ProgressContext& progress) {
             return RunDeepScan(disks.list, disk, nullptr, file, progress);
         }},
    };
    for (const auto& [name, scan] : scans) {
        SCOPED_TRACE(name);
        const fs::path scanFile = scratch.path() / (std::string(name) + ".qmx_scn");
        // A new list for each scan. With a shared one, the volume found by the first scan would
        // count as known to the second.
        Disks disks({image});
        DiskEntry& disk = disks.Of(image);
        // The table is empty, so a partition seen after the scan was added by the scan.
        ASSERT_TRUE(disk.partitions.empty());
        ProgressContext progress;
        auto outcome = scan(disks, disk, scanFile.string(), progress);
        ASSERT_FALSE(outcome.Failed()) << outcome.message;
        ASSERT_FALSE(disk.partitions.empty());
        EXPECT_EQ(disk.partitions.front().startSector, 2048u);
        EXPECT_TRUE(IsFat16Kind(disk.partitions.front().kind));
        EXPECT_GE(outcome.finds.bootSectorVolumes, 1u);
        // As the disk began with no partitions, the two kinds of volume found must add up to the
        // number it now lists.
        EXPECT_EQ(outcome.finds.bootSectorVolumes + outcome.finds.rebuiltVolumes, disk.partitions.size());
        // What a scan adds is counted from its start: scanned again, the disk
        // gains nothing, and the scan says what it had listed before.
        auto again = scan(disks, disk, "", progress);
        EXPECT_EQ(again.finds.NewVolumes() + again.finds.files, 0u);
        // What was new in the first run has to turn up as known in the second: a volume counted as
        // new then is counted under knownVolumes now.
        EXPECT_EQ(again.finds.knownVolumes, outcome.finds.NewVolumes());
        EXPECT_EQ(again.finds.knownFiles, outcome.finds.files);

        // The image is opened anew, without a scan, so the partitions compared here come from the
        // saved file alone.
        Disks loaded({image});
        ASSERT_FALSE(LoadScanFile(loaded.Of(image), loaded.list, scanFile.string()).Failed());
        EXPECT_EQ(loaded.Of(image).partitions.size(), disk.partitions.size());
    }
}

// A group is refused as the disk to scan, as the disk to search and as the target of an image. The
// two scan messages also say what to choose instead.
TEST(OperationsTest, AGroupIsRefusedWhereAnOperationNeedsOneDevice) {
    ScratchFolder scratch;
    const fs::path image = MakeLostVolumeDisk(scratch.path() / "member.img");
    Disks disks({image});
    // The group is made by hand, with the kind and name that the checks below look for. It is
    // added before other references into the list are taken, since growing a list may invalidate
    // them.
    DiskEntry& group = disks.list.emplace_back();
    group.entryKind = kGroupEntryKind;
    group.vendorId = "Dg0";
    ProgressContext progress;

    auto deep = RunDeepScan(disks.list, group, nullptr, "", progress);
    EXPECT_EQ(deep.problem, Problem::kGroupRefused);
    EXPECT_EQ(deep.message, "Dg0 is a disk group: scan one of its volumes");
    auto lost = FindLostPartitions(disks.list, group, false, "", progress);
    EXPECT_EQ(lost.problem, Problem::kGroupRefused);
    EXPECT_EQ(lost.message, "Dg0 is a disk group: search its member drives");

    ImageRequest ontoGroup;
    // Here the group is the target and the image is the source; no byte may have been copied when
    // the refusal comes back.
    ontoGroup.targetDisk = &group;
    ontoGroup.targetName = "Dg0";
    auto imaged = MakeImage(disks.list, disks.Of(image), ontoGroup, progress);
    EXPECT_EQ(imaged.problem, Problem::kImagingRefused) << imaged.message;
    EXPECT_EQ(imaged.result.bytesCopied, 0u);
}

// Outputs are tried against the source itself, a link to it, another open image, a folder and an
// existing file. Each must be refused with the files left as they were.
TEST(OperationsTest, OutputsThatMeetASourceAreRefusedBeforeAnyWork) {
    ScratchFolder scratch;
    const fs::path source = MakeLostVolumeDisk(scratch.path() / "source.img");
    // This image is neither scanned nor copied, but it is open in the same list, and that alone
    // makes it a source that must not be overwritten.
    const fs::path beside = MakeLostVolumeDisk(scratch.path() / "beside.img");
    const std::string before = Bytes(source);
    fs::create_symlink(source, scratch.path() / "link");
    fs::create_directory(scratch.path() / "folder");
    std::ofstream(scratch.path() / "taken.img") << "taken";
    struct Case {
        fs::path output;
        Problem problem;  // of a scan file and an image file alike
        std::string message;
    };
    const Case cases[] = {
        {source, Problem::kOutputOnSource, "would overwrite the source " + source.string()},
        {scratch.path() / "link", Problem::kOutputOnSource, "would overwrite the source " + source.string()},
        {beside, Problem::kOutputOnSource, "would overwrite the source " + beside.string()},
        {scratch.path() / "folder", Problem::kOutputNotAFile, "is a folder, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output.string());
        Disks disks({beside, source});
        DiskEntry& disk = disks.Of(source);
        ProgressContext progress;
        // Both scans run while the list is built, before the first check in the body. Their
        // results are held as the common Outcome, since only the problem and the message are
        // compared.
        for (const Outcome& scan : {FindLostPartitions(disks.list, disk, false, c.output.string(), progress),
                                    RunDeepScan(disks.list, disk, nullptr, c.output.string(), progress)}) {
            EXPECT_EQ(scan.problem, c.problem);
            EXPECT_EQ(scan.message.rfind("cannot save the scan result: ", 0), 0u) << scan.message;
            EXPECT_NE(scan.message.find(c.message), std::string::npos) << scan.message;
        }
        // A scan that had run would have listed the volume at sector 2048, so an empty disk shows
        // that the output was checked first.
        EXPECT_TRUE(disk.partitions.empty()) << "a scan ran before its scan file was refused";

        ImageRequest request;
        request.targetFile = c.output.string();
        // Leave to overwrite covers ordinary existing files; it must not lift the refusal to write
        // over a source.
        request.overwrite = true;
        auto imaged = MakeImage(disks.list, disk, request, progress);
        EXPECT_EQ(imaged.problem, c.problem);
        EXPECT_NE(imaged.message.find(c.message), std::string::npos) << imaged.message;
    }
    Disks disks({source});
    DiskEntry& disk = disks.Of(source);
    ProgressContext progress;
    ImageRequest ontoItself;
    // The target is given as a disk and not as a file path, so this takes the other way into
    // MakeImage, with a message of its own.
    ontoItself.targetDisk = &disk;
    ontoItself.targetName = "itself";
    auto imaged = MakeImage(disks.list, disk, ontoItself, progress);
    EXPECT_EQ(imaged.problem, Problem::kOutputOnSource);
    EXPECT_EQ(imaged.message.rfind("cannot image onto itself: ", 0), 0u) << imaged.message;

    // Leave to overwrite is not set here, so an existing file that is no source is refused as well
    // and must keep its contents.
    ImageRequest taken;
    taken.targetFile = (scratch.path() / "taken.img").string();
    imaged = MakeImage(disks.list, disk, taken, progress);
    EXPECT_EQ(imaged.problem, Problem::kOutputExists);
    EXPECT_EQ(Bytes(scratch.path() / "taken.img"), "taken");

    // A recover folder that is the source itself is refused, leave to save
    // on the source disk or not (that leave is for a file system on it, which
    // the mounted-disk test of the command line covers).
    const auto sources = ReadSources(disks.list, disk);
    for (bool allow : {false, true}) {
        auto refused = CheckRecoverFolder(sources, source.string(), allow);
        EXPECT_EQ(refused.problem, Problem::kOutputNotAFile) << allow;
        EXPECT_NE(refused.message.find(source.string() + " would overwrite the source"), std::string::npos)
            << refused.message;
        EXPECT_TRUE(refused.warning.empty());
    }
    // The folder lies in the same directory as the source image, yet it passes without a warning:
    // the source here is the image file, not the disk that stores it.
    auto elsewhere = CheckRecoverFolder(sources, (scratch.path() / "folder").string(), false);
    EXPECT_FALSE(elsewhere.Failed());
    EXPECT_TRUE(elsewhere.warning.empty());

    EXPECT_EQ(Bytes(source), before) << "the source changed";
}

// The copy of the whole disk comes first, then that of a partition that a search has to find, then
// a refusal for two disks of one name.
TEST(OperationsTest, MakeImageCopiesTheDiskOrAPartition) {
    ScratchFolder scratch;
    const fs::path source = MakeLostVolumeDisk(scratch.path() / "source.img");
    Disks disks({source});
    DiskEntry& disk = disks.Of(source);
    ProgressContext progress;
    ImageRequest whole;
    whole.targetFile = (scratch.path() / "copy.img").string();
    auto imaged = MakeImage(disks.list, disk, whole, progress);
    ASSERT_FALSE(imaged.Failed()) << imaged.message;
    EXPECT_EQ(imaged.result.status, ImagingStatus::kDone);
    // 8192 sectors of 512 bytes are 4194304 bytes, with none of them unreadable.
    EXPECT_EQ(CopiedText(imaged.result), "4194304 bytes copied, 0 bad sectors");
    EXPECT_EQ(Bytes(whole.targetFile), Bytes(source));

    // The source has an empty table, so without this search there would be no partition to copy.
    ASSERT_FALSE(FindLostPartitions(disks.list, disk, false, "", progress).Failed());
    ASSERT_FALSE(disk.partitions.empty());
    ImageRequest part;
    // This points into the disk's own list of partitions, which must not change until MakeImage
    // has returned.
    part.partition = &disk.partitions.front();
    part.targetFile = (scratch.path() / "part.img").string();
    imaged = MakeImage(disks.list, disk, part, progress);
    ASSERT_FALSE(imaged.Failed()) << imaged.message;
    // The volume starts at byte 2048 * 512 = 1048576 of the disk. The copy has to begin there and
    // run for the length of the partition, with nothing from before or after it.
    EXPECT_EQ(Bytes(part.targetFile), Bytes(source).substr(2048 * 512, disk.partitions.front().sectorCount * 512));

    // Two images of one name: the job could not tell them apart by their key.
    fs::create_directory(scratch.path() / "again");
    // Another file in another folder with the same last name, so opening both is allowed and only
    // the imaging job is refused.
    const fs::path twin = MakeLostVolumeDisk(scratch.path() / "again/source.img");
    Disks twins({source, twin});
    ImageRequest ambiguous;
    ambiguous.targetFile = (scratch.path() / "twin.img").string();
    imaged = MakeImage(twins.list, twins.Of(twin), ambiguous, progress);
    EXPECT_EQ(imaged.problem, Problem::kAmbiguousDisk);
    EXPECT_EQ(imaged.message, "two disks are named source.img; open only one of them");
    // The refusal must come before the target file is created.
    EXPECT_FALSE(fs::exists(ambiguous.targetFile));
}

}  // namespace
}  // namespace velmora::operations
