// velmora-cli for someone who reads neither Chinese nor the source: help that
// shows an example and the defaults, tree paths without the top node, a
// partition named by its label, and notes only where they matter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>

#include "support/cli_runner.h"
#include "support/save_test_support.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

TEST(CliHelpTest, EveryHelpGivesAnExampleTheDefaultsAndItsRules) {
    struct Case {
        std::string command;            // "" for velmora-cli's own help
        std::vector<std::string> says;  // beside the example and the default disk
    };
    const std::vector<Case> cases = {
        {"", {"COMMAND --help"}},
        {"disks", {"Without --image"}},
        {"ls", {"Without --path", "Documents/a.txt stands for 根目录/Documents/a.txt", "typed root", "volume label"}},
        {"format-scan", {"volume label"}},
        {"recover",
         {"Without --item", "split at its first dot", "regardless of case", "? for exactly one",
          "a.txt is saved as a.txt0.txt", "never overwrites", "Documents/a.txt stands for"}},
        {"lost-partitions", {"+ (found by a boot sector)", "* (rebuilt from traces)", "originName", "summary line"}},
        {"deep-scan", {"Without --part", "originName", "summary line"}},
        {"image", {"Without --part", "bytes copied"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("velmora-cli " + c.command + " --help");
        std::vector<std::string> args;
        if (!c.command.empty()) args.push_back(c.command);
        args.push_back("--help");
        auto run = RunVelmoraCli(args);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.err, "");
        // One example line, a real command line of the command itself.
        const std::string example = "Example:\n  velmora-cli " + (c.command.empty() ? "" : c.command + " ");
        EXPECT_EQ(Count(run.out, example), 1u) << run.out;
        EXPECT_NE(run.out.find("the last --image named"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("dynamic-disk group"), std::string::npos) << run.out;
        for (const auto& text : c.says) EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    }
}

// A 52 MiB disk made by sfdisk, mkfs.fat and mtools: three FAT16 partitions,
// the first two labelled TWIN, the third SOLO holding Documents/A.TXT,
// Documents/Reports/Q1.TXT and the folder LOST (L1.TXT), whose entry in the
// root is wiped so that only a scan finds it, below 零散目录. A deep scan of
// the third partition is saved beside it.
class ToolDisk {
public:
    static constexpr uint64_t kStarts[] = {2048, 34816, 67584};
    static constexpr uint64_t kSectors = 32768;

    ToolDisk() {
        skip = FirstMissingProgram({"sfdisk", "mkfs.fat", "mcopy"});
        if (skip.empty()) Build();
    }
    std::string skip;
    ScratchFolder folder;
    fs::path image = folder.path() / "disk.img";
    fs::path scan = folder.path() / "disk.qmx_scn";

private:
    void Run(const std::vector<std::string>& argv, const CommandOptions& options = {}) {
        auto result = RunCommand(argv, options);
        ASSERT_EQ(result.exitStatus, 0) << argv[0] << ": " << result.err;
    }
    void Build() {
        ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
        std::ofstream(image).close();
        fs::resize_file(image, 52 << 20);
        std::ofstream table(folder.path() / "table");
        table << "label: dos\n";
        for (uint64_t start : kStarts) table << "start=" << start << ", size=" << kSectors << ", type=6\n";
        table.close();
        ASSERT_NO_FATAL_FAILURE(Run({"sfdisk", "--quiet", image.string()}, {.stdinFile = folder.path() / "table"}));
        const char* labels[] = {"TWIN", "TWIN", "SOLO"};
        for (size_t i = 0; i < 3; ++i) {
            ASSERT_NO_FATAL_FAILURE(Run({FindProgram("mkfs.fat"), "-F", "16", "-n", labels[i], "--offset",
                                         std::to_string(kStarts[i]), image.string(), std::to_string(kSectors / 2)}));
        }
        const fs::path source = folder.path() / "source";
        fs::create_directories(source / "Documents/Reports");
        fs::create_directories(source / "LOST");
        std::ofstream(source / "Documents/A.TXT") << "alpha\n";
        std::ofstream(source / "Documents/Reports/Q1.TXT") << "first quarter\n";
        std::ofstream(source / "LOST/L1.TXT") << "cut off\n";
        const std::string volume = image.string() + "@@" + std::to_string(kStarts[2] * 512);
        // LOST goes last: its wiped entry then ends the root's list without hiding another.
        for (const char* top : {"Documents", "LOST"})
            ASSERT_NO_FATAL_FAILURE(Run({"mcopy", "-s", "-i", volume, (source / top).string(), "::/"}));

        auto bytes = ReadWholeFile(image);
        const std::string lost = "LOST       \x10";
        auto at = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(kStarts[2] * 512), bytes.end(), lost.begin(),
                              lost.end());
        ASSERT_NE(at, bytes.end());
        std::fill_n(at, 32, uint8_t{0});
        std::ofstream(image, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        auto scanned = RunVelmoraCli({"--json", "deep-scan", "--image", image.string(), "--part", "Partition2",
                                      "--save-scan", scan.string()});
        ASSERT_EQ(scanned.exitStatus, 0) << scanned.err;
    }
};

class CliUsabilityTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { disk_ = std::make_unique<ToolDisk>(); }
    static void TearDownTestSuite() { disk_.reset(); }
    void SetUp() override {
        if (!disk_->skip.empty()) GTEST_SKIP() << disk_->skip << " is missing";
        ASSERT_TRUE(fs::exists(disk_->scan)) << "the tool disk was not built";
    }
    static std::vector<std::string> On(std::vector<std::string> args) {
        args.insert(args.begin() + (args.front() == "--json" ? 2 : 1), {"--image", disk_->image.string()});
        return args;
    }
    static std::unique_ptr<ToolDisk> disk_;
};
std::unique_ptr<ToolDisk> CliUsabilityTest::disk_;

TEST_F(CliUsabilityTest, LsPathsWithOrWithoutTheTopNodeNameTheSameNode) {
    struct Case {
        std::string path;
        std::string listedBelow;      // the full path every entry listed starts with; "" when nothing is
        std::set<std::string> files;  // the names of the files listed, recursively
    };
    const std::vector<Case> cases = {
        {"根目录/Documents", "根目录/Documents/", {"A.TXT", "Q1.TXT"}},
        {"Documents", "根目录/Documents/", {"A.TXT", "Q1.TXT"}},
        {"root/Documents", "根目录/Documents/", {"A.TXT", "Q1.TXT"}},
        {"Documents/Reports", "根目录/Documents/Reports/", {"Q1.TXT"}},
        {"root", "根目录/", {"A.TXT", "Q1.TXT"}},
        {"零散目录", "零散目录/", {"L1.TXT"}},
        {"Nothing", "", {}},
        {"Documents/none", "", {}},
        // A path from a top node is not looked for below the root too.
        {"零散目录/Documents", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("--path " + c.path);
        auto run = RunVelmoraCli(On({"--json", "ls", "--load-scan", disk_->scan.string(), "--part", "Partition2",
                                     "--recursive", "--path", c.path}));
        if (c.listedBelow.empty()) {
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "velmora-cli: no item " + c.path + " in partition Partition2\n");
            continue;
        }
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        auto listed = ParseCliJson(run.out);
        std::set<std::string> files;
        for (const auto& entry : listed["entries"]) {
            std::string path = entry["path"];
            EXPECT_EQ(path.rfind(c.listedBelow, 0), 0u) << path;
            if (entry["status"] == "正常文件") files.insert(entry["name"].get<std::string>());
        }
        EXPECT_EQ(files, c.files) << run.out;
    }
}

TEST_F(CliUsabilityTest, RecoverItemsWithOrWithoutTheTopNodeSaveTheSameFiles) {
    struct Case {
        std::string item;
        std::string saved;  // below the output folder; "" when the item names nothing
    };
    const std::vector<Case> cases = {
        {"根目录/Documents/A.TXT", "A.TXT"},
        {"Documents/A.TXT", "A.TXT"},
        {"root/Documents/A.TXT", "A.TXT"},
        {"Documents", "Documents/A.TXT"},
        {"Documents/none", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("--item " + c.item);
        ScratchFolder out;
        auto run = RunVelmoraCli(
            On({"recover", "--part", "Partition2", "--item", c.item, "--out", (out.path() / "saved").string()}));
        if (c.saved.empty()) {
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_EQ(run.err, "velmora-cli: no item " + c.item + " in partition Partition2\n");
            continue;
        }
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        auto bytes = ReadWholeFile(out.path() / "saved" / c.saved);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "alpha\n");
    }
}

TEST_F(CliUsabilityTest, PartIsFoundByALabelOnlyOnePartitionHas) {
    auto solo = RunVelmoraCli(On({"--json", "ls", "--part", "SOLO"}));
    ASSERT_EQ(solo.exitStatus, 0) << solo.err;
    const auto listed = ParseCliJson(solo.out);
    std::set<std::string> paths;
    for (const auto& entry : listed["entries"]) paths.insert(entry["path"].get<std::string>());
    EXPECT_TRUE(paths.count("根目录/Documents")) << solo.out;

    auto twin = RunVelmoraCli(On({"ls", "--part", "TWIN"}));
    EXPECT_EQ(twin.exitStatus, 1);
    EXPECT_EQ(twin.out, "");
    EXPECT_EQ(twin.err, "velmora-cli: the label TWIN names Partition0, Partition1 on disk.img: choose one by its name\n");
}

// The root has no date of its own: no time is shown, neither a made-up one.
TEST_F(CliUsabilityTest, RootWithoutATimeShowsNone) {
    auto json = RunVelmoraCli(On({"--json", "ls", "--part", "Partition2"}));
    ASSERT_EQ(json.exitStatus, 0) << json.err;
    const auto root = ParseCliJson(json.out)["entries"][0];
    EXPECT_EQ(root["path"], "根目录");
    for (const char* time : {"created", "modified", "accessed"}) EXPECT_EQ(root[time], "") << time;

    auto text = RunVelmoraCli(On({"ls", "--part", "Partition2"}));
    ASSERT_EQ(text.exitStatus, 0) << text.err;
    auto lines = SplitLines(text.out);
    ASSERT_GE(lines.size(), 3u) << text.out;
    EXPECT_EQ(lines[1].rfind("根目录 ", 0), 0u) << text.out;
    EXPECT_EQ(lines[1].find("1980"), std::string::npos) << text.out;
    EXPECT_NE(lines[2].find(" 20"), std::string::npos) << "a folder mtools made has its time: " << text.out;
}

// What a command did goes to standard output as it is; standard error, where
// each line is an error or a note, stays empty.
TEST_F(CliUsabilityTest, SuccessLinesGoToStandardOutput) {
    ScratchFolder out;
    const std::string copy = (out.path() / "copy.img").string(), saved = (out.path() / "saved").string();
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {On({"image", "--part", "SOLO", "--to-file", copy}),
         std::to_string(ToolDisk::kSectors * 512) + " bytes copied, 0 bad sectors\n"},
        {On({"recover", "--part", "SOLO", "--item", "Documents", "--out", saved}),
         "2 files, 20 bytes saved into " + saved + "\n"},
    };
    for (const auto& [args, said] : cases) {
        SCOPED_TRACE(args[0]);
        auto run = RunVelmoraCli(args);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.out, said);
        EXPECT_EQ(run.err, "");
    }
}

// The note that raw drives cannot be opened is for commands that reach for
// drives; one on an image never shows it.
TEST_F(CliUsabilityTest, PermissionNoteOnlyWhereDrivesAreWanted) {
    const std::string note = "no raw disk could be opened";
    for (const auto& args : {On({"disks"}), On({"ls", "--part", "Partition2"}), On({"deep-scan", "--part", "SOLO"})}) {
        SCOPED_TRACE(args[0]);
        auto run = RunVelmoraCli(args);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(Count(run.err, note), 0u) << run.err;
    }
    // Whether this machine refuses its drives is not the test's to choose:
    // at most once, then.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"disks"}, On({"disks", "--disk", "0"})}) {
        auto run = RunVelmoraCli(args);
        EXPECT_LE(Count(run.err, note), 1u) << run.err;
    }
}

}  // namespace
}  // namespace velmora::test
