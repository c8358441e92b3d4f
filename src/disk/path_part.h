// One component of a path written from disk data (a recovered file's or
// folder's name), made harmless: it can neither climb out of nor split the
// folder it is written into, and it fits a Linux file system's name limit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// Longest name a Linux file system takes for one component.
constexpr size_t kMaxNameBytes = 255;

// One path component: '/' and NUL become '$'; "", "." and ".." become "$";
// longer than 255 bytes it is cut on a character boundary, keeping the
// extension.
std::string CleanPathPart(std::string_view part);

// part cut to at most maxBytes on a UTF-8 character boundary; the extension
// (from the last dot) is kept when it leaves room for the rest.
std::string CutPathPart(std::string_view part, size_t maxBytes);

}  // namespace velmora
