// Bounded-wait reads and writes on real files; stalls and read errors are
// tested through the fault-injecting file system (imaging_faults_test).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/timed_device.h"
#include "support/cli_runner.h"
#include "support/loop_device.h"
#include "support/save_test_support.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
constexpr auto kBound = std::chrono::milliseconds(1000);

IoBuffer Buffer(size_t size, uint8_t fill = 0) { return std::make_shared<std::vector<uint8_t>>(size, fill); }

TEST(TimedDeviceTest, ReadsWritesAndSizes) {
    test::ScratchFolder scratch;
    fs::path file = scratch.path() / "target.img";
    OpenError error;
    auto target = CreateTimedFile(file.string(), &error);
    ASSERT_TRUE(target) << error.message;
    auto data = Buffer(4096, 0xAB);
    EXPECT_EQ(target->WriteAt(1 << 20, data, 4096, kBound).bytes, 4096u);
    EXPECT_TRUE(target->Flush());
    EXPECT_EQ(target->Size(), (1u << 20) + 4096);
    target.reset();

    auto source = OpenTimedSource(file.string(), &error);
    ASSERT_TRUE(source) << error.message;
    auto in = Buffer(8192);
    TimedIo read = source->ReadAt((1 << 20) + 1024, in, 8192, kBound);
    EXPECT_EQ(read.error, 0);
    EXPECT_EQ(read.bytes, 3072u);  // short at the end
    EXPECT_EQ((*in)[0], 0xAB);
    EXPECT_EQ(source->ReadAt(10 << 20, in, 512, kBound).bytes, 0u);
    // Read-only: a write fails instead of changing the source.
    EXPECT_NE(source->WriteAt(0, data, 512, kBound).error, 0);
    EXPECT_EQ(fs::file_size(file), (1u << 20) + 4096);

    // A file made again is emptied.
    ASSERT_TRUE(CreateTimedFile(file.string(), &error));
    EXPECT_EQ(fs::file_size(file), 0u);
}

TEST(TimedDeviceTest, RefusesWhatIsNoFileOrDisk) {
    test::ScratchFolder scratch;
    fs::path fifo = scratch.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    OpenError error;
    EXPECT_FALSE(OpenTimedSource(fifo.string(), &error));  // and does not hang
    EXPECT_FALSE(OpenTimedTarget(fifo.string(), &error));
    EXPECT_FALSE(OpenTimedSource((scratch.path() / "missing").string(), &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_FALSE(OpenTimedSource(scratch.path().string(), &error));
}

TEST(TimedDeviceTest, ADiskIsNeverWrittenAsAFile) {
    if (geteuid() != 0 || test::FindProgram("losetup").empty()) GTEST_SKIP() << "needs root and losetup";
    test::ScratchFolder scratch;
    fs::path backing = scratch.path() / "disk.img";
    std::ofstream(backing) << std::string(1 << 20, 'd');
    test::LoopDevice loop(backing);
    ASSERT_FALSE(loop.path().empty()) << loop.error();
    OpenError error;
    EXPECT_FALSE(CreateTimedFile(loop.path(), &error));
    EXPECT_NE(error.message.find("is a disk"), std::string::npos) << error.message;
    EXPECT_EQ(fs::file_size(backing), 1u << 20);
}

}  // namespace
}  // namespace velmora::platform
