#include "support/save_test_support.h"

#include <fstream>
#include <iterator>

namespace velmora::test {

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> ListTree(const std::filesystem::path& folder) {
    std::set<std::string> entries;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        entries.insert(std::filesystem::relative(it->path(), folder).string());
    return entries;
}

}  // namespace velmora::test
