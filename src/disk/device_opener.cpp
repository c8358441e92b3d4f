/*
 * Opens a device read-only and moves the open handle into shared ownership, or returns null when
 * opening failed.
 */
#include "disk/device_opener.h"

namespace velmora {

SharedDevice OpenSharedDevice(const std::string& path, platform::OpenError* error) {
    auto device = platform::DeviceHandle::OpenReadOnly(path, error);
    if (!device.IsOpen()) return nullptr;
    return std::make_shared<const platform::DeviceHandle>(std::move(device));
}

}  // namespace velmora
