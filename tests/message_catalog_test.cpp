// The language the environment asks for, and the English catalog behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/message_catalog.h"
#include "support/cli_runner.h"

namespace velmora::platform {
namespace {

TEST(MessageCatalogTest, FirstSetVariableChoosesTheLanguage) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        Env env;
        UiLanguage language;
    };
    // The rows fix the order of precedence: LANGUAGE over LANG, and LC_ALL and LC_MESSAGES over
    // LANG. The first entry of a LANGUAGE list decides, so en:zh is English, while an empty
    // LANGUAGE counts as unset and leaves the choice to LANG. A language that is neither, such as
    // de_DE, falls back to English.
    const std::vector<Case> cases{
        {{}, UiLanguage::kEnglish},
        {{{"LANG", "C"}}, UiLanguage::kEnglish},
        {{{"LANG", "zh_CN.UTF-8"}}, UiLanguage::kChinese},
        {{{"LANG", "zh_TW.UTF-8"}}, UiLanguage::kChinese},
        {{{"LANG", "de_DE.UTF-8"}}, UiLanguage::kEnglish},
        {{{"LANG", "zh_CN.UTF-8"}, {"LC_MESSAGES", "C"}}, UiLanguage::kEnglish},
        {{{"LANG", "C"}, {"LC_ALL", "zh_CN.UTF-8"}}, UiLanguage::kChinese},
        {{{"LANG", "zh_CN.UTF-8"}, {"LANGUAGE", "en:zh"}}, UiLanguage::kEnglish},
        {{{"LANG", "C"}, {"LANGUAGE", "zh_CN:en"}}, UiLanguage::kChinese},
        {{{"LANG", "zh_CN.UTF-8"}, {"LANGUAGE", ""}}, UiLanguage::kChinese},
    };
    for (const Case& c : cases) {
        // Stands in for getenv: null for a missing variable, but an empty string for one set to
        // nothing. The pointers stay valid because cases owns the strings.
        auto language = LanguageFromEnvironment([&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        std::string text;
        for (const auto& [name, value] : c.env) text += name + "=" + value + " ";
        EXPECT_EQ(language, c.language) << text;
    }
}

// A file that can't be opened gives an empty string, not an error.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The string literals of C++ source text, comments left out.
std::vector<std::string> StringLiterals(const std::string& code) {
    std::vector<std::string> literals;
    for (size_t i = 0; i < code.size(); ++i) {
        if (code.compare(i, 2, "//") == 0) {
            // Leaves i on the newline, and the loop's own step moves past it.
            i = code.find('\n', i);
            if (i == std::string::npos) break;
        } else if (code.compare(i, 2, "/*") == 0) {
            i = code.find("*/", i + 2);
            if (i == std::string::npos) break;
            ++i;
        } else if (code[i] == '\'') {
            // Character literals are skipped so that '"' does not open a string; the inner step
            // over a backslash keeps '\'' from ending early.
            for (++i; i < code.size() && code[i] != '\''; ++i)
                if (code[i] == '\\') ++i;
        } else if (code[i] == '"') {
            std::string literal;
            for (++i; i < code.size() && code[i] != '"'; ++i) {
                // Takes the backslash and moves on, so the next line adds the escaped character
                // and an escaped quote doesn't close the literal.
                if (code[i] == '\\') literal += code[i++];
                literal += code[i];
            }
            literals.push_back(literal);
        }
    }
    return literals;
}

// The message ids of a catalog, continuation lines joined.
std::set<std::string> MessageIds(const std::string& catalog) {
    std::set<std::string> ids;
    std::istringstream lines(catalog);
    std::string line, id;
    bool inId = false;
    auto quoted = [](const std::string& text) { return text.substr(text.find('"') + 1, text.rfind('"') - text.find('"') - 1); };
    while (std::getline(lines, line)) {
        if (line.rfind("msgid ", 0) == 0) {
            id = quoted(line);
            inId = true;
        } else if (inId && line.rfind("\"", 0) == 0) {
            id += quoted(line);
        } else if (inId) {
            // The first line that is neither a msgid nor a continuation completes the id, normally
            // its msgstr; clearing inId keeps the msgstr's own continuation lines out.
            ids.insert(id);
            inId = false;
        }
    }
    return ids;
}

// In UTF-8 a byte of 0xE0 or more starts a character of three or four bytes, which covers Chinese
// and leaves out accented Latin letters; a long dash counts as well. The cast matters where char
// is signed.
bool HasChinese(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xE0; });
}

// Every Chinese text the programs hold is a message of the English catalog,
// so that a user outside a Chinese locale meets none untranslated.
TEST(MessageCatalogTest, EveryChineseTextOfTheProgramsIsInTheCatalog) {
    namespace fs = std::filesystem;
    const fs::path source(VELMORA_SOURCE_DIR);
    auto ids = MessageIds(ReadText(source / "po" / "en.po"));
    // Without this an unreadable catalog would fail once for each Chinese text instead of here.
    ASSERT_FALSE(ids.empty());
    for (const auto& entry : fs::recursive_directory_iterator(source / "src")) {
        auto extension = entry.path().extension();
        if (extension != ".cpp" && extension != ".h") continue;
        for (const std::string& literal : StringLiterals(ReadText(entry.path()))) {
            if (HasChinese(literal)) {
                EXPECT_TRUE(ids.count(literal)) << entry.path().lexically_relative(source) << ": \"" << literal << '"';
            }
        }
    }
}

// The same commands in a Chinese and in the C locale: the system's texts as
// they stand, then in English with no Chinese left.
TEST(MessageCatalogTest, CommandsSpeakChineseInAChineseLocaleAndEnglishOtherwise) {
    namespace fs = std::filesystem;
    const fs::path image = fs::path(VELMORA_FIXTURE_DIR) / "whole-fat16.img";
    if (!fs::is_regular_file(image)) GTEST_SKIP() << image << " was not built (needs mkfs.fat)";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> chinese, english;
    };
    const std::vector<Case> cases{
        {{"disks", "--image", image.string()}, {"磁盘", "标签", "文件类型", "起始地址"}, {"Disk", "Label", "File type", "Start"}},
        {{"ls", "--image", image.string(), "--part", "Partition0"}, {"路径", "状态", "根目录", "正常文件夹"}, {"Path", "Status", "root", "folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        auto chinese = test::RunVelmoraCli(c.args, {.environment = {{"LANG", "zh_CN.UTF-8"}}});
        auto english = test::RunVelmoraCli(c.args, {.environment = {{"LANG", "C"}}});
        ASSERT_EQ(chinese.exitStatus, 0) << chinese.err;
        ASSERT_EQ(english.exitStatus, 0) << english.err;
        for (const auto& text : c.chinese) EXPECT_NE(chinese.out.find(text), std::string::npos) << text << "\n" << chinese.out;
        for (const auto& text : c.english) EXPECT_NE(english.out.find(text), std::string::npos) << text << "\n" << english.out;
        // One Chinese character on either stream fails the case; the Chinese run is not searched
        // for English words.
        EXPECT_FALSE(HasChinese(english.out + english.err)) << english.out << english.err;
    }
}

}  // namespace
}  // namespace velmora::platform
