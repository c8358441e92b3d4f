/*
 * Helpers that fill in save options, read files and folder trees back from disk, and format a time
 * for comparison. They share no state, and a path that cannot be opened gives an empty result, not
 * an error.
 */
#include "support/save_test_support.h"

#include <ctime>
#include <fstream>

namespace velmora::test {

SaveOptions WithTarget(std::string folder) {
    SaveOptions options;
    options.targetFolder = std::move(folder);
    return options;
}

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path) {
    // Opened at the end so that tellg() gives the size; seekg(0) must then come before the read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

std::set<std::string> ListTree(const std::filesystem::path& folder) {
    std::set<std::string> entries;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        entries.insert(std::filesystem::relative(it->path(), folder).string());
    return entries;
}

std::string ShownNtfsTime(int64_t seconds) {
    // Shifted before gmtime_r, so its UTC fields already read as UTC+8: 0 gives "1970-01-01
    // 08:00:00".
    std::time_t shifted = seconds + 8 * 3600;
    std::tm parts{};
    gmtime_r(&shifted, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

}  // namespace velmora::test
