// The faulty file system the imaging tests read from: its disk.img holds the
// backing bytes, fails whole requests that cover a bad sector, stalls those
// that cover a stall sector, and leaves no mount behind.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/cli_runner.h"
#include "support/faulty_mount.h"
#include "support/save_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FaultyMount;

constexpr uint64_t kSector = 512;
constexpr size_t kMiB = 1 << 20;
// The 4099 sectors span two whole 1 MiB chunks and a tail of 1536 bytes, so sector 5 lies in the
// first chunk, sector 3000 in the second, and the tail can be read as a partial chunk.
constexpr size_t kImageSize = 2 * kMiB + 3 * kSector;

struct ReadResult {
    ssize_t count = -1;
    int error = 0;
    std::vector<uint8_t> bytes;
};

// One pread of disk.img, each through its own request.
class OpenedImage {
public:
    explicit OpenedImage(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~OpenedImage() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The destructor closes the descriptor, so a copy would close it twice, perhaps after the
    // number had been given to another file.
    OpenedImage(const OpenedImage&) = delete;
    OpenedImage& operator=(const OpenedImage&) = delete;
    bool IsOpen() const { return fd_ >= 0; }

    // Makes a single pread and does not retry, so a short count reaches the test as it came. The
    // buffer is cut to that count, which makes bytes comparable with Source() and leaves it empty
    // on failure.
    ReadResult Read(uint64_t offset, size_t size) const {
        ReadResult result;
        result.bytes.resize(size);
        result.count = ::pread(fd_, result.bytes.data(), size, static_cast<off_t>(offset));
        // errno has meaning only after a failure and is taken before the resize or another call
        // can change it.
        result.error = result.count < 0 ? errno : 0;
        result.bytes.resize(result.count < 0 ? 0 : static_cast<size_t>(result.count));
        return result;
    }

private:
    int fd_;
};

class FaultyFsTest : public ::testing::Test {
protected:
    void SetUp() override { source_ = test::WriteRandomImage(Backing(), kImageSize, 7); }
    fs::path Backing() const { return scratch_.path() / "backing.img"; }
    // What a read of the image should return. The offset is clamped first so that the subtraction
    // for the size cannot wrap: 512 bytes asked 100 before the end give 100, and an offset past
    // the end gives none, as pread does at the end of a file.
    std::vector<uint8_t> Source(uint64_t offset, size_t size) const {
        offset = std::min<uint64_t>(offset, source_.size());
        size = std::min<size_t>(size, source_.size() - offset);
        return {source_.begin() + static_cast<ptrdiff_t>(offset), source_.begin() + static_cast<ptrdiff_t>(offset + size)};
    }

    test::ScratchFolder scratch_;
    std::vector<uint8_t> source_;
};

TEST_F(FaultyFsTest, ShowsOneReadOnlyFileWithTheBackingBytes) {
    FaultyMount mount(Backing(), {});
    // GTEST_SKIP returns from the test body, so a machine that cannot mount reports a skip and not
    // a failure.
    if (!mount.Available()) GTEST_SKIP() << mount.WhyUnavailable();

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(mount.MountPoint())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"disk.img"});
    struct stat st {};
    ASSERT_EQ(::stat(mount.Image().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(static_cast<size_t>(st.st_size), kImageSize);
    EXPECT_TRUE(test::ReadWholeFile(mount.Image()) == source_);

    OpenedImage image(mount.Image());
    ASSERT_TRUE(image.IsOpen());
    struct Case {
        uint64_t offset;
        size_t size;
    };
    // Unaligned pieces, and reads that reach or pass the end.
    for (Case c : {Case{1000, 3000}, Case{kImageSize - 100, 512}, Case{kImageSize, 512}, Case{kImageSize + kMiB, 1}}) {
        EXPECT_TRUE(image.Read(c.offset, c.size).bytes == Source(c.offset, c.size)) << "offset " << c.offset;
    }

    for (int flags : {O_WRONLY, O_RDWR}) {
        int fd = ::open(mount.Image().c_str(), flags);
        // Saved before close() can overwrite it. The value counts only when open() failed, which
        // the next check demands.
        int error = errno;
        if (fd >= 0) ::close(fd);
        EXPECT_LT(fd, 0) << "opened for writing with flags " << flags;
        EXPECT_TRUE(error == EROFS || error == EACCES) << std::strerror(error);
    }
}

TEST_F(FaultyFsTest, ReadCoveringBadSectorFailsWithEioWhileItsNeighboursRead) {
    FaultyMount mount(Backing(), {5, 3000});
    if (!mount.Available()) GTEST_SKIP() << mount.WhyUnavailable();
    OpenedImage image(mount.Image());
    ASSERT_TRUE(image.IsOpen());

    struct Case {
        uint64_t offset;
        size_t size;
        bool fails;
    };
    // Sector 5 covers bytes 2560 to 3071. Ten bytes at 2660 lie inside it and fail, while the
    // single bytes at 2559 and 3072 belong to sectors 4 and 6 and must be readable.
    const Case cases[] = {
        {5 * kSector, 512, true},        {4 * kSector, 512, false},       {6 * kSector, 512, false},
        {3000 * kSector, 512, true},     {2999 * kSector, 512, false},    {3001 * kSector, 512, false},
        {4 * kSector, 1024, true},       // the whole request fails, not only its bad half
        {5 * kSector + 100, 10, true},   {5 * kSector - 1, 1, false},     {6 * kSector, 1, false},
    };
    for (const Case& c : cases) {
        ReadResult read = image.Read(c.offset, c.size);
        if (c.fails) {
            EXPECT_EQ(read.count, -1) << "offset " << c.offset;
            EXPECT_EQ(read.error, EIO) << "offset " << c.offset;
        } else {
            EXPECT_TRUE(read.bytes == Source(c.offset, c.size)) << "offset " << c.offset;
        }
    }
}

TEST_F(FaultyFsTest, ChunkCoveringBadSectorFailsOrComesBackShort) {
    FaultyMount mount(Backing(), {5, 3000});
    if (!mount.Available()) GTEST_SKIP() << mount.WhyUnavailable();
    OpenedImage image(mount.Image());
    ASSERT_TRUE(image.IsOpen());

    for (uint64_t bad : {5, 3000}) {
        // Integer division rounds down to the chunk's start: sector 3000 is byte 1536000, in the
        // chunk at 1048576, so at most 487424 bytes may come back before it. For sector 5 the
        // chunk starts at 0 and the limit is 2560.
        uint64_t chunk = bad * kSector / kMiB * kMiB;
        ReadResult read = image.Read(chunk, kMiB);
        if (read.count < 0) {
            EXPECT_EQ(read.error, EIO) << "sector " << bad;
        } else {
            // The kernel may split the chunk; what came back stops before the bad sector.
            EXPECT_LE(static_cast<uint64_t>(read.count), bad * kSector - chunk) << "sector " << bad;
            EXPECT_TRUE(read.bytes == Source(chunk, read.bytes.size())) << "sector " << bad;
        }
    }
    // Asks for 1 MiB where 1536 bytes remain, so the expected result is a short read ending at the
    // end of the file.
    EXPECT_TRUE(image.Read(2 * kMiB, kMiB).bytes == Source(2 * kMiB, kMiB)) << "the remainder has no bad sector";
}

TEST_F(FaultyFsTest, ReadCoveringStallSectorWaitsThenAnswers) {
    constexpr auto kStall = 1000ms;
    FaultyMount mount(Backing(), {201}, {100, 200}, kStall);
    if (!mount.Available()) GTEST_SKIP() << mount.WhyUnavailable();
    OpenedImage image(mount.Image());
    ASSERT_TRUE(image.IsOpen());

    // Measures with the steady clock, which a change of the system time does not move. The read's
    // result is returned with the time, so a stall can be checked together with the data or error
    // that follows it.
    auto timed = [&](uint64_t sector, size_t size) {
        auto start = std::chrono::steady_clock::now();
        ReadResult read = image.Read(sector * kSector, size);
        return std::pair{read, std::chrono::steady_clock::now() - start};
    };
    auto [stalled, stalledTime] = timed(100, 512);
    // Requires 900 of the 1000 ms, which leaves room for small timer differences while still
    // telling a stall from a normal read.
    EXPECT_GE(stalledTime, kStall * 9 / 10);
    EXPECT_TRUE(stalled.bytes == Source(100 * kSector, 512));

    auto [failed, failedTime] = timed(200, 1024);  // stalls, then meets bad sector 201
    EXPECT_GE(failedTime, kStall * 9 / 10);
    EXPECT_EQ(failed.count, -1);
    EXPECT_EQ(failed.error, EIO);
}

TEST_F(FaultyFsTest, UnmountLeavesNoMountEvenWithAFileStillOpen) {
    for (bool leaveOpen : {false, true}) {
        fs::path mountPoint;
        // Declared outside the inner block so that the open file outlives the mount: the mount is
        // destroyed at the closing brace, the descriptor only at the end of the loop's turn.
        std::unique_ptr<OpenedImage> open;
        {
            FaultyMount mount(Backing(), {5});
            if (!mount.Available()) GTEST_SKIP() << mount.WhyUnavailable();
            // Copied out because the mount object is gone by the time the path is checked again.
            mountPoint = mount.MountPoint();
            ASSERT_TRUE(test::IsMountPoint(mountPoint));
            if (leaveOpen) open = std::make_unique<OpenedImage>(mount.Image());
        }
        EXPECT_FALSE(test::IsMountPoint(mountPoint)) << (leaveOpen ? "with" : "without") << " a file open";
    }
}

#ifdef VELMORA_FAULTY_FS_PATH
TEST_F(FaultyFsTest, RefusesMalformedOptions) {
    test::ScratchFolder mountPoint;
    std::string backing = Backing().string();
    const std::vector<std::vector<std::string>> usages = {
        {"--bad", "5"},
        {"--backing", backing, "--bad", "5,,6"},
        {"--backing", backing, "--bad", "5,"},
        {"--backing", backing, "--stall", "x"},
        {"--backing", backing, "--stall-ms", "-5"},
        {"--backing", backing, "--bad"},
    };
    // The mount point and -f come after the options under test. In the last usage the mount point
    // therefore stands right where the value of --bad would be, and the command must still be
    // refused.
    for (const auto& usage : usages) {
        std::vector<std::string> argv{VELMORA_FAULTY_FS_PATH};
        argv.insert(argv.end(), usage.begin(), usage.end());
        argv.insert(argv.end(), {mountPoint.path().string(), "-f"});
        auto result = test::RunCommand(argv, {.timeout = 10s});
        // Status 2 is demanded exactly, so an ordinary failure with another status does not pass
        // as a refusal.
        EXPECT_EQ(result.exitStatus, 2) << usage.back() << ": " << result.err;
        EXPECT_FALSE(test::IsMountPoint(fs::canonical(mountPoint.path())));
    }
}
#endif

}  // namespace
}  // namespace velmora
