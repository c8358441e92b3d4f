#include "fs/fat/fat_names.h"

#include <algorithm>
#include <vector>

#include "platform/oem_code_page.h"
#include "platform/text_encoding.h"

namespace velmora {
namespace {

constexpr size_t kMaxLongNameBytes = 511;

constexpr uint8_t kLowerBase = 0x08;       // byte 12: the base name is shown in lower case
constexpr uint8_t kLowerExtension = 0x10;  // and the extension
constexpr uint8_t kStandsForE5 = 0x05;     // a first byte 0xE5 that is no deletion mark

// Windows keeps an all-lower-case part of an 8.3 name as upper case with a
// case bit. Only ASCII letters change: bytes of a multi-byte UTF-8 character
// are never ASCII.
std::string Cased(std::string text, bool lower) {
    if (lower) std::transform(text.begin(), text.end(), text.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    return text;
}

// Short names are in the OEM code page; a deleted entry's first byte is the
// deletion mark, shown as "?" because it decodes to nothing meaningful.
std::string DecodeShort(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return {};
    if (bytes[0] == kDeletedMark) return "?" + platform::OemToUtf8(bytes.subspan(1));
    if (bytes[0] != kStandsForE5) return platform::OemToUtf8(bytes);
    std::vector<uint8_t> restored(bytes.begin(), bytes.end());
    restored[0] = kDeletedMark;
    return platform::OemToUtf8(restored);
}

size_t TrimmedLength(std::span<const uint8_t> bytes, size_t keep) {
    size_t n = bytes.size();
    while (n > keep && bytes[n - 1] == ' ') --n;
    return n;
}

// One piece of a long-name entry, up to its first zero unit; a unit that
// cannot be converted becomes '?'.
void AppendPiece(std::span<const uint8_t> piece, std::string& text) {
    size_t units = platform::Utf16LeLength(piece, piece.size() / 2);
    text += platform::Utf16LeToUtf8(piece.first(2 * units));
}

}  // namespace

EntryClass ClassOfAttribute(uint8_t a) {
    if (a == kLongNameAttribute) return EntryClass::kLongName;
    if (a <= 0x07 || (a >= 0x20 && a <= 0x27)) return EntryClass::kFile;
    if ((a >= 0x10 && a <= 0x17) || a == 0x30 || a == 0x32 || a == 0x34 || a == 0x36) return EntryClass::kFolder;
    return EntryClass::kOther;
}

std::string ShortFileName(std::span<const uint8_t, kDirEntrySize> entry) {
    std::span<const uint8_t> base(entry.data(), 8), extension(entry.data() + 8, 3);
    std::string name = Cased(DecodeShort(base.first(TrimmedLength(base, 1))), entry[12] & kLowerBase);
    if (std::any_of(extension.begin(), extension.end(), [](uint8_t c) { return c != ' '; })) {
        name += "." + Cased(platform::OemToUtf8(extension), entry[12] & kLowerExtension);
    }
    return name;
}

std::string ShortFolderName(std::span<const uint8_t, kDirEntrySize> entry) {
    std::span<const uint8_t> name(entry.data(), 11);
    if (entry[0] == kDeletedMark && std::all_of(name.begin() + 1, name.end(), [](uint8_t c) { return c == ' '; })) {
        return "?";
    }
    // The base keeps its blanks when an extension follows; each part takes its own case bit.
    size_t kept = TrimmedLength(name, 1);
    std::string base = Cased(DecodeShort(name.first(std::min<size_t>(kept, 8))), entry[12] & kLowerBase);
    if (kept <= 8) return base;
    return base + Cased(platform::OemToUtf8(name.subspan(8, kept - 8)), entry[12] & kLowerExtension);
}

uint8_t ShortNameChecksum(std::span<const uint8_t, kDirEntrySize> entry) {
    uint8_t sum = 0;
    for (size_t k = 0; k < 11; ++k) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + entry[k]);
    return sum;
}

std::string LongName(std::span<const uint8_t> entries) {
    std::string name;
    for (size_t at = 0; at + kDirEntrySize <= entries.size(); at += kDirEntrySize) {
        auto e = entries.subspan(at, kDirEntrySize);
        auto allFf = [](std::span<const uint8_t> bytes) {
            return std::all_of(bytes.begin(), bytes.end(), [](uint8_t c) { return c == 0xFF; });
        };
        std::string text;
        AppendPiece(e.subspan(1, 10), text);
        if (!allFf(e.subspan(14, 4))) AppendPiece(e.subspan(14, 12), text);
        if (!allFf(e.subspan(28, 4))) AppendPiece(e.subspan(28, 4), text);
        // The entry that comes first holds the last part of the name.
        name = text + name;
    }
    if (name.size() > kMaxLongNameBytes) {
        size_t cut = kMaxLongNameBytes;
        while (cut > 0 && (static_cast<uint8_t>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return name;
}

}  // namespace velmora
