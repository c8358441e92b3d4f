// How the engines open a disk or an image file by its path. A front end may
// hand in its own opener (devices a privileged helper opened, an image held
// in memory); every engine that opens by path takes one, OpenSharedDevice
// when none is given.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/device_handle.h"

namespace velmora {

using SharedDevice = std::shared_ptr<const platform::DeviceHandle>;
// Opens path read-only; nullptr when it cannot be opened, with error (when
// given) saying why.
using DeviceOpener = std::function<SharedDevice(const std::string& path, platform::OpenError* error)>;

// The opener of the platform: platform::DeviceHandle::OpenReadOnly.
SharedDevice OpenSharedDevice(const std::string& path, platform::OpenError* error = nullptr);

}  // namespace velmora
