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

// path opened with flags, or -1 with error filled: only a regular file or a
// block device (with fileOnly, only a regular file) is kept open.
int OpenChecked(const std::string& path, int flags, bool fileOnly, OpenError* error, struct stat& st) {
    // O_NONBLOCK so that a FIFO cannot hang the open; it is refused below.
    int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) {
        int code = errno;
        if (error) {
            *error = code == EBUSY ? ErrorOf(code, path, "is mounted or in use by another program") : ErrorOf(code, path);
        }
        return -1;
    }
    if (::fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))) {
        ::close(fd);
        if (error) *error = ErrorOf(EINVAL, path, "not a regular file or block device");
        return -1;
    }
    if (fileOnly && !S_ISREG(st.st_mode)) {
        // A disk is written only as a disk target, opened exclusively.
        ::close(fd);
        if (error) *error = ErrorOf(EINVAL, path, "is a disk, not a file: copy onto it as a disk");
        return -1;
    }
    return fd;
}

std::unique_ptr<TimedDevice> Open(const std::string& path, int flags, bool fileOnly, OpenError* error) {
    struct stat st {};
    int fd = OpenChecked(path, flags, fileOnly, error, st);
    return fd < 0 ? nullptr : AdoptTimedDevice(fd, S_ISBLK(st.st_mode));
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

std::unique_ptr<TimedDevice> CreateTimedFile(const std::string& path, bool replace, OpenError* error) {
    // O_EXCL also refuses a symbolic link of that name, a dangling one included.
    if (!replace) return Open(path, O_WRONLY | O_CREAT | O_EXCL, true, error);
    // What is there is looked at before it is opened: opening a device or a
    // FIFO can have effects of its own.
    struct stat found {};
    bool exists = ::stat(path.c_str(), &found) == 0;
    if (exists && !S_ISREG(found.st_mode)) {
        if (error) *error = ErrorOf(EINVAL, path, "not a regular file");
        return nullptr;
    }
    struct stat st {};
    int fd = OpenChecked(path, O_WRONLY | O_CREAT, true, error, st);
    if (fd < 0) return nullptr;
    // Emptied only when it is still the file looked at.
    bool same = !exists || (st.st_dev == found.st_dev && st.st_ino == found.st_ino);
    if (!same || ::ftruncate(fd, 0) != 0) {
        int code = same ? errno : EAGAIN;
        ::close(fd);
        if (error) *error = same ? ErrorOf(code, path) : ErrorOf(code, path, "was replaced while it was opened");
        return nullptr;
    }
    return AdoptTimedDevice(fd, false);
}

std::unique_ptr<TimedDevice> OpenTimedTarget(const std::string& path, OpenError* error) {
    // O_EXCL on a block device refuses it while it is mounted.
    return Open(path, O_WRONLY | O_EXCL, false, error);
}

}  // namespace velmora::platform
