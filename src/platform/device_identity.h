// What a path stands for on this machine, so that a copy can be refused when
// its target would overwrite its source: the same file, the same device, or
// another partition of the same disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace velmora::platform {

struct DiskPlace {
    uint64_t wholeDisk = 0;    // device number of the whole disk
    uint64_t startByte = 0;    // where the device begins on it
    uint64_t sizeBytes = 0;    // its size; 0 when unknown
};

struct PathIdentity {
    bool blockDevice = false;
    uint64_t fileDevice = 0;  // the device of the file system that holds the path
    uint64_t inode = 0;
    std::optional<DiskPlace> place;  // a block device: where it lies on its disk
    // A file or folder: where the block device of its file system lies; none
    // when that file system is not on a block device (tmpfs, FUSE).
    std::optional<DiskPlace> holder;
    // A loop device: the file system device and inode of its backing file.
    std::optional<std::pair<uint64_t, uint64_t>> backingFile;
};

// nullopt when path does not exist.
std::optional<PathIdentity> IdentifyPath(const std::string& path);

}  // namespace velmora::platform
