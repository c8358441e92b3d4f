// Whole-disk block devices as sysfs describes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::platform {

// Whether the process runs with root's rights, which open any drive the
// system lets anyone open.
bool RunsAsRoot();

struct DeviceNumber {
    uint32_t major = 0;
    uint32_t minor = 0;
    auto operator<=>(const DeviceNumber&) const = default;
};

struct BlockPartitionInfo {
    DeviceNumber number;
    uint64_t startSector = 0;  // in 512-byte units, as sysfs counts
};

struct BlockDeviceInfo {
    std::string name;        // "sda"
    std::string devicePath;  // "/dev/sda"
    std::string vendor;      // attribute texts as read (bounded), empty when absent
    std::string model;
    std::string revision;
    bool removable = false;
    DeviceNumber number;
    std::vector<BlockPartitionInfo> partitions;
    std::string backingFile;  // loop devices: the file behind them, as sysfs names it
};

// Every whole disk below sysfsRoot/block, device paths in devRoot: first the
// drives (sd*, nvme*n*, vd*, hd*, mmcblk*, xvd*), then the loop devices with
// a backing file, each group in natural name order ("loop2" before "loop10").
// Loop devices over squashfs images (IsSquashfsLoop) are left out: a system
// with snaps has dozens of them, and they would bury the drives.
std::vector<BlockDeviceInfo> ListWholeDisks(const std::string& sysfsRoot, const std::string& devRoot);

// Whether the loop device whose sysfs folder is loopDir, with that backing
// file, is a read-only squashfs image (a snap, or a live system's root):
//   - its "ro" attribute is 1 (a loop device that can be written is someone's
//     working disk, whatever it holds), and
//   - the backing file, when it is a regular file that can be opened, starts
//     with the squashfs magic "hsqs"; when it cannot be read (no permission,
//     deleted, or not in this mount namespace) its name decides: it ends in
//     ".snap" (after the " (deleted)" the kernel appends to a deleted file).
bool IsSquashfsLoop(const std::string& loopDir, const std::string& backingFile);

}  // namespace velmora::platform
