// The scanner commands of velmora-cli on images made by the real tools: a
// scan, its result saved, then loaded to list and recover what it found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/save_test_support.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// The fixture folder is set by the build. A test that needs one of its images skips itself when
// the image is not there.
const fs::path kDeepScan = fs::path(VELMORA_FIXTURE_DIR) / "deep-scan";
const fs::path kCarving = fs::path(VELMORA_FIXTURE_DIR) / "carving";

// sha256sum prints the digest as 64 hex digits and then the file name, which is cut off here.
std::string Checksum(const fs::path& file) { return RunCommand({"sha256sum", file.string()}).out.substr(0, 64); }

// Runs velmora-cli and expects it to succeed; its JSON output.
nlohmann::json Cli(const std::vector<std::string>& args) {
    auto result = RunVelmoraCli(args);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns one. After a failure the output is still parsed, and the caller goes on with
    // whatever that gives.
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return ParseCliJson(result.out);
}

// Checks after each test that the source image is unchanged.
class ScanCliTest : public ::testing::Test {
protected:
    // Call this once the image is complete and before the first command runs on it. What is
    // recorded here is what TearDown compares with, so a later change by the test itself would
    // count as damage.
    void Use(const fs::path& image) {
        image_ = image;
        before_ = Checksum(image);
        modified_ = fs::last_write_time(image);
    }
    void TearDown() override {
        // A test that skipped itself before Use has no image to compare.
        if (image_.empty()) return;
        EXPECT_EQ(Checksum(image_), before_) << image_;
        // The time is checked beside the digest because writing the same bytes back would leave
        // the digest unchanged.
        EXPECT_EQ(fs::last_write_time(image_), modified_) << image_;
    }
    fs::path image_;
    std::string before_;
    fs::file_time_type modified_;
    ScratchFolder scratch_;
};

TEST_F(ScanCliTest, RebuiltFat32VolumeIsListedAndRecoveredFromASavedDeepScan) {
    if (!fs::exists(kDeepScan / "fat32-noboot.img")) GTEST_SKIP() << "no deep-scan fixture in " << kDeepScan;
    Use(kDeepScan / "fat32-noboot.img");
    const std::string image = image_.string(), scan = (scratch_.path() / "noboot.qmx_scn").string();
    auto scanned = Cli({"--json", "deep-scan", "--image", image, "--save-scan", scan});
    ASSERT_EQ(scanned["disks"].size(), 1u);
    auto partitions = scanned["disks"][0]["partitions"];
    ASSERT_FALSE(partitions.empty());
    EXPECT_EQ(partitions[0]["origin"], 1) << "rebuilt";
    EXPECT_EQ(partitions[0]["fileType"], "FAT32");
    EXPECT_GT(scanned["disks"][0]["foundDirectorySectors"].get<int>(), 0);

    // Loaded again, the same partitions and collections, without a new scan.
    auto loaded = Cli({"--json", "disks", "--image", image, "--load-scan", scan});
    auto& disk = loaded["disks"].back();
    // The partitions are compared as whole JSON values, so a field lost or altered in the scan
    // result file fails here even if this test never names it.
    EXPECT_EQ(disk["partitions"], partitions);
    EXPECT_EQ(disk["foundDirectorySectors"], scanned["disks"][0]["foundDirectorySectors"]);

    auto listed = Cli({"--json", "ls", "--image", image, "--load-scan", scan, "--part", "Partition0", "--recursive"});
    std::set<std::string> names;
    for (const auto& entry : listed["entries"]) names.insert(entry["name"].get<std::string>());
    // The short name may be listed in either case, so both spellings are accepted, here and for
    // big.bin below.
    EXPECT_TRUE(names.count("HELLO.TXT") || names.count("hello.txt")) << listed.dump();

    fs::path out = scratch_.path() / "out";
    Cli({"--json", "recover", "--image", image, "--load-scan", scan, "--part", "Partition0", "--out", out.string()});
    std::map<std::string, std::vector<uint8_t>> saved;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        // Keyed by the bare file name, so the check does not depend on which folder the rebuilt
        // volume puts a file in. Of two files with the same name, the one visited last is kept.
        if (entry.is_regular_file()) saved[entry.path().filename().string()] = ReadWholeFile(entry.path());
    }
    // If neither spelling was saved, operator[] gives an empty vector, and the comparison below
    // fails instead of the lookup.
    auto big = saved.count("BIG.BIN") ? saved["BIG.BIN"] : saved["big.bin"];
    EXPECT_EQ(big, ReadWholeFile(kDeepScan / "files/pics/big.bin"));
}

// A scan ends with one line of what it added and how long it took: after the
// table, or on standard error beside JSON, which stays one object. The rows
// it added carry their origin without colour too.
TEST_F(ScanCliTest, ScanSaysWhatItAddedAndMarksTheRowsItAdded) {
    if (!fs::exists(kDeepScan / "fat32-backup.img")) GTEST_SKIP() << "no deep-scan fixture in " << kDeepScan;
    Use(kDeepScan / "fat32-backup.img");
    // Run directly and not through Cli, because the summary on standard error is needed as well as
    // the JSON.
    auto json = RunVelmoraCli({"--json", "deep-scan", "--image", image_.string()});
    ASSERT_EQ(json.exitStatus, 0) << json.err;
    auto document = ParseCliJson(json.out);
    ASSERT_FALSE(document.is_discarded()) << json.out;
    // Origin number, its name in JSON, and the two characters that start its row in the text
    // table.
    const std::map<int, std::pair<std::string, std::string>> origins = {
        {0, {"table", "  "}}, {1, {"rebuilt", "* "}}, {2, {"bootSector", "+ "}}};
    std::map<int, int> added;
    std::vector<std::string> markers;
    for (const auto& partition : document["disks"][0]["partitions"]) {
        int origin = partition["origin"];
        ASSERT_TRUE(origins.count(origin)) << partition.dump();
        EXPECT_EQ(partition["originName"], origins.at(origin).first);
        ++added[origin];
        // Kept in the order of the JSON partitions, which is the order the rows of the table are
        // checked in further down.
        markers.push_back(origins.at(origin).second);
    }
    ASSERT_GT(added[1], 0) << "the fixture has volumes only traces show";
    ASSERT_GT(added[2], 0) << "and one its backup boot sector shows";
    // The expected wording is built from the origins counted in the JSON, so the summary has to
    // agree with the rows. Origin 2 gives the first number, with "volume" in the singular for
    // exactly one, and origin 1 the second.
    const std::string counts = std::to_string(added[2]) + " volume" + (added[2] == 1 ? "" : "s") +
                               " found by boot sector, " + std::to_string(added[1]) +
                               " rebuilt from traces, 0 files recognised by content";
    const std::string summary = "scan done in [0-9]+\\.[0-9] s: " + counts;
    // regex_match must cover the whole text, so anything else on standard error, even a second
    // line, fails the test.
    EXPECT_TRUE(std::regex_match(json.err, std::regex(summary + "\n"))) << json.err;

    auto text = RunVelmoraCli({"deep-scan", "--image", image_.string()});
    ASSERT_EQ(text.exitStatus, 0) << text.err;
    auto lines = SplitLines(text.out);
    // With three partitions this means six lines. The exact count must hold before the rows are
    // indexed below.
    ASSERT_EQ(lines.size(), 2 + markers.size() + 1) << text.out;  // header, disk, partitions, summary
    for (size_t i = 0; i < markers.size(); ++i) EXPECT_EQ(lines[2 + i].substr(0, 2), markers[i]) << lines[2 + i];
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex(summary))) << text.out;
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos) << "no colour into a pipe";
}

// "path status size" of each listed entry whose path starts with top.
std::vector<std::string> EntriesBelow(const nlohmann::json& listed, const std::string& top) {
    std::vector<std::string> entries;
    for (const auto& e : listed["entries"]) {
        std::string path = e["path"];
        // rfind with position 0 can match at the start alone, so this is a prefix test. The
        // entries keep the order of the listing, which lets a caller compare whole listings.
        if (path.rfind(top, 0) == 0) {
            entries.push_back(path + " " + e["status"].get<std::string>() + " " + std::to_string(e["size"].get<uint64_t>()));
        }
    }
    return entries;
}

// A file of the live FAT32 disk: lines of text, and how the tree lists it
// (below 零散目录, after the folder's number).
struct DiskFile {
    std::string path;
    int lines;
    std::string listed;
    std::string Text() const {
        std::string text;
        // The path is repeated in each line, so no two files have the same content. TOP1.TXT with
        // 3 lines of 16 bytes is 48 bytes long.
        for (int i = 0; i < lines; ++i) text += path + " line " + std::to_string(i) + "\n";
        return text;
    }
    // Must have the same form as the strings of EntriesBelow, as the two are compared directly:
    // "根目录/TOP1.TXT 正常文件 48".
    std::string Entry() const { return listed + " " + std::to_string(Text().size()); }
};

// Deleting a FAT entry overwrites the first byte of its short name, so deleted files are expected
// with "?" there, and so are the folder OLD and its files. The lengths range from one cluster of
// 512 bytes to many: PICS/BIG.BIN has 90890 bytes, which is 178 clusters. A listed path that
// starts with "/" belongs to the folder that gets cut off.
const std::vector<DiskFile> kLiveDiskFiles = {
    {"TOP1.TXT", 3, "根目录/TOP1.TXT 正常文件"},
    {"TOP2.TXT", 5, "根目录/?OP2.TXT 已删除文件"},
    {"Read me first.txt", 40, "根目录/Read me first.txt 正常文件"},
    {"DOCS/A1.TXT", 1, "根目录/DOCS/A1.TXT 正常文件"},
    {"DOCS/A2.TXT", 2, "根目录/DOCS/A2.TXT 正常文件"},
    {"DOCS/A3.TXT", 30, "根目录/DOCS/A3.TXT 正常文件"},
    {"DOCS/A4.TXT", 4, "根目录/DOCS/A4.TXT 正常文件"},
    {"DOCS/A5.TXT", 90, "根目录/DOCS/A5.TXT 正常文件"},
    {"DOCS/A6.TXT", 6, "根目录/DOCS/A6.TXT 正常文件"},
    {"DOCS/Quarterly report 2024.txt", 300, "根目录/DOCS/Quarterly report 2024.txt 正常文件"},
    {"DOCS/GONE1.TXT", 70, "根目录/DOCS/?ONE1.TXT 已删除文件"},
    {"DOCS/SUB/S1.TXT", 1, "根目录/DOCS/SUB/S1.TXT 正常文件"},
    {"DOCS/SUB/S2.TXT", 20, "根目录/DOCS/SUB/S2.TXT 正常文件"},
    {"DOCS/SUB/S3.TXT", 3, "根目录/DOCS/SUB/S3.TXT 正常文件"},
    {"DOCS/SUB/Long sub name.dat", 50, "根目录/DOCS/SUB/Long sub name.dat 正常文件"},
    {"DOCS/SUB/DEEP/D1.TXT", 2, "根目录/DOCS/SUB/DEEP/D1.TXT 正常文件"},
    {"DOCS/SUB/DEEP/D2.TXT", 9, "根目录/DOCS/SUB/DEEP/D2.TXT 正常文件"},
    {"DOCS/SUB/DEEP/deep long.bin", 120, "根目录/DOCS/SUB/DEEP/deep long.bin 正常文件"},
    {"PICS/P1.JPG", 10, "根目录/PICS/P1.JPG 正常文件"},
    {"PICS/P2.JPG", 11, "根目录/PICS/P2.JPG 正常文件"},
    {"PICS/P3.JPG", 12, "根目录/PICS/P3.JPG 正常文件"},
    {"PICS/P4.JPG", 13, "根目录/PICS/P4.JPG 正常文件"},
    {"PICS/BIG.BIN", 4000, "根目录/PICS/BIG.BIN 正常文件"},
    {"OLD/O1.TXT", 5, "根目录/?LD/?1.TXT 已删除文件"},
    {"OLD/O2.TXT", 60, "根目录/?LD/?2.TXT 已删除文件"},
    {"LOST/L1.TXT", 7, "/L1.TXT 正常文件"},
    {"LOST/L2.TXT", 80, "/L2.TXT 正常文件"},
    {"LOST/Lost long name.txt", 25, "/Lost long name.txt 正常文件"},
};

// A 64 MiB disk with one FAT32 partition at 2048, made by sfdisk, mkfs.fat
// and mtools from kLiveDiskFiles; then TOP2.TXT, DOCS/GONE1.TXT and the
// folder OLD are deleted, and the entry of the folder LOST in the root is
// wiped, so that only a scan finds it.
void BuildLiveFat32Disk(const fs::path& folder, const fs::path& image) {
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    const fs::path source = folder / "source";
    for (const auto& file : kLiveDiskFiles) {
        fs::create_directories((source / file.path).parent_path());
        std::ofstream(source / file.path) << file.Text();
    }
    std::ofstream(image).close();
    // The file is grown without writing data, so the unused part of the disk reads as zeros.
    fs::resize_file(image, 64 << 20);
    // The partition runs to the end of the disk: 2048 + 129024 = 131072 sectors, which is 64 MiB.
    std::ofstream(folder / "table") << "label: dos\nstart=2048, size=129024, type=c\n";
    // An ASSERT inside the lambda leaves just the lambda. Each call is therefore wrapped in
    // ASSERT_NO_FATAL_FAILURE, which also ends the build at the first tool that fails.
    auto run = [](const std::vector<std::string>& argv, const CommandOptions& options = {}) {
        auto result = RunCommand(argv, options);
        ASSERT_EQ(result.exitStatus, 0) << argv[0] << ": " << result.err;
    };
    ASSERT_NO_FATAL_FAILURE(run({"sfdisk", "--quiet", image.string()}, {.stdinFile = folder / "table"}));
    // The offset is given in sectors but the size in blocks of 1 KiB, so 64512 is the partition's
    // 129024 sectors. One sector per cluster is needed: with two there would be at most 64512
    // clusters, fewer than the 65525 at which FAT32 begins.
    ASSERT_NO_FATAL_FAILURE(
        run({"mkfs.fat", "-F", "32", "-s", "1", "-h", "2048", "--offset", "2048", image.string(), "64512"}));
    // mtools takes the number after "@@" as a byte offset, here 1048576.
    const std::string volume = image.string() + "@@" + std::to_string(2048 * 512);
    std::vector<std::string> copy = {"mcopy", "-s", "-i", volume};
    // The top entries are passed one by one, so that they land in the volume's root and not in a
    // folder named source. The -s option brings the contents of the folders along.
    for (const auto& entry : fs::directory_iterator(source)) copy.push_back(entry.path().string());
    copy.push_back("::/");
    ASSERT_NO_FATAL_FAILURE(run(copy));
    ASSERT_NO_FATAL_FAILURE(run({"mdel", "-i", volume, "::TOP2.TXT", "::DOCS/GONE1.TXT"}));
    ASSERT_NO_FATAL_FAILURE(run({"mdeltree", "-i", volume, "::OLD"}));

    auto bytes = ReadWholeFile(image);
    // A directory entry starts with the name padded to 11 bytes, followed by the attribute byte,
    // 0x10 for a folder. Searching for all 12 bytes finds the entry and not the word LOST in the
    // text of a file.
    const std::string lost = "LOST       \x10";
    auto at = std::search(bytes.begin(), bytes.end(), lost.begin(), lost.end());
    ASSERT_NE(at, bytes.end());
    // The whole 32-byte entry is cleared, name and first cluster included, so unlike a deleted
    // folder it leaves nothing in the root that points to LOST. The folder's own clusters and its
    // files stay as they were.
    std::fill_n(at, 32, uint8_t{0});
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// After a whole-disk deep scan, an intact FAT32 partition still lists its own
// tree, with every live and deleted file where it was; the folder cut off
// from the root comes beside it as a numbered folder under "零散目录". The
// format-recovery scan of the same volume does the same.
TEST_F(ScanCliTest, IntactFat32PartitionKeepsItsTreeBesideTheFoldersAScanFound) {
    if (auto missing = FirstMissingProgram({"sfdisk", "mkfs.fat", "mcopy", "mdel", "mdeltree"}); !missing.empty())
        GTEST_SKIP() << missing << " is missing";
    const fs::path image = scratch_.path() / "live.img";
    ASSERT_NO_FATAL_FAILURE(BuildLiveFat32Disk(scratch_.path(), image));
    // After the build, which still changes the image.
    Use(image);
    // The order matters: further down the command is replaced at index 1 and the last argument is
    // dropped to make the format-scan call.
    const std::vector<std::string> ls = {"--json", "ls", "--image", image.string(), "--part", "Partition0", "--recursive"};

    std::set<std::string> rooted, cutOff;
    for (const auto& file : kLiveDiskFiles) (file.listed[0] == '/' ? cutOff : rooted).insert(file.Entry());
    // Kept as a list with folders and order, because the listings after a scan must equal it entry
    // by entry. The set made from it leaves the folders out, since kLiveDiskFiles describes files
    // alone.
    const auto live = EntriesBelow(Cli(ls), "根目录");
    std::set<std::string> liveFiles;
    for (const auto& entry : live) {
        if (entry.find("文件夹") == std::string::npos) liveFiles.insert(entry);
    }
    EXPECT_EQ(liveFiles, rooted) << "before any scan";

    const std::string scan = (scratch_.path() / "live.qmx_scn").string();
    Cli({"--json", "deep-scan", "--image", image.string(), "--save-scan", scan});
    std::vector<std::string> loaded = ls;
    loaded.insert(loaded.end(), {"--load-scan", scan});
    std::vector<std::string> formatScan = ls;
    formatScan[1] = "format-scan";
    formatScan.pop_back();
    for (const auto& args : {loaded, formatScan}) {
        SCOPED_TRACE(args[1] + (args.size() > ls.size() ? " --load-scan" : ""));
        auto listed = Cli(args);
        EXPECT_EQ(EntriesBelow(listed, "根目录"), live);
        auto found = EntriesBelow(listed, "零散目录/");
        ASSERT_FALSE(found.empty()) << listed.dump();
        // The folder's number is not known beforehand, so it is read from the first entry. The
        // path up to the first space is the folder itself, as neither 零散目录 nor the number contains
        // one.
        std::string folder = found[0].substr(0, found[0].find(' '));
        EXPECT_EQ(found[0], folder + " 正常文件夹 0");
        std::set<std::string> inside;
        // Cutting off the folder's path leaves strings such as "/L1.TXT 正常文件 112", the form that
        // Entry gives for the files of LOST. An entry of a second numbered folder would leave
        // something that is not in cutOff and fail the comparison.
        for (auto it = found.begin() + 1; it != found.end(); ++it) inside.insert(it->substr(folder.size()));
        EXPECT_EQ(inside, cutOff) << "the one folder no entry names, and nothing the tree holds";
    }
}

TEST_F(ScanCliTest, ScanResultOfAnotherDiskOrAMalformedOneIsRefused) {
    if (!fs::exists(kDeepScan / "fat32-backup.img")) GTEST_SKIP() << "no deep-scan fixture in " << kDeepScan;
    Use(kDeepScan / "fat32-backup.img");
    const std::string scan = (scratch_.path() / "backup.qmx_scn").string();
    Cli({"--json", "lost-partitions", "--precise", "--image", image_.string(), "--save-scan", scan});
    // Searched again over its own scan result, the disk gains nothing and the summary says what it held.
    auto again = RunVelmoraCli({"lost-partitions", "--image", image_.string(), "--load-scan", scan});
    EXPECT_EQ(again.exitStatus, 0) << again.err;
    EXPECT_NE(again.out.find("0 volumes found by boot sector, 0 rebuilt from traces; listed before: 1 found volume"),
              std::string::npos)
        << again.out;

    // The result was saved for fat32-backup.img and is loaded here for a different image, which
    // must end the command with status 1 and a message.
    auto other = RunVelmoraCli({"disks", "--image", (kDeepScan / "fat32-noboot.img").string(), "--load-scan", scan});
    EXPECT_EQ(other.exitStatus, 1);
    EXPECT_NE(other.err.find("不是该磁盘的信息"), std::string::npos) << other.err;

    fs::path broken = scratch_.path() / "broken.qmx_scn";
    // The first line names the image that is opened, and the content breaks off after two numbers.
    // The command must fail as a whole and load no part of it.
    std::ofstream(broken, std::ios::binary) << "fat32-backup.img\r\n3\r\n1\r\n";
    auto malformed = RunVelmoraCli({"disks", "--image", image_.string(), "--load-scan", broken.string()});
    EXPECT_EQ(malformed.exitStatus, 1);
    EXPECT_NE(malformed.err.find("nothing was loaded"), std::string::npos) << malformed.err;
}

TEST_F(ScanCliTest, LostPartitionSearchFindsTheVolumeWhoseEntryAndBootSectorWentInBothModes) {
    if (!fs::exists(kDeepScan / "fat32-backup.img")) GTEST_SKIP() << "no deep-scan fixture in " << kDeepScan;
    Use(kDeepScan / "fat32-backup.img");
    // The backup boot sector at hidden sectors + 6 gives the volume's start.
    auto found = Cli({"--json", "lost-partitions", "--precise", "--image", image_.string()});
    auto partitions = found["disks"][0]["partitions"];
    // Exactly one: the volume must not be listed a second time for another trace of it.
    ASSERT_EQ(partitions.size(), 1u) << partitions.dump();
    // The backup copy lies at sector 2054, and 2054 - 6 = 2048. The size of 143360 sectors is 70
    // MiB.
    EXPECT_EQ(partitions[0]["startSector"], 2048);
    EXPECT_EQ(partitions[0]["sectorCount"], 143360);
    EXPECT_EQ(partitions[0]["fileType"], "FAT32");
    EXPECT_EQ(partitions[0]["origin"], 2);
}

// Every file planted in random data comes back byte for byte, without the
// slack after it.
TEST_F(ScanCliTest, DeepScanCarvesPlantedFilesAndRecoverSavesThemExactly) {
    if (!fs::exists(kCarving / "planted.tsv")) GTEST_SKIP() << "no carving fixture in " << kCarving;
    Use(kCarving / "planted.img");
    const std::string scan = (scratch_.path() / "planted.qmx_scn").string();
    auto scanned = Cli({"--json", "deep-scan", "--image", image_.string(), "--save-scan", scan});
    // Keyed by start sector, the one value that the manifest and the scan share without depending
    // on names. The size and the name are then checked together.
    std::map<uint64_t, std::pair<uint64_t, std::string>> found;
    for (const auto& f : scanned["disks"][0]["foundFiles"])
        found[f["startSector"]] = {f["size"].get<uint64_t>(), f["name"].get<std::string>()};

    fs::path out = scratch_.path() / "out";
    Cli({"--json", "recover", "--image", image_.string(), "--load-scan", scan, "--out", out.string()});
    std::ifstream manifest(kCarving / "planted.tsv");
    std::string line;
    int planted = 0;
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        uint64_t sector = 0, length = 0;
        std::string name, source;
        // The fields are split at white space, so neither the listed name nor the source name may
        // contain a space.
        fields >> sector >> length >> name >> source;
        ++planted;
        // This must come before found[sector], which would insert an empty entry for a missing
        // sector and so spoil the count compared after the loop.
        ASSERT_TRUE(found.count(sector)) << source << " at " << sector;
        EXPECT_EQ(found[sector], std::make_pair(length, name)) << source;
        auto saved = ReadWholeFile(out / "Extra Found Files" / name);
        EXPECT_EQ(saved, ReadWholeFile(kCarving / "files" / source)) << name << " is " << source;
    }
    // An empty manifest would pass the loop without checking anything.
    EXPECT_GT(planted, 0);
    // Each planted sector was found above, so equal numbers mean that the scan reported no file
    // besides them.
    EXPECT_EQ(found.size(), static_cast<size_t>(planted)) << "nothing found in the random data between them";
}

// A movie cut short where a photo inside its media data starts is listed as
// possibly fragmented, in the listing's status and in JSON, and a scan result
// file keeps the mark.
TEST_F(ScanCliTest, MovieEndedByAPhotoInsideItIsListedAsPossiblyFragmented) {
    const fs::path volume = fs::path(VELMORA_FIXTURE_DIR) / "whole-fat16.img";
    if (!fs::exists(volume) || !fs::exists(kCarving / "files" / "clip.mp4")) GTEST_SKIP() << "no FAT16 or carving fixture";
    const fs::path copy = scratch_.path() / "fat16.img";
    // The movie is written into a copy, as the fixture itself must stay unchanged for other tests.
    fs::copy_file(volume, copy);
    const auto mp4 = ReadWholeFile(kCarving / "files" / "clip.mp4"), jpeg = ReadWholeFile(kCarving / "files" / "photo-jfif.jpg");
    {
        // In free clusters at the volume's second half: the movie's first
        // 64 KiB, the photo, the rest of the movie.
        std::fstream out(copy, std::ios::binary | std::ios::in | std::ios::out);
        // The movie starts at sector 16384, 8 MiB into the volume. Its first 64 KiB fill 128
        // sectors, so the photo starts at 16512, and these two sectors give the names expected
        // below.
        const std::streamoff movie = 16384 * 512, cut = 64 << 10;
        out.seekp(movie);
        out.write(reinterpret_cast<const char*>(mp4.data()), cut);
        out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
        // The rest of the movie starts at the next sector boundary after the photo: a photo of
        // 1000 bytes would take up 1024. The bytes between are left as they are in the volume.
        out.seekp(movie + cut + static_cast<std::streamoff>((jpeg.size() + 511) / 512 * 512));
        out.write(reinterpret_cast<const char*>(mp4.data()) + cut, static_cast<std::streamsize>(mp4.size()) - cut);
    }
    // The stream was closed at the end of the block above, so the recorded digest covers
    // everything that was written.
    Use(copy);
    const std::string image = image_.string(), scan = (scratch_.path() / "movie.qmx_scn").string();
    auto scanned = Cli({"--json", "deep-scan", "--image", image, "--save-scan", scan});
    std::map<std::string, bool> fragmented;
    for (const auto& f : scanned["disks"][0]["foundFiles"]) fragmented[f["name"]] = f["possiblyFragmented"];
    // The whole map is compared, so the scan must report these two files and no other. The photo
    // is complete, and so it must not carry the mark.
    EXPECT_EQ(fragmented, (std::map<std::string, bool>{{"16384.mp4", true}, {"16512.jpg", false}}));

    auto listed = Cli({"--json", "ls", "--image", image, "--load-scan", scan, "--part", "Partition0", "--path",
                       "Extra Found Files"});
    std::map<std::string, bool> marked;
    // An entry without the field counts as not marked, so the listing may leave it out for a
    // complete file.
    for (const auto& e : listed["entries"]) marked[e["name"]] = e.value("possiblyFragmented", false);
    EXPECT_EQ(marked, fragmented);
    // The status text follows the language of the environment, so the same listing is run once for
    // each of the two.
    for (const auto& [lang, status] : {std::pair<std::string, std::string>{"zh_CN.UTF-8", "可能是碎片文件"},
                                       {"C.UTF-8", "possibly fragmented"}}) {
        CommandOptions options;
        options.environment["LANG"] = lang;
        auto table = RunVelmoraCli({"ls", "--image", image, "--load-scan", scan, "--part", "Partition0", "--path",
                                    "Extra Found Files"},
                                   options);
        ASSERT_EQ(table.exitStatus, 0) << table.err;
        size_t row = table.out.find("16384.mp4");
        ASSERT_NE(row, std::string::npos) << table.out;
        // The search is limited to the text from the movie's name to the end of its line, so a
        // status in another row cannot satisfy it.
        EXPECT_NE(table.out.substr(row, table.out.find('\n', row) - row).find(status), std::string::npos) << table.out;
    }
}

}  // namespace
}  // namespace velmora::test
