// The OEM code page that 8.3 names and volume labels are stored in: the one
// of the user's language unless the user chose one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/message_catalog.h"
#include "platform/text_encoding.h"

namespace velmora::platform {

// By a language setting as the message catalog reads it: "zh..." is GBK
// (936), US English or none 437, any other language 850, as DOS and Windows
// set them up.
CodePage OemCodePageForLanguage(std::string_view setting);

// "437", "850" or "936"; nothing for any other text.
std::optional<CodePage> ParseCodePage(std::string_view text);

// Fixes the page for the rest of the process; before it is called the page
// is the one of UserLanguageSetting().
void SetOemCodePage(CodePage page);
CodePage OemCodePage();

// Decodes bytes in OemCodePage().
std::string OemToUtf8(std::span<const uint8_t> bytes);

}  // namespace velmora::platform
