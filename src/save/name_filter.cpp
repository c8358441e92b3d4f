#include "save/name_filter.h"

#include <string>
#include <vector>

namespace velmora {
namespace {

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Folded(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = FoldAscii(c);
    return result;
}

// The text cut into characters: a UTF-8 sequence with all its continuation
// bytes, or one byte that starts no valid sequence.
std::vector<std::string_view> Characters(std::string_view text) {
    std::vector<std::string_view> characters;
    for (size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                      : lead >= 0xF0 && lead <= 0xF4                    ? 4
                                                                        : 1;
        if (i + length > text.size()) length = 1;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                length = 1;
                break;
            }
        }
        characters.push_back(text.substr(i, length));
        i += length;
    }
    return characters;
}

// Whether some run of the text's characters matches the whole pattern, '*'
// matching any run and '?' any one character: the pattern framed by '*'s,
// matched greedily, stepping back to the last '*' on a mismatch.
bool ContainsPattern(std::string_view text, std::string_view pattern) {
    auto t = Characters(text);
    auto p = Characters(pattern);
    size_t ti = 0, pi = 0;
    // The frame's leading '*': the pattern may start at any character.
    size_t afterStar = 0, starText = 0;
    while (ti < t.size()) {
        if (pi == p.size()) return true;  // the frame's trailing '*' takes the rest
        if (p[pi] == "*") {
            afterStar = ++pi;
            starText = ti;
        } else if (p[pi] == "?" || p[pi] == t[ti]) {
            ++pi;
            ++ti;
        } else {
            pi = afterStar;
            ti = ++starText;
        }
    }
    while (pi < p.size() && p[pi] == "*") ++pi;
    return pi == p.size();
}

}  // namespace

bool MatchNameFilter(std::string_view name, std::string_view filter) {
    std::string foldedName = Folded(name);
    std::string foldedFilter = Folded(filter);
    std::string_view n = foldedName, f = foldedFilter;
    size_t filterDot = f.find('.');
    if (filterDot == std::string_view::npos || filterDot == 0) return ContainsPattern(n, f);
    size_t nameDot = n.find('.');
    std::string_view nameBase = nameDot == std::string_view::npos ? n : n.substr(0, nameDot);
    std::string_view nameExtension = nameDot == std::string_view::npos ? n : n.substr(nameDot + 1);
    return ContainsPattern(nameBase, f.substr(0, filterDot)) && ContainsPattern(nameExtension, f.substr(filterDot + 1));
}

}  // namespace velmora
