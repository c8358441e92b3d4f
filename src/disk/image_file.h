#pragma once

#include <string>

#include "disk/disk_model.h"
#include "platform/device_handle.h"

namespace velmora {

// Opens a raw disk image (a regular file or a block device) read-only and
// appends it to disks with the partitions found in it. On failure nothing is
// appended and error tells why.
bool OpenImageFile(DiskList& disks, const std::string& path, platform::OpenError* error);

}  // namespace velmora
