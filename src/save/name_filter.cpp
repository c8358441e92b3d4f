#include "save/name_filter.h"

#include <string>

namespace velmora {
namespace {

std::string WithoutStars(std::string_view text) {
    std::string result;
    for (char c : text)
        if (c != '*') result += c;
    return result;
}

std::string Lower(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return result;
}

}  // namespace

bool MatchNameFilter(std::string_view name, std::string_view filter) {
    std::string lowered = Lower(name);
    size_t filterDot = filter.find('.');
    if (filterDot == std::string_view::npos || filterDot == 0)
        return lowered.find(WithoutStars(filter)) != std::string::npos;
    std::string filterBase = WithoutStars(filter.substr(0, filterDot));
    std::string filterExtension = WithoutStars(filter.substr(filterDot + 1));
    size_t nameDot = lowered.find('.');
    std::string nameBase = nameDot == std::string::npos ? lowered : lowered.substr(0, nameDot);
    std::string nameExtension = nameDot == std::string::npos ? lowered : lowered.substr(nameDot + 1);
    return nameBase.find(filterBase) != std::string::npos && nameExtension.find(filterExtension) != std::string::npos;
}

}  // namespace velmora
