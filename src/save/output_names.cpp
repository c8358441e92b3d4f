#include "save/output_names.h"

namespace velmora {
namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when it is invalid
// (overlong forms, surrogates and values above U+10FFFF included).
size_t Utf8SequenceLength(std::string_view text, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    unsigned char second = byte(i + 1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

// The longest prefix of text of at most maxBytes that ends on a character boundary.
std::string_view Utf8Prefix(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

std::string CleanFileName(std::string_view name) {
    std::string result;
    result.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        size_t length = Utf8SequenceLength(name, i);
        if (length == 0) {
            result += '?';
            ++i;
            continue;
        }
        result.append(name.substr(i, length));
        i += length;
    }
    for (char& c : result) {
        switch (c) {
            case '?': case '/': case ':': case '*': case '\\': case '"': case '<': case '>': case '|': c = '$'; break;
            default: break;
        }
    }
    return result;
}

std::string CutPathPart(std::string_view part, size_t maxBytes) {
    if (part.size() <= maxBytes) return std::string(part);
    size_t dot = part.rfind('.');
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

std::string OutputName(std::string_view name) { return CleanPathPart(CleanFileName(name)); }

std::string JoinOutputPath(std::string_view folder, std::string_view part) {
    std::string path(folder);
    path += '/';
    path += part;
    return path;
}

std::string FatExtension(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::string(name);
    if (dot == 0) return {};
    return std::string(name.substr(dot + 1));
}

}  // namespace velmora
