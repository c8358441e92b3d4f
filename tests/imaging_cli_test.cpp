// velmora-cli image on images the real tools made: into files and onto loop
// devices, whole disks and partitions, and the targets it must refuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/cli_runner.h"
#include "support/loop_device.h"
#include "support/save_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Runs the image command through RunVelmoraCli and judges each run twice: by its exit status with
// its JSON or error text, and by the bytes found in the target or source afterwards. The fixture
// takes the digest of the demo disk before a test and compares it again at the end, so a run that
// altered its source fails whatever else it checked. Tests that could harm their source work on a
// scratch copy. Those that need loop devices or mounts skip where root or the tools are lacking.
const fs::path kDemo = fs::path(VELMORA_FIXTURE_DIR) / "demo-disk.img";

// sha256sum prints the 64 hex digits ahead of the file name, so cutting there lets files at
// different paths be compared by content alone.
std::string Checksum(const fs::path& file) { return test::RunCommand({"sha256sum", file.string()}).out.substr(0, 64); }

// A range that runs past the end of the file comes back shorter, cut to what was really read.
// Without that resize the tail would be zeros and could match a target that is zero there.
std::vector<uint8_t> Slice(const fs::path& file, uint64_t offset, uint64_t length) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<uint8_t> bytes(length);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

class ImagingCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves out the test body, but TearDown still runs; before_ is then empty,
        // which is how TearDown knows there is nothing to compare.
        if (!fs::exists(kDemo)) GTEST_SKIP() << "no demo disk in " << kDemo;
        before_ = Checksum(kDemo);
    }
    void TearDown() override {
        // The source is never written.
        if (!before_.empty()) {
            EXPECT_EQ(Checksum(kDemo), before_);
        }
    }
    test::ScratchFolder scratch;
    std::string before_;
};

TEST_F(ImagingCliTest, WholeDiskAndPartitionIntoFiles) {
    fs::path whole = scratch.path() / "whole.img";
    auto result = test::RunVelmoraCli({"--json", "image", "--image", kDemo.string(), "--to-file", whole.string()});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    auto json = test::ParseCliJson(result.out);
    EXPECT_EQ(json["bytesCopied"], fs::file_size(kDemo));
    EXPECT_TRUE(json["badSectors"].empty());
    EXPECT_EQ(json["status"], "done");
    // before_ doubles as the expected digest of the copy, since a whole-disk image must equal its
    // source byte for byte.
    EXPECT_EQ(Checksum(whole), before_);

    // Partition1 of the demo disk is the NTFS volume at 41 MiB, 16 MiB long;
    // from its sector 8 on.
    fs::path part = scratch.path() / "part.img";
    result = test::RunVelmoraCli({"--json", "image", "--image", kDemo.string(), "--part", "Partition1",
                                  "--source-start", "8", "--to-file", part.string()});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // The start sector counts from the partition, not the disk: 41 MiB + 4096 = 42995712. The
    // length shrinks by the same 4096 bytes, to 16773120, so the copy still ends where the
    // partition does.
    uint64_t start = (41ull << 20) + 8 * 512, length = (16ull << 20) - 8 * 512;
    EXPECT_EQ(test::ParseCliJson(result.out)["bytesCopied"], length);
    EXPECT_TRUE(test::ReadWholeFile(part) == Slice(kDemo, start, length));
}

TEST_F(ImagingCliTest, TargetsThatWouldOverwriteTheSourceAreRefused) {
    fs::path source = scratch.path() / "source.img";
    // The source must be a scratch copy: if a refusal ever failed, the run would damage this file
    // and not the shared fixture.
    fs::copy_file(kDemo, source);
    auto sum = Checksum(source);
    auto result = test::RunVelmoraCli({"image", "--image", source.string(), "--to-file", source.string()});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("would overwrite the source"), std::string::npos) << result.err;
    // The same file as a disk, at a range that meets the copied one.
    result = test::RunVelmoraCli({"image", "--image", source.string(), "--part", "Partition0", "--to-disk",
                                  "source.img", "--target-start", "4096"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("would overwrite the source"), std::string::npos) << result.err;
    // Exit status and message alone would not show that the refusal came before the first write;
    // the unchanged digest does.
    EXPECT_EQ(Checksum(source), sum);
    // No --to-file or --to-disk: a usage error.
    EXPECT_EQ(test::RunVelmoraCli({"image", "--image", source.string()}).exitStatus, 2);
}

TEST_F(ImagingCliTest, OntoALoopDeviceAtATargetStart) {
    if (geteuid() != 0 || !test::FirstMissingProgram({"losetup"}).empty()) GTEST_SKIP() << "needs root and losetup";
    fs::path backing = scratch.path() / "target.img";
    { std::ofstream(backing).close(); }
    // The extra 1 MiB is exactly the room that target start 2048 takes up (2048 * 512 = 1048576),
    // so the copy ends on the last byte of the device.
    fs::resize_file(backing, fs::file_size(kDemo) + (1 << 20));
    test::LoopDevice loop(backing);
    ASSERT_FALSE(loop.path().empty()) << "losetup failed: " << loop.error();
    // Named by its device path: other tests attach loop devices meanwhile,
    // which renumbers the drives.
    auto result = test::RunVelmoraCli({"--json", "image", "--image", kDemo.string(), "--disk", kDemo.filename().string(),
                                       "--to-disk", loop.path(), "--target-start", "2048"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(test::ParseCliJson(result.out)["bytesCopied"], fs::file_size(kDemo));
    EXPECT_TRUE(Slice(backing, 2048 * 512, fs::file_size(kDemo)) == test::ReadWholeFile(kDemo));

    // A loop device over the source itself is the source.
    fs::path source = scratch.path() / "source.img";
    fs::copy_file(kDemo, source);
    // The loop device has a path of its own, so comparing path names would not reveal that it
    // leads back to the source file.
    test::LoopDevice self(source);
    ASSERT_FALSE(self.path().empty()) << self.error();
    result = test::RunVelmoraCli({"image", "--image", source.string(), "--disk", "source.img", "--to-disk", self.path()});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("would overwrite the source"), std::string::npos) << result.err;
}

TEST_F(ImagingCliTest, AMountedTargetIsRefused) {
    if (geteuid() != 0 || !test::FirstMissingProgram({"losetup", "mkfs.ext4", "mount"}).empty())
        GTEST_SKIP() << "needs root, losetup, mkfs.ext4 and mount";
    fs::path backing = scratch.path() / "mounted.img";
    { std::ofstream(backing).close(); }
    fs::resize_file(backing, fs::file_size(kDemo) + (1 << 20));
    ASSERT_EQ(test::RunCommand({test::FindProgram("mkfs.ext4"), "-q", "-F", backing.string()}).exitStatus, 0);
    // Taken before the file is attached and mounted, so the comparison at the end covers
    // everything done to it after mkfs.
    auto sum = Checksum(backing);
    test::LoopDevice loop(backing);
    ASSERT_FALSE(loop.path().empty()) << loop.error();
    fs::create_directory(scratch.path() / "mnt");
    // Declared after loop and so destroyed before it: the mount goes away while the device under
    // it still exists.
    test::Mount mount(loop.path(), "ext4", scratch.path() / "mnt");
    if (!mount.mounted()) GTEST_SKIP() << "ext4 cannot be mounted here: " << mount.error();
    auto result = test::RunVelmoraCli(
        {"image", "--image", kDemo.string(), "--disk", kDemo.filename().string(), "--to-disk", loop.path()});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("is mounted or in use"), std::string::npos) << result.err;
    EXPECT_EQ(Checksum(backing), sum);
}

}  // namespace
}  // namespace velmora
