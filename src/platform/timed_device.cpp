#include "platform/timed_device.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/timed_backends.h"

namespace velmora::platform {
namespace {

OpenError ErrorOf(int code, const std::string& path, const std::string& what = {}) {
    return OpenError{code, path + ": " + (what.empty() ? std::string(std::strerror(code)) : what)};
}

// VELMORA_NO_IO_URING=1 makes every device run on worker threads, as where
// io_uring is not allowed.
bool IoUringRefused() {
    const char* value = std::getenv("VELMORA_NO_IO_URING");
    return value && *value && std::strcmp(value, "0") != 0;
}

std::unique_ptr<TimedDevice> Open(const std::string& path, int flags, bool fileOnly, OpenError* error) {
    // O_NONBLOCK so that a FIFO cannot hang the open; it is refused below.
    int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) {
        int code = errno;
        if (error) {
            *error = code == EBUSY ? ErrorOf(code, path, "is mounted or in use by another program") : ErrorOf(code, path);
        }
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))) {
        ::close(fd);
        if (error) *error = ErrorOf(EINVAL, path, "not a regular file or block device");
        return nullptr;
    }
    if (fileOnly && !S_ISREG(st.st_mode)) {
        // A disk is written only as a disk target, opened exclusively.
        ::close(fd);
        if (error) *error = ErrorOf(EINVAL, path, "is a disk, not a file: copy onto it as a disk");
        return nullptr;
    }
    return AdoptTimedDevice(fd, S_ISBLK(st.st_mode));
}

}  // namespace

bool RequestFits(uint64_t offset, const IoBuffer& buffer, size_t length) {
    return buffer && length <= buffer->size() && length <= UINT_MAX && offset <= static_cast<uint64_t>(INT64_MAX);
}

std::optional<uint64_t> DeviceSize(int fd, bool blockDevice) {
    if (blockDevice) {
        uint64_t bytes = 0;
        if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0) return std::nullopt;
        return bytes;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

std::unique_ptr<TimedDevice> AdoptTimedDevice(int fd, bool blockDevice) {
    if (fd < 0) return nullptr;
    // Requests are to wait, within their bounds: on a non-blocking file
    // io_uring would answer EAGAIN instead.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!IoUringRefused()) {
        if (auto device = MakeUringDevice(fd, blockDevice)) return device;
    }
    return MakeThreadDevice(fd, blockDevice);
}

std::unique_ptr<TimedDevice> OpenTimedSource(const std::string& path, OpenError* error) {
    return Open(path, O_RDONLY, false, error);
}

std::unique_ptr<TimedDevice> CreateTimedFile(const std::string& path, OpenError* error) {
    return Open(path, O_WRONLY | O_CREAT | O_TRUNC, true, error);
}

std::unique_ptr<TimedDevice> OpenTimedTarget(const std::string& path, OpenError* error) {
    // O_EXCL on a block device refuses it while it is mounted.
    return Open(path, O_WRONLY | O_EXCL, false, error);
}

}  // namespace velmora::platform
