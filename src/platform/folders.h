// Folders of the save target.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::platform {

// True when path is a folder; a symbolic link is not followed, so a link
// planted where a folder is expected is never written through.
bool IsFolder(const std::string& path);

// True when path is a symbolic link, a dangling one included.
bool IsSymbolicLink(const std::string& path);

// Creates one folder (mode 0755); true when path is a folder afterwards.
// errorCode, when given, receives mkdir's errno (0 when it made the folder).
bool CreateFolder(const std::string& path, int* errorCode = nullptr);

// Bytes available to an unprivileged user on the file system holding path.
std::optional<uint64_t> FreeBytes(const std::string& path);

}  // namespace velmora::platform
