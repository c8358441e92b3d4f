// InspectOutput: outputs that are a source through links, and outputs on
// file systems whose bytes lie on a source disk, over a fake sysfs tree.
#include "platform/output_target.h"

#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/cli_runner.h"
#include "support/nonregular_files.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// Makes the parent folders as needed and replaces an existing file, which lets the cases below
// rewrite the mount table each time.
void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Formats a device number as sysfs and mountinfo write it, such as 250:17.
std::string Number(dev_t device) { return std::to_string(major(device)) + ":" + std::to_string(minor(device)); }

TEST(InspectOutput, SeesTheSourceImageThroughLinksAndTellsKinds) {
    test::ScratchFolder scratch;
    const fs::path image = scratch.path() / "disk.img", other = scratch.path() / "other.img";
    WriteFile(image, "image bytes");
    WriteFile(other, "other");
    fs::create_directory(scratch.path() / "sub");
    // A relative link target is read from the folder the link lies in, here sub, not from the
    // working folder. chain then leads through this link, so two steps are needed to reach the
    // image.
    fs::create_symlink("../disk.img", scratch.path() / "sub" / "relative");
    fs::create_symlink(scratch.path() / "sub" / "relative", scratch.path() / "chain");
    // A hard link has no target to follow: its path stays different from the image's, so only the
    // identity of the file can show that they are the same.
    fs::create_hard_link(image, scratch.path() / "hard");
    // The link exists but neither gone nor new.scn does. That is why its case expects kNew
    // together with taken: the name is in use although the file would be new.
    fs::create_symlink("gone/new.scn", scratch.path() / "dangling");
    // The two links point at each other, so following them reaches no file; the case expects
    // kOther rather than an endless walk.
    fs::create_symlink("loop-b", scratch.path() / "loop-a");
    fs::create_symlink("loop-a", scratch.path() / "loop-b");
    test::MakeFifo(scratch.path(), "fifo");
    test::MakeNullDevice(scratch.path(), "null");
    struct Case {
        const char* output;
        OutputKind kind;
        bool taken;
        OutputClash clash;
    };
    for (const Case& c : std::vector<Case>{
             {"disk.img", OutputKind::kFile, true, OutputClash::kIsSource},
             {"chain", OutputKind::kFile, true, OutputClash::kIsSource},
             {"hard", OutputKind::kFile, true, OutputClash::kIsSource},
             {"other.img", OutputKind::kFile, true, OutputClash::kNone},
             {"new.scn", OutputKind::kNew, false, OutputClash::kNone},
             {"dangling", OutputKind::kNew, true, OutputClash::kNone},
             {"sub", OutputKind::kFolder, true, OutputClash::kNone},
             {"fifo", OutputKind::kOther, true, OutputClash::kNone},
             {"null", OutputKind::kDevice, true, OutputClash::kNone},
             {"loop-a", OutputKind::kOther, true, OutputClash::kNone},
         }) {
        SCOPED_TRACE(c.output);
        std::string output = (scratch.path() / c.output).string();
        // The first source does not exist. It must not end the comparison before the real image is
        // reached, and the source reported is the string exactly as it was passed in.
        OutputTarget target = InspectOutput(output, {"/no/such/source", image.string()});
        EXPECT_EQ(target.kind, c.kind);
        EXPECT_EQ(target.taken, c.taken);
        EXPECT_EQ(target.clash, c.clash);
        EXPECT_EQ(target.source, c.clash == OutputClash::kNone ? "" : image.string());
    }
    // resolved joins the link's folder with the link's target and keeps the ".." in it. The second
    // check shows that a target whose folder is missing is resolved as well.
    EXPECT_EQ(InspectOutput((scratch.path() / "chain").string(), {}).resolved, (scratch.path() / "sub/../disk.img").string());
    EXPECT_EQ(InspectOutput((scratch.path() / "dangling").string(), {}).resolved, (scratch.path() / "gone/new.scn").string());
}

// A fake sysfs in which the scratch folder's own file system lies where a
// case says; the sources and outputs that are devices are nodes made in the
// scratch folder (never opened).
class FakeSysfsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        if (::geteuid() != 0) GTEST_SKIP() << "block device nodes can only be made by root";
        struct stat st {};
        ASSERT_EQ(::stat(scratch_.path().c_str(), &st), 0);
        // The real device number of the scratch folder. Linking this number into the fake tree
        // makes a real stat of an output lead to an invented disk.
        ownDevice_ = Number(st.st_dev);
        WriteFile(scratch_.path() / "image.img", "image bytes");
        // vdz, a disk with one partition, and dm-0 built on that partition.
        AddDevice("vdz", "250:16");
        AddDevice("vdz/vdz1", "250:17");
        WriteFile(Devices() / "vdz/vdz1/partition", "1\n");
        WriteFile(Devices() / "vdz/vdz1/start", "2048\n");
        AddDevice("dm-0", "251:0");
        fs::create_directories(Devices() / "dm-0/slaves");
        // Read from dm-0/slaves, "../.." is the block folder, so the link reaches vdz/vdz1 as in a
        // real sysfs.
        fs::create_directory_symlink("../../vdz/vdz1", Devices() / "dm-0/slaves/vdz1");
        // loop9 over image.img, with a partition.
        AddDevice("loop9", "7:99");
        WriteFile(Devices() / "loop9/loop/backing_file", (scratch_.path() / "image.img").string() + "\n");
        AddDevice("loop9/loop9p1", "259:5");
        WriteFile(Devices() / "loop9/loop9p1/partition", "1\n");
        AddDevice("vdy", "250:32");
        fs::create_directories(scratch_.path() / "nodes");
        // Minors 16, 17 and 32 under major 250 match the dev files written above; that number is
        // what ties a node to its sysfs folder.
        for (auto [name, number] : {std::pair{"vdz", 16}, {"vdz1", 17}, {"vdy", 32}})
            ASSERT_EQ(::mknod(Node(name).c_str(), S_IFBLK | 0600, makedev(250, number)), 0);
        ASSERT_EQ(::mknod(Node("loop9").c_str(), S_IFBLK | 0600, makedev(7, 99)), 0);
        WriteFile(tables_.mountInfo, "");
    }

    fs::path Devices() const { return scratch_.path() / "sys/devices/virtual/block"; }
    std::string Node(const std::string& name) const { return (scratch_.path() / "nodes" / name).string(); }

    // Builds both halves of a sysfs device: the folder with its dev file, and the link from
    // sys/dev/block/<number> by which a device number is looked up. A partition is named below its
    // disk, as in "vdz/vdz1".
    void AddDevice(const std::string& folder, const std::string& number) {
        WriteFile(Devices() / folder / "dev", number + "\n");
        fs::path link = scratch_.path() / "sys/dev/block" / number;
        fs::create_directories(link.parent_path());
        fs::create_directory_symlink("../../devices/virtual/block/" + folder, link);
    }

    // The scratch folder's file system is the device at folder ("" for none
    // that sysfs knows).
    void PlaceScratchOn(const std::string& folder) {
        fs::path link = scratch_.path() / "sys/dev/block" / ownDevice_;
        // Removing a link that is not there does nothing, so the first case needs no special care.
        fs::remove(link);
        if (!folder.empty()) fs::create_directory_symlink("../../devices/virtual/block/" + folder, link);
    }

    // Must stay declared before tables_, whose initializer already uses its path.
    test::ScratchFolder scratch_;
    std::string ownDevice_;
    SystemTables tables_{(scratch_.path() / "sys").string(), (scratch_.path() / "mountinfo").string()};
};

TEST_F(FakeSysfsTest, OutputsOnOrOfASourceDiskAreFound) {
    const std::string image = (scratch_.path() / "image.img").string();
    // Neither out nor deeper exists, so the file system has to be judged from the nearest folder
    // that does, the scratch folder.
    const std::string newFile = (scratch_.path() / "out/deeper/new.scn").string();
    struct Case {
        const char* name;
        std::string scratchOn;  // the device folder the scratch file system is on
        std::string mountInfo;
        std::string output;
        std::string source;
        OutputClash clash;
    };
    // File systems such as btrfs report a device number that sysfs does not know. The mount line
    // pairs that number with the node of vdz1, which leads on to the disk.
    const std::string btrfs = "30 1 " + ownDevice_ + " / / rw - btrfs " + Node("vdz1") + " rw\n";
    // The longest trace is the last one: loop9 is backed by image.img, which lies on the scratch
    // file system, placed on vdz1, a partition of the source vdz. The result is kOnSource, whereas
    // a node for the source itself, its partition or its disk gives kIsSource.
    for (const Case& c : std::vector<Case>{
             {"a file on a partition of the source disk", "vdz/vdz1", "", newFile, Node("vdz"), OutputClash::kOnSource},
             {"a file on a device-mapper device over it", "dm-0", "", newFile, Node("vdz"), OutputClash::kOnSource},
             {"a file on another disk", "vdy", "", newFile, Node("vdz"), OutputClash::kNone},
             {"a file system that names its mount's device", "", btrfs, newFile, Node("vdz"), OutputClash::kOnSource},
             {"a file system on no disk", "", "", newFile, Node("vdz"), OutputClash::kNone},
             {"the source disk's partition", "vdy", "", Node("vdz1"), Node("vdz"), OutputClash::kIsSource},
             {"the disk of the source partition", "vdy", "", Node("vdz"), Node("vdz1"), OutputClash::kIsSource},
             {"another disk", "vdy", "", Node("vdy"), Node("vdz"), OutputClash::kNone},
             {"a loop device over the source image", "vdy", "", Node("loop9"), image, OutputClash::kIsSource},
             {"a file inside the source image", "loop9/loop9p1", "", newFile, image, OutputClash::kOnSource},
             {"a loop device over a file on the source disk", "vdz/vdz1", "", Node("loop9"), Node("vdz"),
              OutputClash::kOnSource},
         }) {
        SCOPED_TRACE(c.name);
        // The link and the mount table are both replaced for each case, so nothing carries over
        // from the one before.
        PlaceScratchOn(c.scratchOn);
        WriteFile(tables_.mountInfo, c.mountInfo);
        OutputTarget target = InspectOutput(c.output, {c.source}, tables_);
        EXPECT_EQ(target.clash, c.clash);
        EXPECT_EQ(target.source, c.clash == OutputClash::kNone ? "" : c.source);
    }
}

}  // namespace
}  // namespace velmora::platform
