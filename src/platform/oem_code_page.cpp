/*
 * Keeps one process-wide code page for decoding OEM bytes. An explicit choice is stored directly;
 * otherwise the first use derives the page from the user's language setting and stores it for
 * later calls.
 */
#include "platform/oem_code_page.h"

#include <atomic>

namespace velmora::platform {
namespace {

// 0: not chosen yet. Set once before workers start, read by all of them.
std::atomic<int> chosenPage{0};

}  // namespace

CodePage OemCodePageForLanguage(std::string_view setting) {
    auto startsWith = [&](std::string_view head) { return setting.substr(0, head.size()) == head; };
    if (startsWith("zh")) return CodePage::k936;
    // "en_US.UTF-8" and "en:de" give 437, but "en_GB.UTF-8" matches nothing here and falls to 850.
    if (setting.empty() || setting == "C" || setting == "POSIX" || startsWith("C.") || startsWith("en_US") ||
        setting == "en" || startsWith("en:")) {
        return CodePage::k437;
    }
    return CodePage::k850;
}

std::optional<CodePage> ParseCodePage(std::string_view text) {
    for (CodePage page : {CodePage::k437, CodePage::k850, CodePage::k936}) {
        // Compares whole decimal text, so "0437" or " 437" is rejected.
        if (text == std::to_string(static_cast<int>(page))) return page;
    }
    return std::nullopt;
}

void SetOemCodePage(CodePage page) { chosenPage = static_cast<int>(page); }

CodePage OemCodePage() {
    int page = chosenPage;
    if (page != 0) return static_cast<CodePage>(page);
    CodePage ofLanguage = OemCodePageForLanguage(UserLanguageSetting());
    chosenPage = static_cast<int>(ofLanguage);
    return ofLanguage;
}

std::string OemToUtf8(std::span<const uint8_t> bytes) { return CodePageToUtf8(OemCodePage(), bytes); }

}  // namespace velmora::platform
