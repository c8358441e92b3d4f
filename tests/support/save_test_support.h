// Reading back what a save wrote below its target folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "save/save_options.h"

namespace velmora::test {

// The default options with a target folder.
SaveOptions WithTarget(std::string folder);

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path);

// The browser's text of an NTFS time given in seconds since 1970 (UTC + 8
// hours), made apart from the engine's own.
std::string ShownNtfsTime(int64_t seconds);

// Every entry below folder, as paths relative to it ("docs", "docs/a.txt").
// Symbolic links are listed, never followed.
std::set<std::string> ListTree(const std::filesystem::path& folder);

}  // namespace velmora::test
