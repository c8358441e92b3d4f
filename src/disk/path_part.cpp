/*
 * Replaces the bytes and names a path component cannot have, then cuts the length without
 * splitting a UTF-8 character.
 */
#include "disk/path_part.h"

namespace velmora {
namespace {

// The longest prefix of text of at most maxBytes that ends on a character boundary.
std::string_view Utf8Prefix(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // text[end] is the first byte dropped; a continuation byte there means the cut splits a
    // character. "aé" cut to 2 bytes becomes "a".
    size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

std::string CutPathPart(std::string_view part, size_t maxBytes) {
    if (part.size() <= maxBytes) return std::string(part);
    size_t dot = part.rfind('.');
    // A leading dot starts no extension. At 8 bytes, "longname.txt" becomes "long.txt".
    if (dot != std::string_view::npos && dot > 0 && part.size() - dot < maxBytes) {
        std::string_view extension = part.substr(dot);
        return std::string(Utf8Prefix(part.substr(0, dot), maxBytes - extension.size())) + std::string(extension);
    }
    return std::string(Utf8Prefix(part, maxBytes));
}

std::string CleanPathPart(std::string_view part) {
    std::string result(part);
    for (char& c : result)
        if (c == '/' || c == '\0') c = '$';
    if (result.empty() || result == "." || result == "..") return "$";
    return CutPathPart(result, kMaxNameBytes);
}

}  // namespace velmora
