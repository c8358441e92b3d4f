// The two ways a TimedDevice runs, and what they share; timed_device.cpp
// picks one for each device.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/timed_device.h"

namespace velmora::platform {

// Requests given up and still in flight on one device; past this many every
// further request fails at once, as the device no longer answers.
constexpr size_t kMaxAbandoned = 256;
// fdatasync may have to write out all the system holds for a slow disk; the
// bound only keeps a dead one from hanging the job for good.
constexpr std::chrono::milliseconds kFlushBound{std::chrono::minutes(10)};

enum class IoOp { kRead, kWrite, kWriteBack, kSync };

// Whether a read or write can be asked: a buffer holding length bytes, a
// length io_uring can take, an offset a file position can hold.
bool RequestFits(uint64_t offset, const IoBuffer& buffer, size_t length);

// The size of fd's regular file, or of its block device.
std::optional<uint64_t> DeviceSize(int fd, bool blockDevice);

// Over io_uring with linked timeouts, taking fd; nullptr, with fd left to the
// caller, when io_uring cannot be set up here.
std::unique_ptr<TimedDevice> MakeUringDevice(int fd, bool blockDevice);

// pread/pwrite/fdatasync on a worker thread, taking fd. A worker that does not
// answer in time is left behind with its request; the next one starts fresh.
std::unique_ptr<TimedDevice> MakeThreadDevice(int fd, bool blockDevice);

}  // namespace velmora::platform
