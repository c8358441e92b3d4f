// The language the environment asks for, and the English catalog behind it.
#include <gtest/gtest.h>

#include <map>

#include "platform/message_catalog.h"

namespace velmora::platform {
namespace {

TEST(MessageCatalogTest, FirstSetVariableChoosesTheLanguage) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        Env env;
        UiLanguage language;
    };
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
        auto language = LanguageFromEnvironment([&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        std::string text;
        for (const auto& [name, value] : c.env) text += name + "=" + value + " ";
        EXPECT_EQ(language, c.language) << text;
    }
}

}  // namespace
}  // namespace velmora::platform
