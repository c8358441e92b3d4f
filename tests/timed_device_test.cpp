// Bounded-wait reads and writes on real files and on the fault-injecting file
// system, over io_uring and over worker threads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/timed_backends.h"
#include "platform/timed_device.h"
#include "support/cli_runner.h"
#include "support/faulty_mount.h"
#include "support/loop_device.h"
#include "support/save_test_support.h"
#include "support/timed_backend.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TimedBackend;
// Generous for requests expected to succeed; tests that provoke a stall pass a much shorter bound.
constexpr auto kBound = std::chrono::milliseconds(1000);
constexpr size_t kSector = 512;

// Buffers are shared pointers because a request that timed out may still hold one after the caller
// has gone on.
IoBuffer Buffer(size_t size, uint8_t fill = 0) { return std::make_shared<std::vector<uint8_t>>(size, fill); }

// Runs each test once per backend. Tests compare UsesIoUring with WantsIoUring, so a silent fall
// back to threads cannot pass as an io_uring run.
class TimedDeviceTest : public ::testing::TestWithParam<TimedBackend> {
protected:
    void SetUp() override {
        // Any open file shows which way devices run here.
        auto probe = AdoptTimedDevice(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC), false);
        ASSERT_TRUE(probe);
        // Skipping in SetUp keeps the test body from running. The threads case is never skipped
        // here; the tests' own checks cover it.
        if (WantsIoUring() && !UsesIoUring(*probe)) GTEST_SKIP() << "io_uring cannot be set up here";
    }
    bool WantsIoUring() const { return GetParam() == TimedBackend::kIoUring; }

    // Built with the fixture, before SetUp opens its probe, and destroyed after the test body, so
    // every device of the test is made under the chosen backend.
    test::TimedBackendScope backend_{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Backends, TimedDeviceTest, ::testing::Values(TimedBackend::kIoUring, TimedBackend::kThreads),
                         test::TimedBackendName);

// Follows one file through its life: created and written, opened again as a source, adopted from a
// descriptor, then refused and finally replaced.
TEST_P(TimedDeviceTest, ReadsWritesAndSizes) {
    test::ScratchFolder scratch;
    fs::path file = scratch.path() / "target.img";
    OpenError error;
    auto target = CreateTimedFile(file.string(), false, &error);
    ASSERT_TRUE(target) << error.message;
    EXPECT_EQ(UsesIoUring(*target), WantsIoUring());
    auto data = Buffer(4096, 0xAB);
    // Writing at 1 MiB into a new file leaves a hole before the data, so the size becomes 1048576
    // + 4096 = 1052672 bytes.
    EXPECT_EQ(target->WriteAt(1 << 20, data, 4096, kBound).bytes, 4096u);
    // Write-out requests are not waited for, yet do not pile up: more of them
    // than a device gives up on before it stops trying leave it answering.
    for (size_t i = 0; i <= kMaxAbandoned; ++i) {
        target->StartWriteBack(1 << 20, 4096, kBound);
        ASSERT_EQ(target->WriteAt(1 << 20, data, 4096, kBound).bytes, 4096u) << "after " << i << " write-outs";
    }
    EXPECT_TRUE(target->Flush());
    EXPECT_EQ(target->Size(), (1u << 20) + 4096);
    target.reset();

    auto source = OpenTimedSource(file.string(), &error);
    ASSERT_TRUE(source) << error.message;
    auto in = Buffer(8192);
    // Starts 1024 bytes into the 4096 written, so 3072 remain of the 8192 asked for. A short read
    // is a success, with error 0.
    TimedIo read = source->ReadAt((1 << 20) + 1024, in, 8192, kBound);
    EXPECT_EQ(read.error, 0);
    EXPECT_EQ(read.bytes, 3072u);  // short at the end
    EXPECT_EQ((*in)[0], 0xAB);
    // Wholly past the end: no bytes.
    EXPECT_EQ(source->ReadAt(10 << 20, in, 512, kBound).bytes, 0u);
    // Read-only: a write fails instead of changing the source.
    EXPECT_NE(source->WriteAt(0, data, 512, kBound).error, 0);
    EXPECT_EQ(fs::file_size(file), (1u << 20) + 4096);

    // An fd opened elsewhere, non-blocking as the engines open theirs.
    auto adopted = AdoptTimedDevice(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK), false);
    ASSERT_TRUE(adopted);
    EXPECT_EQ(UsesIoUring(*adopted), WantsIoUring());
    EXPECT_EQ(adopted->Size(), (1u << 20) + 4096);
    read = adopted->ReadAt(1 << 20, in, 4096, kBound);
    EXPECT_EQ(read.error, 0);
    EXPECT_EQ(read.bytes, 4096u);
    // The earlier read filled only the first 3072 bytes of this buffer, so byte 4095 shows that
    // the adopted device delivered its own data.
    EXPECT_EQ((*in)[4095], 0xAB);

    // A file made again fails while it is there, and is emptied only when it is to be replaced.
    EXPECT_FALSE(CreateTimedFile(file.string(), false, &error));
    EXPECT_EQ(error.code, EEXIST);
    EXPECT_EQ(fs::file_size(file), (1u << 20) + 4096);
    ASSERT_TRUE(CreateTimedFile(file.string(), true, &error)) << error.message;
    EXPECT_EQ(fs::file_size(file), 0u);
}

TEST_P(TimedDeviceTest, AStallEndsAtItsBoundAndABadSectorFails) {
    test::ScratchFolder scratch;
    fs::path backing = scratch.path() / "backing.img";
    std::vector<uint8_t> bytes = test::WriteRandomImage(backing, 64 * kSector, 5);
    // Sector 3 fails and sector 10 stalls for 20 s, far longer than any bound used below.
    test::FaultyMount mount(backing, {3}, {10}, 20s);
    if (!mount.Available()) GTEST_SKIP() << mount.WhyUnavailable();
    OpenError error;
    auto source = OpenTimedSource(mount.Image().string(), &error);
    ASSERT_TRUE(source) << error.message;
    EXPECT_EQ(UsesIoUring(*source), WantsIoUring());

    auto buffer = Buffer(8 * kSector);
    // Sectors 0 to 7 include the bad one, and the whole request reports EIO.
    EXPECT_EQ(source->ReadAt(0, buffer, 8 * kSector, kBound).error, EIO);

    auto stalled = Buffer(kSector);
    auto start = std::chrono::steady_clock::now();
    // A buffer of its own, since a worker left behind may keep it; the shared one must be free
    // again for the use count checked at the end.
    EXPECT_EQ(source->ReadAt(10 * kSector, stalled, kSector, 200ms).error, ETIMEDOUT);
    // The limit lies well above the 200 ms bound to allow for a slow machine, yet well below the
    // 20 s stall.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "the read waited for the stall";
    // A worker left behind keeps the buffer it may yet read into; io_uring
    // cancels the request instead.
    if (!WantsIoUring()) {
        EXPECT_GT(stalled.use_count(), 1);
    }

    // The device answers on, and an answered request lets go of its buffer.
    TimedIo read = source->ReadAt(4 * kSector, buffer, 4 * kSector, kBound);
    EXPECT_EQ(read.error, 0);
    ASSERT_EQ(read.bytes, 4 * kSector);
    EXPECT_TRUE(std::equal(buffer->begin(), buffer->begin() + 4 * kSector, bytes.begin() + 4 * kSector));
    EXPECT_EQ(buffer.use_count(), 1);
}

// Each timed-out read leaves a worker stuck in the stall. Once kMaxAbandoned of them are stuck,
// the device answers ETIMEDOUT even for sectors that work.
TEST(TimedThreadsTest, PastTheBoundOfWorkersLeftBehindNothingIsTried) {
    test::TimedBackendScope threads(TimedBackend::kThreads);
    test::ScratchFolder scratch;
    fs::path backing = scratch.path() / "backing.img";
    test::WriteRandomImage(backing, 8 * kSector, 6);
    // Sector 0 stalls for 60 s so that no stuck worker comes back and lowers the count while the
    // test runs.
    test::FaultyMount mount(backing, {}, {0}, 60s);
    if (!mount.Available()) GTEST_SKIP() << mount.WhyUnavailable();
    OpenError error;
    auto source = OpenTimedSource(mount.Image().string(), &error);
    ASSERT_TRUE(source) << error.message;

    // Runs kMaxAbandoned - 1 times, stopping one short of the bound.
    for (size_t i = 0; i + 1 < kMaxAbandoned; ++i)
        ASSERT_EQ(source->ReadAt(0, Buffer(kSector), kSector, 1ms).error, ETIMEDOUT) << "request " << i;
    auto healthy = Buffer(kSector);
    EXPECT_EQ(source->ReadAt(kSector, healthy, kSector, kBound).bytes, kSector) << "one below the bound";
    // The last one needed. The successful read in between has not reset the count.
    ASSERT_EQ(source->ReadAt(0, Buffer(kSector), kSector, 1ms).error, ETIMEDOUT);
    // The same read that succeeded just before, so only the count of stuck workers can have
    // changed its result.
    EXPECT_EQ(source->ReadAt(kSector, healthy, kSector, kBound).error, ETIMEDOUT);
    EXPECT_FALSE(source->Flush());
}

TEST(TimedDeviceOpenTest, RefusesWhatIsNoFileOrDisk) {
    test::ScratchFolder scratch;
    fs::path fifo = scratch.path() / "fifo";
    // Nobody opens the other end, so a plain blocking open of this FIFO for reading would wait
    // forever.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    OpenError error;
    EXPECT_FALSE(OpenTimedSource(fifo.string(), &error));  // and does not hang
    EXPECT_FALSE(OpenTimedTarget(fifo.string(), &error));
    EXPECT_FALSE(OpenTimedSource((scratch.path() / "missing").string(), &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_FALSE(OpenTimedSource(scratch.path().string(), &error));
}

TEST(TimedDeviceOpenTest, ADiskIsNeverWrittenAsAFile) {
    if (geteuid() != 0 || test::FindProgram("losetup").empty()) GTEST_SKIP() << "needs root and losetup";
    test::ScratchFolder scratch;
    fs::path backing = scratch.path() / "disk.img";
    // The temporary stream closes at the end of this statement, so the full 1 MiB is in the file
    // before the loop device is attached to it.
    std::ofstream(backing) << std::string(1 << 20, 'd');
    test::LoopDevice loop(backing);
    ASSERT_FALSE(loop.path().empty()) << loop.error();
    OpenError error;
    EXPECT_FALSE(CreateTimedFile(loop.path(), false, &error));
    EXPECT_EQ(error.code, EEXIST);
    // Permission to replace covers regular files only. Without it the existing path alone is the
    // reason to refuse; with it the device type is.
    EXPECT_FALSE(CreateTimedFile(loop.path(), true, &error));
    EXPECT_NE(error.message.find("not a regular file"), std::string::npos) << error.message;
    // The backing file keeps its size, so neither attempt emptied it.
    EXPECT_EQ(fs::file_size(backing), 1u << 20);
}

}  // namespace
}  // namespace velmora::platform
