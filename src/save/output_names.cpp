/*
 * Turns names from disk data into text that can stand as a single path component, and builds paths
 * and extensions. CleanFileName walks the name one UTF-8 sequence at a time and then replaces
 * reserved characters; OutputName passes that result on to CleanPathPart. JoinOutputPath and
 * FatExtension take their text as it is and clean nothing.
 */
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
    // For these four lead bytes the range of the second byte decides: E0 80 80 is overlong, ED A0
    // 80 a surrogate, F4 90 80 80 too large.
    unsigned char second = byte(i + 1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

}  // namespace

std::string CleanFileName(std::string_view name) {
    std::string result;
    result.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        size_t length = Utf8SequenceLength(name, i);
        if (length == 0) {
            result += '?';
            // Skipping a single byte keeps a valid character right after a bad one.
            ++i;
            continue;
        }
        result.append(name.substr(i, length));
        i += length;
    }
    // This runs second so that the '?' put in for bad bytes becomes '$' too; bytes of longer
    // sequences are 0x80 or more and match no case.
    for (char& c : result) {
        switch (c) {
            case '?': case '/': case ':': case '*': case '\\': case '"': case '<': case '>': case '|': c = '$'; break;
            default: break;
        }
    }
    return result;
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
