// The kernel's table of mounted file systems.
#pragma once

#include <string>
#include <vector>

#include "platform/block_devices.h"

namespace velmora::platform {

struct MountEntry {
    DeviceNumber device;
    std::string root;        // folder of the file system mounted there ("/" for a whole mount)
    std::string mountPoint;
    std::string source;
};

// Parses a mountinfo file (normally /proc/self/mountinfo), in its order.
std::vector<MountEntry> ReadMountTable(const std::string& mountInfoPath);

}  // namespace velmora::platform
