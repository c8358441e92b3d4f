// Imaging a source whose reads fail or stall at chosen sectors: the copy goes
// on, each unreadable sector becomes 512 spaces and is listed, and the source
// is never written; over io_uring and over worker threads.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "support/cli_runner.h"
#include "support/faulty_mount.h"
#include "support/save_test_support.h"
#include "support/timed_backend.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FaultyMount;

constexpr uint64_t kSector = 512;
constexpr uint64_t kChunkSectors = 2048;
// Three whole chunks and a remainder of three sectors.
constexpr size_t kSourceSize = 3 * (1 << 20) + 1536;

class ImagingFaultsTest : public ::testing::TestWithParam<test::TimedBackend> {
protected:
    void SetUp() override { source_ = test::WriteRandomImage(Backing(), kSourceSize, 42); }
    void TearDown() override { EXPECT_TRUE(test::ReadWholeFile(Backing()) == source_) << "the source image changed"; }
    fs::path Backing() const { return scratch_.path() / "backing.img"; }

    // Images the mount's disk.img to a file and checks the report and the
    // copy: the source everywhere except the bad sectors, which hold spaces.
    void ExpectImagedWithBadSectors(const FaultyMount& mount, const std::vector<uint64_t>& bad,
                                    uint64_t sectorBytes = kSector) {
        fs::path copyPath = scratch_.path() / "copy.img";
        // The cases of a test image into one file in turn.
        auto result = test::RunVelmoraCli({"--json", "image", "--image", mount.Image().string(), "--to-file",
                                           copyPath.string(), "--overwrite"},
                                          {.timeout = 60s});
        ASSERT_FALSE(result.timedOut) << "imaging did not end within 60 s";
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        auto report = test::ParseCliJson(result.out);
        ASSERT_TRUE(report.is_object()) << result.out;
        EXPECT_EQ(report.value("bytesCopied", uint64_t{0}), kSourceSize);
        EXPECT_EQ(report.value("badSectors", std::vector<uint64_t>{}), bad);
        EXPECT_EQ(report.value("sectorSize", uint64_t{0}), sectorBytes);

        std::vector<uint8_t> expected = source_;
        for (uint64_t sector : bad) {
            uint64_t at = sector * sectorBytes;
            std::fill_n(expected.begin() + static_cast<ptrdiff_t>(at), std::min(sectorBytes, expected.size() - at),
                        uint8_t{0x20});
        }
        std::vector<uint8_t> copy = test::ReadWholeFile(copyPath);
        ASSERT_EQ(copy.size(), expected.size());
        auto [differs, _] = std::mismatch(copy.begin(), copy.end(), expected.begin());
        EXPECT_TRUE(differs == copy.end()) << "the copy differs first in sector " << (differs - copy.begin()) / kSector;
    }

    // velmora-cli inherits it.
    test::TimedBackendScope backend_{GetParam()};
    test::ScratchFolder scratch_;
    std::vector<uint8_t> source_;
};

INSTANTIATE_TEST_SUITE_P(Backends, ImagingFaultsTest,
                         ::testing::Values(test::TimedBackend::kIoUring, test::TimedBackend::kThreads),
                         test::TimedBackendName);

TEST_P(ImagingFaultsTest, UnreadableSectorsBecomeSpacesAndAreListed) {
    const std::vector<std::vector<uint64_t>> cases = {
        {kChunkSectors + 700},                    // one inside chunk 1
        {0, 3 * kChunkSectors + 1},               // the first sector, and one in the remainder
        {2 * kChunkSectors - 1, 2 * kChunkSectors},  // neighbours across a chunk boundary
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(::testing::PrintToString(bad));
        FaultyMount mount(Backing(), bad);
        if (!mount.Available()) GTEST_SKIP() << mount.WhyUnavailable();
        ExpectImagedWithBadSectors(mount, bad);
    }
}

// A disk whose table counts in 4096-byte sectors (its MBR, GPT header and
// entries from the 4Kn fixture) is copied, retried and listed in those: one
// bad 512-byte piece costs its whole 4096-byte sector, the last one partial.
TEST_P(ImagingFaultsTest, SourcesOf4096ByteSectorsAreRetriedAndListedInThem) {
    const fs::path table = fs::path(VELMORA_FIXTURE_DIR) / "4kn" / "gpt-4k.img";
    if (!fs::exists(table)) GTEST_SKIP() << "no fixture " << table;
    std::vector<uint8_t> head = test::ReadWholeFile(table);
    head.resize(6 * 4096);
    std::copy(head.begin(), head.end(), source_.begin());
    {
        std::ofstream out(Backing(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(source_.data()), static_cast<std::streamsize>(source_.size()));
    }
    FaultyMount mount(Backing(), {kChunkSectors + 700, 3 * kChunkSectors + 1});
    if (!mount.Available()) GTEST_SKIP() << mount.WhyUnavailable();
    ExpectImagedWithBadSectors(mount, {(kChunkSectors + 700) / 8, 3 * kChunkSectors / 8}, 4096);
}

TEST_P(ImagingFaultsTest, StalledSectorPastTheWaitBoundsIsMarkedBad) {
    // Longer than both the chunk wait (2 s) and the sector wait (1 s).
    const uint64_t stalled = 2 * kChunkSectors + 5;
    FaultyMount mount(Backing(), {}, {stalled}, 4000ms);
    if (!mount.Available()) GTEST_SKIP() << mount.WhyUnavailable();
    ExpectImagedWithBadSectors(mount, {stalled});
}

}  // namespace
}  // namespace velmora
