// SIGINT sent to velmora-cli in the middle of long work: the command ends in
// order, keeps and reports what it did, and exits with 130.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>

#include "support/cli_runner.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::CommandResult;
using test::FindProgram;
using test::RunVelmoraCli;
using test::ScratchFolder;

constexpr int kStopped = 130;
// Far more than any of the commands gets through before the signal.
constexpr uint64_t kSparseBytes = 256ull << 30;

class StopSignalTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::path volume = fs::path(VELMORA_FIXTURE_DIR) / "whole-fat16.img";
        if (FindProgram("mkfs.fat").empty()) GTEST_SKIP() << "needs mkfs.fat, which is not installed";
        ASSERT_TRUE(fs::is_regular_file(volume)) << volume << " was not built; see build_tool_images";
        // A real FAT16 volume at the start of a large sparse disk image.
        fs::copy_file(volume, image);
        fs::resize_file(image, kSparseBytes);
    }

    // Runs args with SIGINT sent a moment after the start.
    CommandResult Interrupted(std::vector<std::string> args) {
        return RunVelmoraCli(args, {.timeout = std::chrono::seconds(120),
                                    .signal = SIGINT,
                                    .signalAfter = std::chrono::milliseconds(1500)});
    }

    // The sector the stop message names.
    static std::optional<uint64_t> StoppedAt(const std::string& text) {
        std::smatch match;
        if (!std::regex_search(text, match, std::regex("stopped at sector ([0-9]+)"))) return std::nullopt;
        return std::stoull(match[1]);
    }

    ScratchFolder scratch;
    fs::path image = scratch.path() / "disk.img";
    fs::path scan = scratch.path() / "scan.txt";
};

TEST_F(StopSignalTest, StoppedScansListSaveAndNameTheirSector) {
    const std::vector<std::vector<std::string>> commands = {
        {"deep-scan", "--image", image.string(), "--save-scan", scan.string()},
        {"lost-partitions", "--precise", "--image", image.string(), "--save-scan", scan.string()},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        fs::remove(scan);
        auto run = Interrupted(command);
        ASSERT_EQ(run.exitStatus, kStopped) << run.err;
        auto sector = StoppedAt(run.err);
        ASSERT_TRUE(sector) << run.err;
        EXPECT_LT(*sector, kSparseBytes / 512);
        EXPECT_NE(run.err.find("saved to " + scan.string()), std::string::npos) << run.err;
        EXPECT_NE(run.out.find("disk.img"), std::string::npos) << "the disk is listed: " << run.out;

        auto loaded = RunVelmoraCli({"disks", "--image", image.string(), "--load-scan", scan.string()});
        EXPECT_EQ(loaded.exitStatus, 0) << loaded.err;
    }
    EXPECT_EQ(fs::file_size(image), kSparseBytes);
}

TEST_F(StopSignalTest, StoppedImageSaysHowFarTheCopyGot) {
    fs::path copy = scratch.path() / "copy.img";
    auto run = Interrupted({"image", "--image", image.string(), "--to-file", copy.string()});
    ASSERT_EQ(run.exitStatus, kStopped) << run.err;
    auto sector = StoppedAt(run.out + run.err);
    ASSERT_TRUE(sector) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find("partial"), std::string::npos) << run.out << run.err;
    ASSERT_TRUE(fs::exists(copy));
    EXPECT_LT(fs::file_size(copy), kSparseBytes);
    EXPECT_EQ(fs::file_size(image), kSparseBytes);
}

}  // namespace
}  // namespace velmora
