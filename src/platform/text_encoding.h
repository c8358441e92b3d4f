// Conversions of on-disk text to UTF-8, the narrow text used everywhere.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace velmora::platform {

// Converts every 16-bit unit of bytes (an odd last byte is ignored); an
// unpaired surrogate becomes "?".
std::string Utf16LeToUtf8(std::span<const uint8_t> bytes);

// Number of 16-bit units before the first zero unit, at most maxUnits.
size_t Utf16LeLength(std::span<const uint8_t> bytes, size_t maxUnits);

// The code pages on-disk names come in: two single-byte DOS pages and GBK.
enum class CodePage { k437 = 437, k850 = 850, k936 = 936 };

// Decodes bytes in page; a byte sequence it cannot decode becomes "?".
std::string CodePageToUtf8(CodePage page, std::span<const uint8_t> bytes);

// Decodes code page 936 (GBK), the ANSI code page of the disks this tool is
// made for.
inline std::string GbkToUtf8(std::span<const uint8_t> bytes) { return CodePageToUtf8(CodePage::k936, bytes); }

// Whether bytes are well-formed UTF-8: no overlong forms, no surrogates,
// nothing beyond U+10FFFF, no sequence cut off at the end.
bool IsValidUtf8(std::span<const uint8_t> bytes);

}  // namespace velmora::platform
