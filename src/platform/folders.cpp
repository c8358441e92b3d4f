/*
 * Thin wrappers over POSIX calls that check, create and measure folders, reporting failure through
 * return values.
 */
#include "platform/folders.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace velmora::platform {

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsSymbolicLink(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool CreateFolder(const std::string& path, int* errorCode) {
    int result = ::mkdir(path.c_str(), 0755);
    // Saved before IsFolder, whose lstat may change errno. For a folder that already exists the
    // caller gets true together with EEXIST.
    if (errorCode) *errorCode = result == 0 ? 0 : errno;
    return result == 0 || IsFolder(path);
}

std::optional<uint64_t> FreeBytes(const std::string& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
    // The 128-bit product cannot wrap; a result beyond 64 bits is capped at UINT64_MAX.
    unsigned __int128 bytes = static_cast<unsigned __int128>(info.f_bavail) * info.f_frsize;
    return bytes > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(bytes);
}

}  // namespace velmora::platform
