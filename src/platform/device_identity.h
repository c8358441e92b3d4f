// What a path stands for on this machine, so that a copy can be refused when
// its target would overwrite its source: the same file, the same device, or
// another partition of the same disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::platform {

struct DiskPlace {
    uint64_t wholeDisk = 0;    // device number of the whole disk
    uint64_t startByte = 0;    // where the device begins on it
    uint64_t sizeBytes = 0;    // its size; 0 when unknown
};

// A file by its file system's device and its inode.
using FileId = std::pair<uint64_t, uint64_t>;

struct PathIdentity {
    bool blockDevice = false;
    uint64_t fileDevice = 0;  // the device of the file system that holds the path
    uint64_t inode = 0;
    std::optional<DiskPlace> place;  // a block device: where it lies on its disk
    // A file or folder: where the block device of its file system lies; none
    // when that file system is not on a block device (tmpfs, FUSE).
    std::optional<DiskPlace> holder;
    // A loop device: the file system device and inode of its backing file.
    std::optional<FileId> backingFile;
};

// nullopt when path does not exist.
std::optional<PathIdentity> IdentifyPath(const std::string& path);

// What sysfs (mounted at sysfsRoot) says of a block device by its number:
// where it lies on its whole disk; nothing when sysfs does not know it.
std::optional<DiskPlace> PlaceOf(uint64_t device, const std::string& sysfsRoot = "/sys");
// The file a loop device reads and writes, when it is one with a backing file.
std::optional<FileId> BackingFileOf(uint64_t disk, const std::string& sysfsRoot = "/sys");
// The devices a device-mapper or md device is built on, at most 64.
std::vector<uint64_t> SlavesOf(uint64_t device, const std::string& sysfsRoot = "/sys");

}  // namespace velmora::platform
