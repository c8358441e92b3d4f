// Positioned reads and writes whose every wait is bounded, for copying failing
// disks: a request that has not completed when its bound passes is cancelled
// and given up, and the copy goes on. A request given up may still complete
// later; its buffer stays with it until then, so it never writes into memory
// that was handed out again.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/device_handle.h"

namespace velmora::platform {

// A request's buffer, shared with the request while it is in flight: a caller
// that finds it still shared (use_count() > 1) takes a fresh one.
using IoBuffer = std::shared_ptr<std::vector<uint8_t>>;

struct TimedIo {
    uint64_t bytes = 0;  // transferred, from the buffer's start
    int error = 0;       // errno of a failed request; ETIMEDOUT when the bound passed
};

class TimedDevice {
public:
    virtual ~TimedDevice() = default;
    // length bytes at offset into the buffer (length <= its size).
    virtual TimedIo ReadAt(uint64_t offset, const IoBuffer& buffer, size_t length,
                           std::chrono::milliseconds bound) = 0;
    virtual TimedIo WriteAt(uint64_t offset, const IoBuffer& buffer, size_t length,
                            std::chrono::milliseconds bound) = 0;
    // Writes what the system still holds for the device; false on an error.
    virtual bool Flush() = 0;
    virtual std::optional<uint64_t> Size() const = 0;
};

// A device over fd, an open and checked regular file or block device, which
// it takes over.
std::unique_ptr<TimedDevice> AdoptTimedDevice(int fd, bool blockDevice);

// A disk or image to copy from, read-only.
std::unique_ptr<TimedDevice> OpenTimedSource(const std::string& path, OpenError* error);
// An image file to copy into, created or emptied; a block device is refused.
std::unique_ptr<TimedDevice> CreateTimedFile(const std::string& path, OpenError* error);
// A disk (or an existing image file) to copy onto, opened exclusively: a block
// device that is mounted or otherwise in use is refused.
std::unique_ptr<TimedDevice> OpenTimedTarget(const std::string& path, OpenError* error);

}  // namespace velmora::platform
