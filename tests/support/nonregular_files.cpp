/*
 * Creates special files for tests; a failed mknod falls back to a link, while a failed mkfifo
 * throws.
 */
#include "support/nonregular_files.h"

#include <stdexcept>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace velmora::test {

std::filesystem::path MakeNullDevice(const std::filesystem::path& folder, const std::string& name) {
    std::filesystem::path node = folder / name;
    // Major 1, minor 3 is the null device on Linux. If the name is already taken, create_symlink
    // throws.
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) std::filesystem::create_symlink("/dev/null", node);
    return node;
}

std::filesystem::path MakeFifo(const std::filesystem::path& folder, const std::string& name) {
    std::filesystem::path fifo = folder / name;
    if (::mkfifo(fifo.c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + fifo.string() + " failed");
    return fifo;
}

}  // namespace velmora::test
