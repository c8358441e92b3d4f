// Where velmora-cli writes its outputs: scan result files and image targets
// that are, or lie on, what it reads are refused, as are targets that are no
// regular file and, for images, files that exist without --overwrite; a full
// target is named as full.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "support/cli_runner.h"
#include "support/loop_device.h"
#include "support/save_test_support.h"
#include "support/nonregular_files.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
// Tests run on a copy of this image in a scratch folder, so a command that does write to its
// source spoils the copy and not the fixture.
const fs::path kFat16 = fs::path(VELMORA_FIXTURE_DIR) / "whole-fat16.img";

// sha256sum prints 64 hex digits and then the file's name. Keeping just the digits lets files of
// different names be compared by content. If the command prints nothing, the result is an empty
// string.
std::string Checksum(const fs::path& file) { return RunCommand({"sha256sum", file.string()}).out.substr(0, 64); }

// What is at path, to show that a refused command left it alone: its type,
// a link's target, a file's bytes, a folder's entry count.
std::string StateOf(const fs::path& path) {
    // With an error_code the query does not throw. A name that is not there gives the type
    // not_found, and its state is that type's number alone.
    std::error_code ec;
    auto status = fs::symlink_status(path, ec);
    std::string state = std::to_string(static_cast<int>(status.type()));
    // symlink_status does not follow links, so a link is described by the text stored in it. A
    // change to the file behind the link does not show here, which is why the source's checksum is
    // compared separately.
    if (fs::is_symlink(status)) return state + " -> " + fs::read_symlink(path).string();
    if (fs::is_regular_file(status)) return state + " " + Checksum(path);
    if (fs::is_directory(status)) return state + " " + std::to_string(std::distance(fs::directory_iterator(path), {}));
    // Devices and FIFOs are told by their type number only. Their content cannot be hashed like a
    // file's: sha256sum on a FIFO without a writer would wait forever.
    return state;
}

// Counts matches that do not overlap, because the search resumes behind the last one: "aa" in
// "aaaa" gives 2. The text searched for must not be empty, or it would match at the same place
// again and the loop would not end.
size_t Occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

// Gives a test its own copy of the fixture image and checks after the test that the copy still has
// the bytes it started with, so tests need no check of their own to catch a damaged source.
class OutputTargetsCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kFat16)) GTEST_SKIP() << "no fixture image " << kFat16;
        source_ = scratch_.path() / "source.img";
        fs::copy_file(kFat16, source_);
        sum_ = Checksum(source_);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when SetUp skipped. An empty sum_ means the copy was never
        // made, and hashing it would turn the skip into a failure.
        if (!sum_.empty()) {
            EXPECT_EQ(Checksum(source_), sum_) << "the source changed";
        }
    }
    ScratchFolder scratch_;
    fs::path source_;
    std::string sum_;
};

// Runs ten kinds of target through three commands. A refused command must exit with 1, name the
// reason and leave the target as it was; an accepted one must exit with 0 and leave the right
// bytes behind.
TEST_F(OutputTargetsCliTest, ScanFilesAndImageFilesGoOnlyToRegularFilesOrNewNamesOffTheSource) {
    const char* const kSource = "would overwrite the source";
    const char* const kNotAFile = "not a regular file";
    struct Case {
        const char* name;
        // Creates the target inside the given folder and returns its path. It is called anew for
        // each command, so that a file made or replaced by one command is not what the next one
        // meets.
        std::function<fs::path(const fs::path& folder)> make;
        const char* scanRefusal;       // nullptr: the scan result is saved
        const char* imageRefusal;      // without --overwrite; nullptr: the copy is made
        const char* overwriteRefusal;  // with --overwrite
    };
    const std::vector<Case> cases{
        {"the image", [&](const fs::path&) { return source_; }, kSource, kSource, kSource},
        {"a link to it",
         [&](const fs::path& folder) {
             // A relative link is resolved from the folder that holds it: scratch/1/link with
             // "../source.img" leads to scratch/source.img.
             fs::create_symlink("../source.img", folder / "link");
             return folder / "link";
         },
         kSource, kSource, kSource},
        {"a hard link to it",
         [&](const fs::path& folder) {
             // A hard link has a path of its own and the same inode as the source. Resolving links
             // or comparing path names does not reveal it; the files themselves have to be
             // compared.
             fs::create_hard_link(source_, folder / "hard");
             return folder / "hard";
         },
         kSource, kSource, kSource},
        {"a device node", [](const fs::path& folder) { return MakeNullDevice(folder, "null"); }, kNotAFile, kNotAFile,
         kNotAFile},
        {"a link to a device node",
         [](const fs::path& folder) {
             MakeNullDevice(folder, "null");
             fs::create_symlink("null", folder / "to-null");
             return folder / "to-null";
         },
         kNotAFile, kNotAFile, kNotAFile},
        {"a FIFO", [](const fs::path& folder) { return MakeFifo(folder, "fifo"); }, kNotAFile, kNotAFile, kNotAFile},
        {"a folder",
         [](const fs::path& folder) {
             fs::create_directory(folder / "dir");
             return folder / "dir";
         },
         kNotAFile, kNotAFile, kNotAFile},
        {"an existing file",
         [](const fs::path& folder) {
             // The temporary stream is closed at the end of this statement, so the bytes are in
             // the file before StateOf hashes it.
             std::ofstream(folder / "old.bin") << "old bytes";
             return folder / "old.bin";
         },
         nullptr, "add --overwrite", nullptr},
        {"a link to a name not there yet",
         [](const fs::path& folder) {
             // The link exists although the file it names does not. That is enough for an image to
             // need --overwrite, while a scan result is written through the link to made.bin.
             fs::create_symlink("made.bin", folder / "dangling");
             return folder / "dangling";
         },
         nullptr, "add --overwrite", nullptr},
        {"a new name", [](const fs::path& folder) { return folder / "new.bin"; }, nullptr, nullptr, nullptr},
    };
    // Numbers the folders across cases and commands: ten cases with three commands use 0 to 29, so
    // no run sees the leavings of another.
    int folders = 0;
    for (const Case& c : cases) {
        for (int command = 0; command < 3; ++command) {
            const char* const kCommands[] = {", --save-scan", ", --to-file", ", --to-file --overwrite"};
            SCOPED_TRACE(std::string(c.name) + kCommands[command]);
            fs::path folder = scratch_.path() / std::to_string(folders++);
            fs::create_directory(folder);
            fs::path target = c.make(folder);
            // State and link type are taken before the command runs, as the checks after it
            // compare against them.
            std::string before = StateOf(target);
            bool link = fs::is_symlink(fs::symlink_status(target));
            std::vector<std::string> args =
                command == 0 ? std::vector<std::string>{"lost-partitions", "--image", source_.string(), "--save-scan",
                                                        target.string()}
                             : std::vector<std::string>{"image", "--image", source_.string(), "--to-file", target.string()};
            if (command == 2) args.push_back("--overwrite");
            // Picks the expectation that belongs to the command; nullptr means it must succeed.
            const char* refusal = command == 0 ? c.scanRefusal : command == 1 ? c.imageRefusal : c.overwriteRefusal;

            auto result = RunVelmoraCli(args);
            // TearDown would notice a changed source too, but here the trace still tells which
            // case and command did it.
            EXPECT_EQ(Checksum(source_), sum_);
            if (refusal) {
                EXPECT_EQ(result.exitStatus, 1) << result.err;
                EXPECT_NE(result.err.find(refusal), std::string::npos) << result.err;
                EXPECT_EQ(StateOf(target), before);
                continue;
            }
            ASSERT_EQ(result.exitStatus, 0) << result.err;
            // Through a link, the file it names is written and the link stays.
            EXPECT_EQ(fs::is_symlink(fs::symlink_status(target)), link);
            // The link's text is relative to its folder, so it is joined to that folder to find
            // the file that was written. The dangling link to made.bin is the one link that gets
            // this far.
            fs::path written = link ? folder / fs::read_symlink(target) : target;
            if (command == 0) {
                // A saved scan starts with the image's file name and a line end: 10 characters of
                // "source.img" plus CR and LF make the 12 bytes read here.
                EXPECT_EQ(RunCommand({"head", "-c", "12", written.string()}).out, "source.img\r\n");
            } else {
                EXPECT_EQ(Checksum(written), sum_);
            }
        }
    }
}

// Gives three scan commands a link to their own source as result file. The message must name the
// link as it was typed together with the image it leads to.
TEST_F(OutputTargetsCliTest, EveryScanRefusesItsSourceBeforeItScans) {
    fs::create_symlink("source.img", scratch_.path() / "link");
    const std::string link = (scratch_.path() / "link").string(), image = source_.string();
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"lost-partitions", "--precise", "--image", image, "--save-scan", link},
             {"deep-scan", "--image", image, "--save-scan", link},
             {"format-scan", "--image", image, "--part", "Partition0", "--save-scan", link},
         }) {
        SCOPED_TRACE(args[0]);
        auto result = RunVelmoraCli(args);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_NE(result.err.find("cannot save the scan result: " + link + " would overwrite the source " + image),
                  std::string::npos)
            << result.err;
        // A save that replaced the name instead of writing through it would have left a regular
        // file here, with the source still unharmed and TearDown content.
        EXPECT_TRUE(fs::is_symlink(link));
    }
}

// Every image named is read when the disks are loaded: none may take an output,
// also when another disk is worked on.
TEST_F(OutputTargetsCliTest, ImagesOpenedBesideTheDiskWorkedOnAreSourcesToo) {
    fs::path other = scratch_.path() / "other.img";
    fs::copy_file(source_, other);
    // TearDown watches source_ only, so the second image needs its own checksum. The image command
    // below is given --overwrite, so the refusal cannot come from the file merely existing.
    const std::string sum = Checksum(other);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"lost-partitions", "--image", other.string(), "--image", source_.string(), "--save-scan", other.string()},
             {"image", "--image", other.string(), "--image", source_.string(), "--to-file", other.string(), "--overwrite"},
         }) {
        SCOPED_TRACE(args[0]);
        auto result = RunVelmoraCli(args);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_NE(result.err.find("would overwrite the source " + other.string()), std::string::npos) << result.err;
        EXPECT_EQ(Checksum(other), sum);
    }
}

// The image itself is no folder to save into, whatever leave is given.
TEST_F(OutputTargetsCliTest, RecoverIntoTheSourceItselfIsRefusedEvenWithLeave) {
    // The flag that lets recover write to the source's own disk must change nothing here, and the
    // message must not suggest it, unlike the refusal for a folder on a mounted source.
    for (bool allow : {false, true}) {
        SCOPED_TRACE(allow);
        std::vector<std::string> args{"recover", "--image", source_.string(), "--part", "Partition0", "--out", source_.string()};
        if (allow) args.push_back("--allow-same-disk");
        auto result = RunVelmoraCli(args);
        EXPECT_EQ(result.exitStatus, 1) << result.err;
        EXPECT_NE(result.err.find("would overwrite the source"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("--allow-same-disk"), std::string::npos) << "no leave helps: " << result.err;
    }
}

// A tmpfs of 1 MiB takes little of the 16 MiB copy.
TEST_F(OutputTargetsCliTest, AFullTargetIsNamedAsFullOnce) {
    // FirstMissingProgram gives an empty string when the programs are there, hence the negated
    // test.
    if (::geteuid() != 0 || !FirstMissingProgram({"mount"}).empty()) GTEST_SKIP() << "needs root and mount";
    fs::path full = scratch_.path() / "full";
    fs::create_directory(full);
    // As a local, the mount is destroyed before scratch_, a member of the fixture, so the folder
    // is no longer in use when its turn comes.
    Mount mount("tmpfs", "tmpfs", full, "size=1m");
    if (!mount.mounted()) GTEST_SKIP() << "tmpfs cannot be mounted here: " << mount.error();
    fs::path copy = full / "copy.img";
    auto result = RunVelmoraCli({"image", "--image", source_.string(), "--to-file", copy.string()});
    EXPECT_EQ(result.exitStatus, 1);
    // Both streams are joined so that a message printed once on each would count as two and fail.
    std::string said = result.out + result.err;
    EXPECT_EQ(Occurrences(said, "the target is full: " + copy.string()), 1u) << said;
    // The Chinese words mean bad sectors: lack of room on the target must not be reported as
    // damage to the disk being read.
    EXPECT_EQ(Occurrences(said, "坏道"), 0u) << said;
    EXPECT_NE(result.err.find(copy.string() + " is partial"), std::string::npos) << result.err;
}

// A disk attached as a loop device, whose partition is mounted read-write
// (FAT, or NTFS through ntfs-3g where the kernel has no FAT): outputs on that
// file system can overwrite what is read from the disk.
class MountedSourceDiskTest : public ::testing::Test {
protected:
    // Order matters: the partition table is written to the backing file before the loop device is
    // attached, the partition is formatted next and mounted last. A step this machine cannot do
    // skips the test.
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to attach and mount a disk";
        if (auto missing = FirstMissingProgram({"losetup", "sfdisk", "mount"}); !missing.empty())
            GTEST_SKIP() << "needs " << missing;
        fs::path backing = scratch_.path() / "disk.img";
        { std::ofstream(backing).close(); }
        // resize_file needs an existing file, so an empty one is made first. 40 MiB are 81920
        // sectors; the partition starts at 2048 and takes the remaining 79872.
        fs::resize_file(backing, 40 << 20);
        ASSERT_EQ(RunCommand({"sh", "-c", "echo '2048,,7' | " + FindProgram("sfdisk") + " -q " + backing.string()})
                      .exitStatus,
                  0);
        loop_ = std::make_unique<LoopDevice>(backing);
        if (loop_->path().empty()) GTEST_SKIP() << "losetup failed: " << loop_->error();
        std::string partition = loop_->Partition(1);
        if (partition.empty()) GTEST_SKIP() << "the kernel made no partition device of " << loop_->path() << " here";
        mnt_ = scratch_.path() / "mnt";
        fs::create_directory(mnt_);
        struct Kind {
            std::vector<std::string> mkfs;
            const char* type;
        };
        std::string why;
        for (const Kind& kind : {Kind{{"mkfs.fat", "-F", "16", partition}, "vfat"},
                                 Kind{{"mkntfs", "-Q", "-F", partition}, "ntfs-3g"}}) {
            // A missing or failing mkfs moves on to the next kind without adding to why, which
            // collects mount errors only.
            if (FindProgram(kind.mkfs[0]).empty()) continue;
            std::vector<std::string> mkfs = kind.mkfs;
            mkfs[0] = FindProgram(mkfs[0]);
            if (RunCommand(mkfs).exitStatus != 0) continue;
            mount_ = std::make_unique<Mount>(partition, kind.type, mnt_, "rw");
            if (mount_->mounted()) break;
            why += mount_->error();
            // Clearing the pointer lets the test after the loop read a set mount_ as a mount that
            // worked.
            mount_.reset();
        }
        if (!mount_) GTEST_SKIP() << "neither FAT nor NTFS can be made and mounted here: " << why;
        std::ofstream(mnt_ / "hello.txt") << "hello";
        // The commands read the raw disk and not the mounted files. Without the sync, hello.txt
        // could still sit in the cache, and the disk's checksum could change later by itself.
        RunCommand({"sync"});
    }

    // Declared so that the mount goes before the loop device, and both
    // before the scratch folder.
    ScratchFolder scratch_;
    std::unique_ptr<LoopDevice> loop_;
    std::unique_ptr<Mount> mount_;
    fs::path mnt_;
};

TEST_F(MountedSourceDiskTest, OutputsOnItAreRefusedAndRecoverNeedsAllowSameDisk) {
    const std::string disk = loop_->path();
    const std::string before = Checksum(disk);
    // The folder listing and the disk's checksum together show that a refused command wrote
    // nothing. For recover the target is out/deeper, where neither folder exists: the refusal must
    // work without creating them.
    const auto entries = ListTree(mnt_);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"lost-partitions", "--disk", disk, "--save-scan", (mnt_ / "scan.qmx_scn").string()},
             {"image", "--disk", disk, "--to-file", (mnt_ / "copy.img").string()},
             {"recover", "--disk", disk, "--part", "Partition0", "--out", (mnt_ / "out/deeper").string()},
         }) {
        SCOPED_TRACE(args[0]);
        auto result = RunVelmoraCli(args);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_NE(result.err.find("lies on a file system of the source " + disk), std::string::npos) << result.err;
        EXPECT_EQ(ListTree(mnt_), entries);
        EXPECT_EQ(Checksum(disk), before);
    }
    auto refused = RunVelmoraCli({"recover", "--disk", disk, "--part", "Partition0", "--out", (mnt_ / "out").string()});
    EXPECT_NE(refused.err.find("add --allow-same-disk"), std::string::npos) << refused.err;

    auto allowed = RunVelmoraCli(
        {"recover", "--disk", disk, "--part", "Partition0", "--out", (mnt_ / "out").string(), "--allow-same-disk"});
    ASSERT_EQ(allowed.exitStatus, 0) << allowed.err;
    EXPECT_EQ(Occurrences(allowed.err, "warning: "), 1u) << allowed.err;
    bool saved = false;
    // FAT keeps short names in upper case, so either spelling counts as found, at whatever depth
    // recover put the file.
    for (const auto& entry : fs::recursive_directory_iterator(mnt_ / "out"))
        saved = saved || entry.path().filename() == "HELLO.TXT" || entry.path().filename() == "hello.txt";
    EXPECT_TRUE(saved);
}

}  // namespace
}  // namespace velmora::test
