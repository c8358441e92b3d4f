// velmora-cli's contract for `disks`: exit statuses, one-line errors, the
// table and the image entries in JSON.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "support/cli_runner.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The file is created empty and then grown to the asked size. The grown part reads as zeros, so an
// image made this way holds no partition table or file system.
void WriteZeroFile(const fs::path& path, uintmax_t bytes) {
    // resize_file throws when the path doesn't exist, so the file is created first; an older file
    // of that name is emptied.
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, bytes);
}

// The error names the image and is the last line; any line before it is a
// notice of the drive scan (raw drives refused to a user without rights).
void ExpectOneLineErrorNaming(const CommandResult& run, const std::string& path) {
    // A failed ASSERT here leaves this helper only, and the calling test goes on. The check for no
    // lines comes first because lines.back() and run.err.back() below need something to look at.
    auto lines = SplitLines(run.err);
    ASSERT_FALSE(lines.empty());
    int naming = 0;
    for (const auto& line : lines) {
        // rfind with position 0 can match at the start only, so a result of 0 means the line
        // begins with the prefix.
        EXPECT_EQ(line.rfind("velmora-cli: ", 0), 0u) << line;
        if (line.find(path) != std::string::npos) ++naming;
    }
    // Lines are counted, not occurrences: a path printed twice in one line still gives 1. With the
    // next check this makes the last line the single one that names the image.
    EXPECT_EQ(naming, 1) << run.err;
    EXPECT_NE(lines.back().find(path), std::string::npos) << run.err;
    EXPECT_EQ(run.err.back(), '\n');
}

enum class BadImage { kFolder, kFifo, kMissing };

struct BadImageCase {
    const char* title;
    BadImage what;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadImageCase. Failures then show the title instead of raw bytes.
void PrintTo(const BadImageCase& c, std::ostream* os) { *os << c.title; }

class CliBadImageTest : public ::testing::TestWithParam<BadImageCase> {};

TEST_P(CliBadImageTest, FailsWithOneLineAndStatus1) {
    ScratchFolder scratch;
    fs::path path = scratch.path() / "image";
    // The path is the same in each case and only what stands there differs; kMissing leaves it
    // uncreated.
    switch (GetParam().what) {
        case BadImage::kFolder: fs::create_directory(path); break;
        case BadImage::kFifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
        case BadImage::kMissing: break;
    }
    // A FIFO without a writer blocks a plain open for ever.
    auto run = RunVelmoraCli({"disks", "--image", path.string()}, {.workingDir = {}, .timeout = 20s});
    // A hang ends the test here, since the status and output of a run that was cut short would
    // only add misleading failures.
    ASSERT_FALSE(run.timedOut) << "velmora-cli hung on " << GetParam().title;
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "");
    ExpectOneLineErrorNaming(run, path.string());
}

// The titles become the last part of the test names, as in
// Paths/CliBadImageTest.FailsWithOneLineAndStatus1/fifo. They must therefore be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Paths, CliBadImageTest,
                         ::testing::Values(BadImageCase{"folder", BadImage::kFolder},
                                           BadImageCase{"fifo", BadImage::kFifo},
                                           BadImageCase{"missing", BadImage::kMissing}),
                         [](const auto& info) { return std::string(info.param.title); });

TEST(CliTest, UnreadableImageFailsWithOneLineAndStatus1) {
    ScratchFolder scratch;
    fs::path path = scratch.path() / "locked.img";
    WriteZeroFile(path, 1 << 20);
    // With no permission bits left even the owner is refused, which is what the branch for
    // ordinary users relies on.
    fs::permissions(path, fs::perms::none);
    // Root reads files whatever their mode, so as root the command runs as nobody.
    CommandResult run;
    if (::geteuid() == 0) {
        std::string setpriv = FindProgram("setpriv");
        if (setpriv.empty()) GTEST_SKIP() << "setpriv is missing: cannot drop root to test an unreadable file";
        // Mode 0711 lets the other user pass through the folder to the file. Without search
        // permission the failure would come from the folder and not from the image's own mode.
        fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        // setpriv wants to be told what happens to the supplementary groups when the group
        // changes; clearing them also drops any access root's groups would give.
        run = RunCommand({setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", VELMORA_CLI_PATH, "disks",
                          "--image", path.string()});
    } else {
        run = RunVelmoraCli({"disks", "--image", path.string()});
    }
    EXPECT_EQ(run.exitStatus, 1);
    ExpectOneLineErrorNaming(run, path.string());
}

TEST(CliTest, UsageErrorsExitWith2) {
    // Each entry is one argument list. The global options stand before the command, so --bogus is
    // tried on both sides of disks.
    const std::vector<std::vector<std::string>> cases = {
        {},                                  // no command
        {"frobnicate"},                      // unknown command
        {"--bogus", "disks"},                // unknown global option
        {"disks", "--bogus"},                // unknown option of the command
        {"disks", "--image"},                // option without its value
        {"--json", "disks", "extra-word"},   // stray argument
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        SCOPED_TRACE("velmora-cli " + shown);
        auto run = RunVelmoraCli(args);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        auto lines = SplitLines(run.err);
        // Exactly one line is allowed, so unlike in ExpectOneLineErrorNaming a drive notice would
        // fail here. The ASSERT also protects lines[0], and on failure the remaining cases are not
        // run.
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_EQ(lines[0].rfind("velmora-cli: ", 0), 0u) << run.err;
    }
}

// Terminal cells up to byte offset `bytes` of a line: CJK characters take two.
size_t CellsBefore(const std::string& line, size_t bytes) {
    // The walk stops at the offset or at the end of the line, so an offset of npos gives the width
    // of the whole line.
    size_t cells = 0;
    for (size_t i = 0; i < bytes && i < line.size();) {
        // Plain char may be signed, and the lead bytes of UTF-8 would then be negative and fail
        // every comparison below.
        auto c = static_cast<unsigned char>(line[i]);
        // The lead byte tells the length of a UTF-8 sequence. For 磁盘 that is two steps of 3 bytes
        // and 2 cells each: 6 bytes, 4 cells.
        size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        cells += length == 3 ? 2 : 1;
        i += length;
    }
    return cells;
}

TEST(CliTest, TableShowsHeaderImageRowAndAlignedColumns) {
    fs::path image = fs::path(VELMORA_FIXTURE_DIR) / "whole-fat16.img";
    // A missing tool skips the test, but once mkfs.fat is there a missing image counts as a
    // failure.
    if (FindProgram("mkfs.fat").empty()) GTEST_SKIP() << "needs mkfs.fat, which is not installed";
    ASSERT_TRUE(fs::is_regular_file(image)) << image << " was not built; see build_tool_images";
    auto run = RunVelmoraCli({"disks", "--image", image.string()});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    auto lines = SplitLines(run.out);
    ASSERT_GE(lines.size(), 3u) << run.out;

    const std::string& header = lines[0];
    std::vector<std::string> words;
    // Splits at spaces. A run of padding gives empty pieces, which end > i drops.
    for (size_t i = 0; i < header.size();) {
        size_t end = header.find(' ', i);
        if (end == std::string::npos) end = header.size();
        if (end > i) words.push_back(header.substr(i, end - i));
        i = end + 1;
    }
    EXPECT_EQ(words, (std::vector<std::string>{"磁盘", "标签", "文件类型", "起始地址", "大小"}));

    // The image comes after the drives, its partition right below it.
    const std::string& diskRow = lines[lines.size() - 2];
    const std::string& partRow = lines.back();
    // The space after the name makes sure that the name ends there; the partition's two leading
    // spaces are its indent below the disk.
    EXPECT_EQ(diskRow.rfind("whole-fat16.img ", 0), 0u) << run.out;
    EXPECT_TRUE(diskRow.ends_with("16.0 MB")) << diskRow;
    EXPECT_EQ(partRow.rfind("  Partition0 ", 0), 0u) << run.out;
    EXPECT_TRUE(partRow.ends_with("16.0 MB")) << partRow;

    // Every column starts where its heading does, counted in terminal cells.
    auto column = [&](const std::string& heading) { return CellsBefore(header, header.find(heading)); };
    // A text that isn't in the line gives npos, which equals no real column, so the comparison
    // fails instead of passing by chance.
    auto cellOf = [](const std::string& line, const std::string& text) {
        size_t at = line.find(text);
        return at == std::string::npos ? std::string::npos : CellsBefore(line, at);
    };
    EXPECT_EQ(cellOf(partRow, "WHOLE16"), column("标签")) << run.out;
    EXPECT_EQ(cellOf(partRow, "FAT16"), column("文件类型")) << run.out;
    EXPECT_EQ(cellOf(partRow, "0.0 KB"), column("起始地址")) << run.out;
    EXPECT_EQ(cellOf(partRow, "16.0 MB"), column("大小")) << run.out;
    // The spaces around 0 keep the search from matching a digit inside a longer number. The match
    // begins at the leading space, hence the + 1 to reach the digit.
    EXPECT_EQ(cellOf(diskRow, " 0 ") + 1, column("起始地址")) << run.out;
    EXPECT_EQ(cellOf(diskRow, "16.0 MB"), column("大小")) << run.out;
}

TEST(CliTest, BytesShowsExactSizesAndStartsInTheTable) {
    fs::path image = fs::path(VELMORA_FIXTURE_DIR) / "mbr-primary.img";
    if (!fs::is_regular_file(image)) GTEST_SKIP() << image << " was not built; see build_tool_images";
    auto run = RunVelmoraCli({"--bytes", "disks", "--image", image.string()});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    auto lines = SplitLines(run.out);
    ASSERT_GE(lines.size(), 5u) << run.out;
    // Start and size are the last two words, so taking them from the end works whatever the label
    // and type columns hold. The min keeps a line of fewer than two words from stepping before the
    // beginning.
    auto lastTwo = [](const std::string& line) {
        std::istringstream words(line);
        std::vector<std::string> all{std::istream_iterator<std::string>(words), {}};
        return std::vector<std::string>(all.end() - std::min<size_t>(2, all.size()), all.end());
    };
    // The disk, then its second partition: 36 MiB from sector 34816 on.
    EXPECT_EQ(lastTwo(lines[lines.size() - 5]), (std::vector<std::string>{"0", std::to_string(70 << 20)}));
    // The expected start is 34816 * 512 = 17825792 bytes, and the size 36 << 20 = 37748736.
    EXPECT_EQ(lastTwo(lines[lines.size() - 3]),
              (std::vector<std::string>{std::to_string(34816 * 512), std::to_string(36 << 20)}));
}

TEST(CliTest, ImagePathIsAbsoluteAndKeyIsTheFileName) {
    ScratchFolder scratch;
    // The folder must exist for the system to resolve sub/.. in the path given below.
    fs::create_directory(scratch.path() / "sub");
    WriteZeroFile(scratch.path() / "plain.img", 3 << 20);
    auto run = RunVelmoraCli({"--json", "disks", "--image", "sub/../plain.img"}, {.workingDir = scratch.path()});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    auto document = ParseCliJson(run.out);
    ASSERT_FALSE(document.is_discarded()) << run.out;
    // back() on an empty array is undefined, so an empty list must end the test first.
    ASSERT_FALSE(document["disks"].empty());
    const auto& disk = document["disks"].back();
    EXPECT_EQ(disk["path"], (scratch.path() / "plain.img").string());
    EXPECT_EQ(disk["key"], "plain.img");
    EXPECT_EQ(disk["sizeBytes"], 3u << 20);
    // Nothing recognisable in it: listed all the same, without partitions.
    EXPECT_TRUE(disk["partitions"].empty());
}

TEST(CliTest, SameImageTwiceGivesTwoDisksWithTheSameKey) {
    ScratchFolder scratch;
    fs::path image = scratch.path() / "twice.img";
    WriteZeroFile(image, 1 << 20);
    auto run = RunVelmoraCli({"--json", "disks", "--image", image.string(), "--image", image.string()});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    auto document = ParseCliJson(run.out);
    ASSERT_FALSE(document.is_discarded()) << run.out;
    // Picking by path leaves out the machine's own drives, whose number varies.
    auto disks = DisksWithPath(document, image.string());
    ASSERT_EQ(disks.size(), 2u) << run.out;
    EXPECT_EQ(disks[0]["key"], "twice.img");
    EXPECT_EQ(disks[1]["key"], "twice.img");
    // Images follow the drives, in the order they were named.
    const auto& all = document["disks"];
    EXPECT_EQ(all[all.size() - 1]["path"], image.string());
    EXPECT_EQ(all[all.size() - 2]["path"], image.string());
}

}  // namespace
}  // namespace velmora::test
