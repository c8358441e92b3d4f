// Whole small files read and written at once: files the user names (such as
// saved scan results), never disks or images.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

// The bytes of the regular file at path; nothing when it cannot be opened, is
// not a regular file (a FIFO or device would block or never end) or holds
// more than maxBytes; errno says why then (EISDIR, EINVAL for what is no
// regular file, EFBIG for a file over maxBytes).
std::optional<std::string> ReadWholeFile(const std::string& path, uint64_t maxBytes);

// Replaces path with a file holding bytes: they go to a new file in the same
// folder that is renamed over path only once written, synced and closed, so
// a failure never leaves a partial file at path. A symbolic link at path is
// followed: the file it names is replaced (in that file's folder) and the
// link stays. Only a regular file or a new name is replaced: a folder, a
// device, a FIFO or a socket gives false. False on any failure (the new file
// is removed then, and path is left as it was), errno saying why.
bool ReplaceFile(const std::string& path, std::string_view bytes);

}  // namespace velmora::platform
