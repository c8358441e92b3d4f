/*
 * Turns paths and device numbers into places on disks by reading small files below sysfs.
 * IdentifyPath stats a path, then asks PlaceOf where the block device it names lies, and where the
 * file system holding it lies; BackingFileOf and SlavesOf lead from a stacked device to what is
 * under it. A failed lookup comes back as an empty result, and the functions share no state.
 */
#include "platform/device_identity.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace velmora::platform {
namespace {

constexpr size_t kMaxSlaves = 64;

std::optional<uint64_t> ReadNumber(const std::string& file) {
    std::ifstream in(file);
    uint64_t value = 0;
    if (!(in >> value)) return std::nullopt;
    return value;
}

std::optional<uint64_t> ReadDeviceNumber(const std::string& file) {
    std::ifstream in(file);
    unsigned major = 0, minor = 0;
    char colon = 0;
    if (!(in >> major >> colon >> minor) || colon != ':') return std::nullopt;
    return makedev(major, minor);
}

// Device 8:1 gives sysfsRoot/dev/block/8:1, a symbolic link in sysfs to the folder of the device
// itself.
std::string DeviceFolder(uint64_t device, const std::string& sysfsRoot) {
    return sysfsRoot + "/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

}  // namespace

// A partition names its disk one folder up, and its start and size in
// 512-byte sectors.
std::optional<DiskPlace> PlaceOf(uint64_t device, const std::string& sysfsRoot) {
    std::string folder = DeviceFolder(device, sysfsRoot);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
    DiskPlace place{device, 0, ReadNumber(folder + "/size").value_or(0) * 512};
    if (ReadNumber(folder + "/partition")) {
        // The kernel follows the link before it applies "..", so this reads the dev file of the
        // disk's folder and not one in dev/block.
        auto disk = ReadDeviceNumber(folder + "/../dev");
        if (!disk) return std::nullopt;
        place.wholeDisk = *disk;
        // A start of 2048 sectors becomes byte 1048576.
        place.startByte = ReadNumber(folder + "/start").value_or(0) * 512;
    }
    return place;
}

std::optional<FileId> BackingFileOf(uint64_t disk, const std::string& sysfsRoot) {
    std::ifstream in(DeviceFolder(disk, sysfsRoot) + "/loop/backing_file");
    std::string file;
    struct stat st {};
    // getline drops the newline that ends the sysfs value, which would otherwise become part of
    // the path given to stat.
    if (!std::getline(in, file) || ::stat(file.c_str(), &st) != 0) return std::nullopt;
    return FileId(st.st_dev, st.st_ino);
}

std::vector<uint64_t> SlavesOf(uint64_t device, const std::string& sysfsRoot) {
    std::vector<uint64_t> slaves;
    std::error_code ec;
    // With ec given, a folder that cannot be opened yields the end iterator, so the list stays
    // empty instead of an exception leaving here.
    for (const auto& entry : std::filesystem::directory_iterator(DeviceFolder(device, sysfsRoot) + "/slaves", ec)) {
        if (slaves.size() == kMaxSlaves) break;
        if (auto number = ReadDeviceNumber(entry.path().string() + "/dev")) slaves.push_back(*number);
    }
    return slaves;
}

std::optional<PathIdentity> IdentifyPath(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    PathIdentity identity;
    identity.blockDevice = S_ISBLK(st.st_mode);
    identity.fileDevice = st.st_dev;
    identity.inode = st.st_ino;
    if (identity.blockDevice) {
        identity.place = PlaceOf(st.st_rdev);
        // Asked of the whole disk, since a partition of a loop device has no loop folder of its
        // own.
        if (identity.place) identity.backingFile = BackingFileOf(identity.place->wholeDisk);
    }
    identity.holder = PlaceOf(st.st_dev);
    return identity;
}

}  // namespace velmora::platform
