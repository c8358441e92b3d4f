// Names of the files and folders written below a save target. Every part
// comes from disk data, so each is made a single harmless path component.
#pragma once

#include <string>
#include <string_view>

#include "disk/path_part.h"

namespace velmora {

// A name prepared for the target file system: invalid UTF-8 sequences become
// '?', then each of ? / : * \ " < > | becomes '$'.
std::string CleanFileName(std::string_view name);

// A FAT node's name as written: CleanFileName, then CleanPathPart.
std::string OutputName(std::string_view name);

// folder + "/" + part.
std::string JoinOutputPath(std::string_view folder, std::string_view part);

// The FAT writers' extension: the text after the last dot; a name without a
// dot gives the whole name, a name whose only dot is its first character an
// empty one.
std::string FatExtension(std::string_view name);

}  // namespace velmora
