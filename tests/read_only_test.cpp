// Every velmora-cli command, run over images the real tools made with a
// preloaded library logging each call that could write or change a file:
// the sources stay byte for byte and time for time as they were, and every
// logged write lands inside the outputs the command was given. Writing onto
// a loop device the test attached is the one write to a device, and the
// log must show exactly it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/loop_device.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = VELMORA_FIXTURE_DIR;

// One line of the audit log, its path made absolute and canonical.
struct AuditEntry {
    std::string call;
    std::string flags;
    fs::path path;
    std::string line;
};

fs::path Canonical(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(path, error);
    return (error ? path : canonical).lexically_normal();
}

bool IsWithin(const fs::path& path, const fs::path& folder) {
    auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

// The line layout is CALL \t FLAGS \t PATH \t BASE, BASE the folder a
// relative PATH resolves against; a descriptor of a removed file reads
// "PATH (deleted)".
std::vector<AuditEntry> ReadAuditLog(const fs::path& log) {
    std::vector<AuditEntry> entries;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        // A malformed line keeps an empty path, which no output allows.
        fields.resize(4);
        std::string path = fields[2];
        const std::string deleted = " (deleted)";
        if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
        fs::path given(path);
        fs::path resolved = given.is_absolute() || given.empty() ? given : fs::path(fields[3]) / given;
        entries.push_back({fields[0], fields[1], given.empty() ? given : Canonical(resolved), line});
    }
    return entries;
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// velmora-cli with the audit library preloaded. The sanitizer runtime wants
// to come first among the libraries and is told not to insist.
std::vector<AuditEntry> RunAudited(const std::vector<std::string>& args, const fs::path& log, CommandResult* result) {
    std::string preload = VELMORA_OPEN_AUDIT_PATH, asan = "verify_asan_link_order=0";
    if (!Environment("LD_PRELOAD").empty()) preload += ":" + Environment("LD_PRELOAD");
    if (!Environment("ASAN_OPTIONS").empty()) asan = Environment("ASAN_OPTIONS") + ":" + asan;
    std::vector<std::string> argv{FindProgram("env"), "LD_PRELOAD=" + preload, "ASAN_OPTIONS=" + asan,
                                  "VELMORA_OPEN_AUDIT_LOG=" + log.string(), VELMORA_CLI_PATH, "--quiet"};
    argv.insert(argv.end(), args.begin(), args.end());
    fs::remove(log);
    *result = RunCommand(argv, {.timeout = std::chrono::minutes(4)});
    return ReadAuditLog(log);
}

// What a command must leave as it was: the contents, the modification time
// and the change time (which moves with any change, metadata included).
struct Fingerprint {
    std::string sha256;
    struct timespec modified {};
    struct timespec changed {};
};

Fingerprint TakeFingerprint(const fs::path& file) {
    Fingerprint print;
    print.sha256 = RunCommand({"sha256sum", file.string()}).out.substr(0, 64);
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) {
        print.modified = st.st_mtim;
        print.changed = st.st_ctim;
    }
    return print;
}

void ExpectUnchanged(const fs::path& file, const Fingerprint& before) {
    auto after = TakeFingerprint(file);
    EXPECT_EQ(after.sha256, before.sha256) << file << " was changed";
    EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec) << file;
    EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec) << file;
    EXPECT_EQ(after.changed.tv_sec, before.changed.tv_sec) << file;
    EXPECT_EQ(after.changed.tv_nsec, before.changed.tv_nsec) << file;
}

// An output a command was given and the paths it may write for it.
struct Output {
    enum Kind { kFolder, kFile, kScanFile } kind;
    fs::path path;  // canonical

    bool Allows(const fs::path& written) const {
        switch (kind) {
            case kFolder: return IsWithin(written, path);
            case kFile: return written == path;
            case kScanFile: {
                // Written into a fresh file beside it that is renamed over it.
                std::string name = written.filename().string();
                return written == path || (written.parent_path() == path.parent_path() && name.starts_with(".velmora-") &&
                                           name.ends_with(".tmp"));
            }
        }
        return false;
    }
};

// Placeholders in a step's arguments:
//   @img:REL  a fixture image (a source)
//   @save     the scan file, written (--save-scan)
//   @load     the same file, read (--load-scan): a source then
//   @out      the recover folder
//   @copy     the image target file
struct ReadOnlyCase {
    const char* name;
    std::vector<std::vector<std::string>> steps;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.name; }

class ReadOnlyTest : public ::testing::TestWithParam<ReadOnlyCase> {};

TEST_P(ReadOnlyTest, SourcesStayAsTheyWereAndWritesStayInTheOutputs) {
    ScratchFolder scratch;
    const fs::path scan = scratch.path() / "scan.qmx_scn", out = scratch.path() / "out", copy = scratch.path() / "copy.img";
    for (const auto& step : GetParam().steps) {
        std::vector<std::string> args;
        std::vector<fs::path> sources;
        std::vector<Output> outputs;
        for (const auto& arg : step) {
            if (arg.starts_with("@img:")) {
                fs::path image = kFixtures / arg.substr(5);
                if (!fs::exists(image)) GTEST_SKIP() << "fixture image " << image << " is missing";
                sources.push_back(image);
                args.push_back(image.string());
            } else if (arg == "@save") {
                outputs.push_back({Output::kScanFile, Canonical(scan)});
                args.push_back(scan.string());
            } else if (arg == "@load") {
                sources.push_back(scan);
                args.push_back(scan.string());
            } else if (arg == "@out") {
                outputs.push_back({Output::kFolder, Canonical(out)});
                args.push_back(out.string());
            } else if (arg == "@copy") {
                outputs.push_back({Output::kFile, Canonical(copy)});
                args.push_back(copy.string());
            } else {
                args.push_back(arg);
            }
        }
        std::vector<Fingerprint> before;
        for (const auto& source : sources) before.push_back(TakeFingerprint(source));

        CommandResult result;
        auto entries = RunAudited(args, scratch.path() / "audit.log", &result);
        std::string command = ::testing::PrintToString(step);
        for (size_t i = 0; i < sources.size(); ++i) ExpectUnchanged(sources[i], before[i]);
        for (const auto& entry : entries) {
            bool allowed = false;
            for (const auto& output : outputs) {
                // Making the parents of an output tries folders that exist.
                allowed = allowed || output.Allows(entry.path) ||
                          (entry.flags == "exists" && entry.call.starts_with("mkdir") && IsWithin(output.path, entry.path));
            }
            EXPECT_TRUE(allowed) << command << " wrote outside its outputs: " << entry.line;
        }
        // The log saw each output being written: the audit is awake.
        for (const auto& output : outputs) {
            bool seen = false;
            for (const auto& entry : entries) seen = seen || (entry.flags != "exists" && output.Allows(entry.path));
            EXPECT_TRUE(seen) << command << ": nothing logged for " << output.path;
        }
        // Later steps read what this one saved.
        ASSERT_EQ(result.exitStatus, 0) << command << ": " << result.err;
    }
}

// Partition row names as `disks` shows them for these images.
const std::string kDemo = "@img:demo-disk.img", kNtfs = "@img:ntfs/volume.img";
const std::string kDemoFat32 = "Partition0", kDemoNtfs = "Partition1", kDemoFat16 = "Partition2";

INSTANTIATE_TEST_SUITE_P(
    Commands, ReadOnlyTest,
    ::testing::Values(
        // Without --image, the raw drives of this machine are opened.
        ReadOnlyCase{"DisksOfThisMachine", {{"disks"}}},
        ReadOnlyCase{"DisksOfToolImages",
                     {{"--json", "disks", "--image", "@img:mbr-primary.img", "--image", "@img:mbr-logical.img",
                       "--image", "@img:gpt.img", "--image", "@img:whole-fat16.img", "--image",
                       "@img:whole-fat32.img", "--image", "@img:whole-ntfs.img"}}},
        ReadOnlyCase{"LsOfEachKind",
                     {{"ls", "--image", kDemo, "--part", kDemoFat16},
                      {"ls", "--image", kDemo, "--part", kDemoFat16, "--recursive"},
                      {"ls", "--image", kDemo, "--part", kDemoFat32, "--recursive"},
                      {"ls", "--image", kDemo, "--part", kDemoNtfs, "--recursive"},
                      {"--json", "ls", "--image", kNtfs, "--part", "Partition0", "--recursive"},
                      {"ls", "--image", "@img:mbr-primary.img", "--part", "Partition0", "--recursive"},
                      {"ls", "--image", "@img:gpt.img", "--part", "gptfat32(fat)0", "--recursive"},
                      {"ls", "--image", "@img:whole-ntfs.img", "--part", "Partition0", "--recursive"}}},
        ReadOnlyCase{"RecoverFat16", {{"recover", "--image", kDemo, "--part", kDemoFat16, "--out", "@out"}}},
        ReadOnlyCase{"RecoverFat32", {{"recover", "--image", kDemo, "--part", kDemoFat32, "--out", "@out"}}},
        ReadOnlyCase{"RecoverNtfs", {{"recover", "--image", kNtfs, "--part", "Partition0", "--out", "@out"}}},
        ReadOnlyCase{"RecoverAfterAFormatScan",
                     {{"recover", "--image", kDemo, "--part", kDemoFat32, "--format-scan", "--out", "@out"}}},
        ReadOnlyCase{"FormatScan",
                     {{"format-scan", "--image", kDemo, "--part", kDemoFat16},
                      {"format-scan", "--image", kDemo, "--part", kDemoFat32, "--save-scan", "@save"},
                      {"ls", "--image", kDemo, "--load-scan", "@load", "--part", kDemoFat32, "--recursive"}}},
        ReadOnlyCase{"LostPartitionsQuickThenLoaded",
                     {{"lost-partitions", "--image", "@img:lost-partitions/classic.img", "--save-scan", "@save"},
                      {"disks", "--image", "@img:lost-partitions/classic.img", "--load-scan", "@load"},
                      {"ls", "--image", "@img:lost-partitions/classic.img", "--load-scan", "@load", "--part",
                       "Partition3", "--recursive"},
                      {"recover", "--image", "@img:lost-partitions/classic.img", "--load-scan", "@load", "--part",
                       "Partition3", "--out", "@out"}}},
        ReadOnlyCase{"LostPartitionsPrecise",
                     {{"lost-partitions", "--precise", "--image", "@img:lost-partitions/modern.img", "--save-scan",
                       "@save"},
                      {"disks", "--image", "@img:lost-partitions/modern.img", "--load-scan", "@load"}}},
        ReadOnlyCase{"DeepScanThenLoaded",
                     {{"deep-scan", "--image", "@img:deep-scan/fat32-noboot.img", "--save-scan", "@save"},
                      {"disks", "--image", "@img:deep-scan/fat32-noboot.img", "--load-scan", "@load"},
                      {"ls", "--image", "@img:deep-scan/fat32-noboot.img", "--load-scan", "@load", "--part",
                       "Partition0", "--recursive"},
                      {"recover", "--image", "@img:deep-scan/fat32-noboot.img", "--load-scan", "@load", "--part",
                       "Partition0", "--out", "@out"}}},
        ReadOnlyCase{"DeepScanCarvesThenFoundFilesRecovered",
                     {{"deep-scan", "--image", "@img:carving/planted.img", "--save-scan", "@save"},
                      {"recover", "--image", "@img:carving/planted.img", "--load-scan", "@load", "--out", "@out"}}},
        ReadOnlyCase{"ImageIntoAFile",
                     {{"image", "--image", kDemo, "--to-file", "@copy"},
                      {"image", "--image", kDemo, "--part", kDemoNtfs, "--source-start", "8", "--to-file", "@copy",
                       "--overwrite"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The one command allowed to open a device for writing, onto a device this
// test attached: the log names exactly it, which also shows that the audit
// sees opens at all.
TEST(ReadOnlyDiskTargetTest, ImageOntoALoopDeviceOpensOnlyThatDeviceForWriting) {
    const fs::path source = kFixtures / "whole-fat16.img";
    if (!fs::exists(source)) GTEST_SKIP() << "fixture image " << source << " is missing";
    if (::geteuid() != 0 || !FirstMissingProgram({"losetup"}).empty()) GTEST_SKIP() << "needs root and losetup";
    ScratchFolder scratch;
    fs::path backing = scratch.path() / "target.img";
    { std::ofstream(backing).close(); }
    fs::resize_file(backing, fs::file_size(source));
    LoopDevice loop(backing);
    if (loop.path().empty()) GTEST_SKIP() << "losetup failed: " << loop.error();
    auto before = TakeFingerprint(source);

    CommandResult result;
    // Named by its device path: loop devices other tests attach renumber the
    // drives meanwhile.
    auto entries = RunAudited({"image", "--image", source.string(), "--disk", source.filename().string(), "--to-disk",
                               loop.path()},
                              scratch.path() / "audit.log", &result);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    ExpectUnchanged(source, before);
    EXPECT_EQ(TakeFingerprint(backing).sha256, before.sha256) << "the copy did not reach the device";
    ASSERT_FALSE(entries.empty()) << "the audit logged no open of " << loop.path();
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.path, Canonical(loop.path())) << entry.line;
        EXPECT_NE(entry.flags.find("O_WRONLY"), std::string::npos) << entry.line;
    }
}

}  // namespace
}  // namespace velmora::test
