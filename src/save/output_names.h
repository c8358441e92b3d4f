// Names of the files and folders written below a save target. Every part
// comes from disk data, so each is made a single harmless path component.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// Longest name a Linux file system takes for one component.
constexpr size_t kMaxNameBytes = 255;

// A name prepared for the target file system: invalid UTF-8 sequences become
// '?', then each of ? / : * \ " < > | becomes '$'.
std::string CleanFileName(std::string_view name);

// One path component: '/' and NUL become '$'; "", "." and ".." become "$";
// longer than 255 bytes it is cut on a character boundary, keeping the
// extension.
std::string CleanPathPart(std::string_view part);

// part cut to at most maxBytes on a UTF-8 character boundary; the extension
// (from the last dot) is kept when it leaves room for the rest.
std::string CutPathPart(std::string_view part, size_t maxBytes);

// A FAT node's name as written: CleanFileName, then CleanPathPart.
std::string OutputName(std::string_view name);

// folder + "/" + part.
std::string JoinOutputPath(std::string_view folder, std::string_view part);

// The FAT writers' extension: the text after the last dot; a name without a
// dot gives the whole name, a name whose only dot is its first character an
// empty one.
std::string FatExtension(std::string_view name);

}  // namespace velmora
