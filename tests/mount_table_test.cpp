/*
 * Feeds small mountinfo texts to ReadMountTable and checks the device number, root, mount point
 * and source that come back. SetUp makes a scratch folder for the test, Write puts the text there
 * and returns the path the parser opens, and TearDown removes the folder. The cases cover optional
 * fields, octal escapes, broken lines and a file that does not exist.
 */
#include "platform/mount_table.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

class MountTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-mounts-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so it needs a writable buffer, and folder_ can take
        // the name only afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        // With an error_code, a failed removal does not throw out of the teardown.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string Write(const std::string& text) {
        std::string path = (folder_ / "mountinfo").string();
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is returned.
        std::ofstream(path) << text;
        return path;
    }
    std::filesystem::path folder_;
};

TEST_F(MountTableTest, ParsesFieldsAroundOptionalOnes) {
    // The lines carry one, three, no and no optional fields before the lone dash, so the source
    // cannot be found by a fixed column.
    auto mounts = ReadMountTable(Write(
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
        "36 22 8:17 / /media/my\\040disk rw,nosuid shared:5 master:2 propagate_from:1 - vfat /dev/sdb1 rw\n"
        "40 22 259:3 /sub/dir /mnt/bind rw - ext4 /dev/nvme0n1p3 rw\n"
        "41 22 8:33 / /mnt/back\\134slash\\011tab rw - ntfs3 /dev/disk\\040x rw\n"));
    ASSERT_EQ(mounts.size(), 4u);

    EXPECT_EQ(mounts[0].device, (DeviceNumber{8, 1}));
    EXPECT_EQ(mounts[0].root, "/");
    EXPECT_EQ(mounts[0].mountPoint, "/");
    EXPECT_EQ(mounts[0].source, "/dev/sda1");

    EXPECT_EQ(mounts[1].device, (DeviceNumber{8, 17}));
    EXPECT_EQ(mounts[1].mountPoint, "/media/my disk");
    EXPECT_EQ(mounts[1].source, "/dev/sdb1");

    EXPECT_EQ(mounts[2].device, (DeviceNumber{259, 3}));
    EXPECT_EQ(mounts[2].root, "/sub/dir");
    EXPECT_EQ(mounts[2].mountPoint, "/mnt/bind");
    EXPECT_EQ(mounts[2].source, "/dev/nvme0n1p3");

    EXPECT_EQ(mounts[3].mountPoint, "/mnt/back\\slash\ttab");
    EXPECT_EQ(mounts[3].source, "/dev/disk x");
}

TEST_F(MountTableTest, EscapesAtTheEdges) {
    // An escape is a backslash and three octal digits: \04 is too short and \089 is not octal, so
    // both stay as written, while \0400 is a space followed by 0.
    auto mounts = ReadMountTable(Write(
        "1 0 8:1 / /mnt/end\\040 rw - ext4 /dev/sda1 rw\n"
        "2 0 8:2 / /mnt/short\\04 rw - ext4 /dev/sda2 rw\n"
        "3 0 8:3 / /mnt/not\\089octal rw - ext4 /dev/sda3 rw\n"
        "4 0 8:4 / /\\0400 rw - ext4 /dev/sda4 rw\n"));
    ASSERT_EQ(mounts.size(), 4u);
    EXPECT_EQ(mounts[0].mountPoint, "/mnt/end ");
    EXPECT_EQ(mounts[1].mountPoint, "/mnt/short\\04");
    EXPECT_EQ(mounts[2].mountPoint, "/mnt/not\\089octal");
    EXPECT_EQ(mounts[3].mountPoint, "/ 0");
}

TEST_F(MountTableTest, MalformedLinesAreSkipped) {
    auto mounts = ReadMountTable(Write(
        "garbage\n"
        "\n"
        "5 1 nocolon / /x rw - tmpfs tmpfs rw\n"
        "6 1 a:b / /y rw - tmpfs tmpfs rw\n"
        "7 1 0:45 / /run rw,nosuid - tmpfs tmpfs rw\n"
        "8 1 0:46 /\n"));
    ASSERT_EQ(mounts.size(), 1u);
    EXPECT_EQ(mounts[0].device, (DeviceNumber{0, 45}));
    EXPECT_EQ(mounts[0].mountPoint, "/run");
    EXPECT_EQ(mounts[0].source, "tmpfs");
}

TEST_F(MountTableTest, MissingFileGivesNoMounts) {
    EXPECT_TRUE(ReadMountTable((folder_ / "absent").string()).empty());
}

}  // namespace
}  // namespace velmora::platform
