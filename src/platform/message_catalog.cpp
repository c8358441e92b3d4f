/*
 * Picks Chinese or English from the environment once, then serves texts by that choice. Chinese
 * texts are returned untouched, while English goes through gettext. The choice and the user's
 * original setting are plain globals without a lock, so OpenMessageCatalog has to finish before
 * other threads translate.
 */
#include "platform/message_catalog.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <libintl.h>
#include <unistd.h>

namespace velmora::platform {
namespace {

constexpr const char* kDomain = "velmora";
UiLanguage language = UiLanguage::kChinese;
std::optional<std::string> userSetting;  // what OpenMessageCatalog found

const char* Environment(const char* name) { return std::getenv(name); }

bool IsNeutral(const char* locale) {
    return locale == nullptr || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0;
}

}  // namespace

std::string LanguageSetting(const EnvironmentLookup& variable) {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = variable(name);
        // An empty variable counts as unset, so LANGUAGE="" with LANG=zh_CN.UTF-8 yields the
        // latter.
        if (value != nullptr && *value != '\0') return value;
    }
    return {};
}

std::string UserLanguageSetting() { return userSetting ? *userSetting : LanguageSetting(Environment); }

UiLanguage LanguageFromEnvironment(const EnvironmentLookup& variable) {
    // Only the start counts: "en:zh" gives English.
    return LanguageSetting(variable).rfind("zh", 0) == 0 ? UiLanguage::kChinese : UiLanguage::kEnglish;
}

void OpenMessageCatalog(const std::string& localeFolder) {
    // Must come before the setenv below, after which the environment would answer "en" for every
    // user.
    userSetting = LanguageSetting(Environment);
    language = LanguageFromEnvironment(Environment);
    if (language == UiLanguage::kChinese) return;
    // gettext translates nothing in the C locale, and a user's locale may not
    // be generated on this machine: C.UTF-8 (built into the C library) with
    // LANGUAGE naming the catalog makes the English catalog apply either way.
    if (IsNeutral(std::setlocale(LC_MESSAGES, ""))) std::setlocale(LC_MESSAGES, "C.UTF-8");
    ::setenv("LANGUAGE", "en", 1);
    ::bindtextdomain(kDomain, localeFolder.c_str());
    ::bind_textdomain_codeset(kDomain, "UTF-8");
}

UiLanguage CurrentLanguage() { return language; }

const char* Translate(const char* text) {
    return language == UiLanguage::kChinese ? text : ::dgettext(kDomain, text);
}

std::string ProgramLocaleFolder() {
    char path[4096];
    // readlink adds no terminator, so the string is built from the returned length.
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::string program = length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string("./program");
    // /opt/x/bin/app gives /opt/x/bin/.., below which /locale is tried before /share/locale.
    std::string above = program.substr(0, program.rfind('/')) + "/..";
    for (const char* below : {"/locale", "/share/locale"}) {
        std::string folder = above + below;
        if (::access(folder.c_str(), R_OK | X_OK) == 0) return folder;
    }
    // Returned even though the access check failed; gettext then finds no catalog and Translate
    // hands back the Chinese text.
    return above + "/share/locale";
}

}  // namespace velmora::platform
