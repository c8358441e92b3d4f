#pragma once

#include <string>

#include "disk/device_opener.h"
#include "disk/disk_model.h"

namespace velmora {

// Opens a raw disk image (a regular file or a block device) read-only through
// open and appends it to disks with the partitions found in it. On failure
// nothing is appended and error tells why.
bool OpenImageFile(DiskList& disks, const std::string& path, platform::OpenError* error,
                   const DeviceOpener& open = OpenSharedDevice);

}  // namespace velmora
