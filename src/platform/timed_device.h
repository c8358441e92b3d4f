// Positioned reads and writes whose every wait is bounded, for copying failing
// disks: a request that has not completed when its bound passes is cancelled
// and given up, and the copy goes on. A request given up may still complete
// later; its buffer stays with it until then, so it never writes into memory
// that was handed out again.
//
// Devices run over io_uring where it can be set up, else (a container that
// forbids it, kernel.io_uring_disabled, or VELMORA_NO_IO_URING=1 in the
// environment when the device is made) over worker threads, with the same
// bounds: a worker that does not answer in time is left behind with its
// request, and the next request goes to a fresh one.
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
    // Starts writing out what was written to length bytes at offset and
    // returns without waiting for it, so that the Flush at the end has little
    // left; the request is given up when bound passes.
    virtual void StartWriteBack(uint64_t offset, uint64_t length, std::chrono::milliseconds bound) = 0;
    // Writes what the system still holds for the device; false on an error
    // or when that takes longer than ten minutes.
    virtual bool Flush() = 0;
    virtual std::optional<uint64_t> Size() const = 0;
};

// A disk or image to copy from, read-only.
std::unique_ptr<TimedDevice> OpenTimedSource(const std::string& path, OpenError* error);
// An image file to copy into, made anew: a name that exists (a symbolic link
// included) fails with EEXIST. With replace, an existing regular file (also
// through links) is emptied instead; anything else is refused unopened.
std::unique_ptr<TimedDevice> CreateTimedFile(const std::string& path, bool replace, OpenError* error);
// A disk (or an existing image file) to copy onto, opened exclusively: a block
// device that is mounted or otherwise in use is refused.
std::unique_ptr<TimedDevice> OpenTimedTarget(const std::string& path, OpenError* error);
// Takes fd for good (it is closed with the device): a regular file or block
// device (blockDevice) the caller opened and checked, read-only for a source.
// Made as the functions above make theirs; nullptr only for fd < 0.
std::unique_ptr<TimedDevice> AdoptTimedDevice(int fd, bool blockDevice);

// Whether device runs over io_uring rather than worker threads.
bool UsesIoUring(const TimedDevice& device);

}  // namespace velmora::platform
