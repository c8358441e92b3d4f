// Whole-disk block devices as sysfs describes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::platform {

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
};

// Disks (sd*, nvme*n*, vd*, hd*, mmcblk*, xvd*, and loop* with a backing file)
// below sysfsRoot/block, in natural name order; device paths lie in devRoot.
std::vector<BlockDeviceInfo> ListWholeDisks(const std::string& sysfsRoot, const std::string& devRoot);

}  // namespace velmora::platform
