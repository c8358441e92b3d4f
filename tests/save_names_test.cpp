// Names written below a save target, the name filter and the save texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "save/name_filter.h"
#include "save/output_files.h"
#include "save/output_names.h"
#include "save/save_jobs.h"
#include "save/save_progress.h"
#include "support/cli_runner.h"

namespace velmora {
namespace {

bool IsValidUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

TEST(SaveNames, OutputNameIsOneHarmlessComponent) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"a.txt", "a.txt"},
        {"..", "$"},
        {".", "$"},
        {"", "$"},
        {"a/b", "a$b"},
        {"../../etc/passwd", "..$..$etc$passwd"},
        {"q?w:e*r\\t\"y<u>i|o", "q$w$e$r$t$y$u$i$o"},
        {std::string("nul\0in", 6), "nul$in"},
        {"tab\tbell\a", "tab\tbell\a"},
        {"bad\xFF\xC0utf8", "bad$$utf8"},  // invalid bytes become '?', then '$'
        {"\xED\xA0\x80surrogate", "$$$surrogate"},
        {"文件.doc", "文件.doc"},
    };
    for (const Case& c : cases) EXPECT_EQ(OutputName(c.in), c.out) << c.in;
}

TEST(SaveNames, LongNamesAreCutOnCharacterBoundariesKeepingTheExtension) {
    std::string base;
    for (int i = 0; i < 100; ++i) base += "文";  // 300 bytes
    std::string cut = OutputName(base + ".jpeg");
    EXPECT_LE(cut.size(), kMaxNameBytes);
    EXPECT_TRUE(IsValidUtf8(cut));
    EXPECT_TRUE(cut.ends_with(".jpeg"));
    EXPECT_EQ(cut.size(), 249u + 5);  // 83 whole characters

    std::string noDot = OutputName(base);
    EXPECT_EQ(noDot.size(), 255u);
    EXPECT_TRUE(IsValidUtf8(noDot));
}

TEST(SaveNames, FatExtension) {
    EXPECT_EQ(FatExtension("photo.JPG"), "JPG");
    EXPECT_EQ(FatExtension("a.tar.gz"), "gz");
    EXPECT_EQ(FatExtension("README"), "README");  // no dot: the whole name
    EXPECT_EQ(FatExtension(".profile"), "");
}

TEST(SaveNames, MatchNameFilter) {
    struct Case {
        const char* name;
        const char* filter;
        bool match;
    } cases[] = {
        // Containment, base and extension apart; a name without a dot offers itself to both.
        {"Report.DOC", "report", true},  {"Report.DOC", "*.doc", true},   {"Report.DOC", "rep*.d*", true},
        {"Report.DOC", "*.xls", false},  {"Report.DOC", "Report", true},  {"notes", "no.tes", true},
        {"notes.txt", ".txt", true},     {"a.b.c", "a.b", true},          {"a.b.c", "a.d", false},
        {"a.b.c", "a.b.c", true},        {"Report.DOC", "", true},        {"Report.DOC", "*", true},
        {"Report.DOC", ".", true},       {"Report.DOC", "port.oc", true}, {"Report.DOC", "doc.rep", false},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchNameFilter(c.name, c.filter), c.match) << c.name << " " << c.filter;
}

// Filters in upper, lower and mixed case, with '*' and '?', against names in
// every case and names with Chinese characters.
TEST(SaveNames, MatchNameFilterIgnoresCaseAndKnowsWildcards) {
    struct Case {
        const char* name;
        const char* filter;
        bool match;
    } cases[] = {
        // Case: both sides folded.
        {"README.TXT", "README.TXT", true},
        {"readme.txt", "README.TXT", true},
        {"ReadMe.Txt", "readme.TXT", true},
        {"README.TXT", "readme.txt", true},
        {"README.TXT", "ReAdMe", true},
        {"README.TXT", "*.TXT", true},
        {"readme.txt", "*.TXT", true},
        {"Notes.Txt", "*.tXt", true},
        {"NOTES.DOC", "*.TXT", false},
        {"PHOTO.JPG", "*.jpg", true},
        {"photo.jpg.bak", "*.JPG", true},  // the extension after the first dot holds jpg
        // '*': any run, none included, inside its part.
        {"README.TXT", "R*E.T*T", true},
        {"Report.doc", "RE*T.DOC", true},
        {"ab.txt", "A*B", true},
        {"aXXXb.txt", "a*b", true},
        {"a.b", "A*B", true},                 // no dot in the filter: the whole name
        {"rep.tdoc", "rep*t.doc", false},     // the base's '*' does not reach into the extension
        {"report.doc", "r*z.doc", false},
        {"report.doc", "**.*", true},
        // '?': exactly one character.
        {"README.TXT", "READ?E.*", true},
        {"readme.txt", "R?ADME", true},
        {"README.TXT", "READ??E", false},
        {"ab.txt", "a?b", false},
        {"acb.txt", "A?B", true},
        {"README.TXT", "readme.???", true},
        {"README.TX", "readme.???", false},
        {"README.TXT", "*.T?T", true},
        {"README.TXT", "*.T??T", false},
        {"x", "?", true},
        {"", "?", false},
        {"a.b", "?.?", true},
        {"ab.c", "?b.", true},
        // Characters of several bytes: '?' takes a whole one, and case folding
        // leaves them alone (only ASCII letters fold).
        {"中文文件.txt", "*.TXT", true},
        {"中文文件.TXT", "中文*.txt", true},
        {"中文文件.TXT", "中??件", true},
        {"中文文件.TXT", "中?件", false},
        {"中文文件.TXT", "中?文件.t?t", true},
        {"报告.DOC", "??.doc", true},
        {"报告.DOC", "???.doc", false},
        {"报告.DOC", "报告.DOC", true},
        {"报告.DOC", "告.d", true},
        {"报告2024.Doc", "报告20??.DOC", true},
        {"报告.DOC", "报表", false},
        {"ÄRGER.TXT", "Ärger", true},
        {"ÄRGER.TXT", "ärger", false},
        {"ÄRGER.TXT", "?rger.txt", true},
        {"\xC3\x84" "bc", "?BC", true},
        // A byte of no valid sequence is one character.
        {"bad\xFF.txt", "BAD?.TXT", true},
        {"bad\xE4\xB8.txt", "bad??.txt", true},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchNameFilter(c.name, c.filter), c.match) << c.name << " " << c.filter;
}

TEST(SaveTexts, SpaceMessage) {
    EXPECT_EQ(SpaceMessageText(3ull << 29), "即将保存 1.5 GB,磁盘空间不够！");
    EXPECT_EQ(SpaceMessageText(50 * 1024), "即将保存 50.0 KB,磁盘空间不够！");
    EXPECT_EQ(SpaceMessageText(150 * 1024), "即将保存 0.1 MB,磁盘空间不够！");
    EXPECT_EQ(SpaceMessageText(25ull << 19), "即将保存 12.5 MB,磁盘空间不够！");
}

// Thousands of deleted files may share one name in one folder: each clash
// goes on from the number the last one reached instead of trying 0, 1, ...
// again. The numbers stay free names all the same.
TEST(SaveNames, ClashingNamesGoOnFromTheLastNumber) {
    namespace fs = std::filesystem;
    test::ScratchFolder scratch;
    const std::string path = (scratch.path() / "a.txt").string();
    NameNumbers numbers;
    std::vector<std::string> chosen;
    for (int i = 0; i < 4; ++i) {
        std::string name;
        ASSERT_TRUE(OpenOutputFile(path, &name, &numbers));
        chosen.push_back(fs::path(name).filename().string());
    }
    EXPECT_EQ(chosen, (std::vector<std::string>{"a.txt", "a.txt0.txt", "a.txt1.txt", "a.txt2.txt"}));
    // A number freed below the last is passed over; one taken above it by
    // something else is still never replaced.
    fs::remove(scratch.path() / "a.txt0.txt");
    { std::ofstream(scratch.path() / "a.txt3.txt") << "keep"; }
    std::string name;
    ASSERT_TRUE(OpenOutputFile(path, &name, &numbers));
    EXPECT_EQ(fs::path(name).filename(), "a.txt4.txt");
    EXPECT_EQ(fs::file_size(scratch.path() / "a.txt3.txt"), 4u);
    // Without the numbers the first free one is taken, as before.
    ASSERT_TRUE(OpenOutputFile(path, &name));
    EXPECT_EQ(fs::path(name).filename(), "a.txt0.txt");
}

TEST(SaveNames, DirectoryChainMakesOnlyWhatIsMissing) {
    namespace fs = std::filesystem;
    test::ScratchFolder scratch;
    const fs::path& top = scratch.path();
    fs::create_directories(top / "have");
    { std::ofstream(top / "file") << "x"; }
    struct Case {
        std::string folder;
        bool made;
    } cases[] = {
        {"have", true},
        {"have/one", true},
        {"deep/er/and/deeper", true},
        {"file", false},
        {"file/below", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(MakeDirectoryChain((top / c.folder).string()), c.made);
        EXPECT_EQ(fs::is_directory(top / c.folder), c.made);
    }
    EXPECT_FALSE(MakeDirectoryChain(""));
}

}  // namespace
}  // namespace velmora
