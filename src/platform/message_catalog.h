// The texts a user reads, in the user's language. The system's own texts are
// Chinese and stand as they are under a Chinese locale; under any other (LANG=C
// included) their English translations come from a gettext catalog, whose
// message ids are the Chinese texts themselves.
#pragma once

#include <functional>
#include <string>

namespace velmora::platform {

enum class UiLanguage { kChinese, kEnglish };

using EnvironmentLookup = std::function<const char*(const char*)>;

// The language setting that decides: the first of LANGUAGE, LC_ALL,
// LC_MESSAGES and LANG that is set; empty when none is.
std::string LanguageSetting(const EnvironmentLookup& variable);

// The LanguageSetting of the process's environment as OpenMessageCatalog
// found it, before it named its own catalog there.
std::string UserLanguageSetting();

// The language the environment asks for: a LanguageSetting of "zh..." is
// Chinese, anything else (or nothing) English.
UiLanguage LanguageFromEnvironment(const EnvironmentLookup& variable);

// Chooses the language from the environment and, for English, opens the
// catalog below localeFolder (localeFolder/en/LC_MESSAGES/velmora.mo). Only the
// message category of the locale changes: numbers and sizes keep their format.
void OpenMessageCatalog(const std::string& localeFolder);

// The language OpenMessageCatalog chose; Chinese before it was called.
UiLanguage CurrentLanguage();

// text in the current language: text itself in Chinese, else its translation
// (text itself when the catalog has none). The result lives as long as the
// process.
const char* Translate(const char* text);

// Where the running program's catalogs lie: "locale" beside its folder in a
// build tree, else "share/locale" beside it where it is installed.
std::string ProgramLocaleFolder();

}  // namespace velmora::platform
