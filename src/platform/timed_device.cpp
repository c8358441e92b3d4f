#include "platform/timed_device.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <liburing.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace velmora::platform {
namespace {

// How long past its bound a cancelled request is waited for before it is
// given up: cancelling a read that is stuck in a driver can take as long as
// the driver does.
constexpr auto kCancelGrace = std::chrono::milliseconds(250);
// Requests given up and still in flight; past this many every further request
// fails at once, as the device no longer answers.
constexpr size_t kMaxAbandoned = 256;
constexpr uint64_t kTimeoutTag = 0;

// Buffers of requests still in flight when their device was closed: the
// kernel may yet write into them, so they are kept for the life of the
// process.
std::mutex graveyardMutex;
std::vector<IoBuffer>* graveyard = new std::vector<IoBuffer>;

OpenError ErrorOf(int code, const std::string& path, const std::string& what = {}) {
    return OpenError{code, path + ": " + (what.empty() ? std::string(std::strerror(code)) : what)};
}

class UringDevice final : public TimedDevice {
public:
    static std::unique_ptr<TimedDevice> Open(const std::string& path, int flags, bool fileOnly, OpenError* error) {
        int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
        if (fd < 0) {
            int code = errno;
            if (error) {
                *error = code == EBUSY ? ErrorOf(code, path, "is mounted or in use by another program")
                                       : ErrorOf(code, path);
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
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        auto device = std::unique_ptr<UringDevice>(new UringDevice(fd, S_ISBLK(st.st_mode)));
        int code = io_uring_queue_init(16, &device->ring_, 0);
        if (code < 0) {
            device->ringReady_ = false;
            if (error) *error = ErrorOf(-code, path, std::string("cannot set up io_uring: ") + std::strerror(-code));
            return nullptr;
        }
        return device;
    }

    static std::unique_ptr<TimedDevice> Adopt(int fd, bool block) {
        auto device = std::unique_ptr<UringDevice>(new UringDevice(fd, block));
        if (io_uring_queue_init(16, &device->ring_, 0) < 0) {
            device->ringReady_ = false;
            return nullptr;
        }
        return device;
    }

    ~UringDevice() override {
        if (ringReady_) {
            // What the kernel still holds keeps its buffer for good.
            std::lock_guard lock(graveyardMutex);
            for (auto& [tag, request] : inFlight_) graveyard->push_back(std::move(request.buffer));
            io_uring_queue_exit(&ring_);
        }
        ::close(fd_);
    }

    TimedIo ReadAt(uint64_t offset, const IoBuffer& buffer, size_t length, std::chrono::milliseconds bound) override {
        return Submit(false, offset, buffer, length, bound);
    }
    TimedIo WriteAt(uint64_t offset, const IoBuffer& buffer, size_t length, std::chrono::milliseconds bound) override {
        return Submit(true, offset, buffer, length, bound);
    }

    bool Flush() override { return ::fdatasync(fd_) == 0; }

    std::optional<uint64_t> Size() const override {
        if (block_) {
            uint64_t bytes = 0;
            if (::ioctl(fd_, BLKGETSIZE64, &bytes) != 0) return std::nullopt;
            return bytes;
        }
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return std::nullopt;
        return static_cast<uint64_t>(st.st_size);
    }

private:
    struct Request {
        IoBuffer buffer;
        bool done = false;
        int result = 0;
    };

    UringDevice(int fd, bool block) : fd_(fd), block_(block) {}

    TimedIo Submit(bool write, uint64_t offset, const IoBuffer& buffer, size_t length,
                   std::chrono::milliseconds bound) {
        if (!buffer || length > buffer->size() || offset > static_cast<uint64_t>(INT64_MAX)) return {0, EINVAL};
        Reap(std::chrono::milliseconds(0), 0);
        if (inFlight_.size() >= kMaxAbandoned) return {0, ETIMEDOUT};
        // Every call submits what it prepares, so the queue is empty here.
        if (io_uring_sq_space_left(&ring_) < 2) return {0, EAGAIN};
        io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
        io_uring_sqe* timeout = io_uring_get_sqe(&ring_);
        uint64_t tag = ++lastTag_;
        if (write)
            io_uring_prep_write(sqe, fd_, buffer->data(), static_cast<unsigned>(length), offset);
        else
            io_uring_prep_read(sqe, fd_, buffer->data(), static_cast<unsigned>(length), offset);
        sqe->flags |= IOSQE_IO_LINK;
        io_uring_sqe_set_data64(sqe, tag);
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(bound);
        __kernel_timespec span{seconds.count(), (bound - seconds).count() * 1000000};
        io_uring_prep_link_timeout(timeout, &span, 0);
        io_uring_sqe_set_data64(timeout, kTimeoutTag);
        inFlight_[tag] = Request{buffer};
        if (int code = io_uring_submit(&ring_); code < 0) {
            inFlight_.erase(tag);
            return {0, -code};
        }
        Reap(bound + kCancelGrace, tag);
        auto it = inFlight_.find(tag);
        if (!it->second.done) return {0, ETIMEDOUT};  // given up: it keeps its buffer
        int result = it->second.result;
        inFlight_.erase(it);
        if (result == -ECANCELED || result == -EINTR) return {0, ETIMEDOUT};
        if (result < 0) return {0, -result};
        return {static_cast<uint64_t>(result), 0};
    }

    // Takes the completions that arrive within wait, until request tag (when
    // not 0) has completed. Requests given up earlier are dropped with their
    // buffers as their completions come in.
    void Reap(std::chrono::milliseconds wait, uint64_t tag) {
        auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            io_uring_cqe* cqe = nullptr;
            auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() < 0) left = std::chrono::nanoseconds(0);
            __kernel_timespec span{left.count() / 1000000000, left.count() % 1000000000};
            int code = left.count() == 0 ? io_uring_peek_cqe(&ring_, &cqe) : io_uring_wait_cqe_timeout(&ring_, &cqe, &span);
            if (code == -EINTR) continue;
            if (code < 0 || !cqe) return;
            uint64_t done = io_uring_cqe_get_data64(cqe);
            int result = cqe->res;
            io_uring_cqe_seen(&ring_, cqe);
            if (done == kTimeoutTag) continue;
            auto it = inFlight_.find(done);
            if (it == inFlight_.end()) continue;
            if (done != tag) {
                inFlight_.erase(it);
                continue;
            }
            it->second.done = true;
            it->second.result = result;
            return;
        }
    }

    int fd_;
    bool block_;
    bool ringReady_ = true;
    io_uring ring_{};
    uint64_t lastTag_ = kTimeoutTag;
    std::map<uint64_t, Request> inFlight_;
};

}  // namespace

std::unique_ptr<TimedDevice> AdoptTimedDevice(int fd, bool blockDevice) { return UringDevice::Adopt(fd, blockDevice); }

std::unique_ptr<TimedDevice> OpenTimedSource(const std::string& path, OpenError* error) {
    return UringDevice::Open(path, O_RDONLY, false, error);
}

std::unique_ptr<TimedDevice> CreateTimedFile(const std::string& path, OpenError* error) {
    return UringDevice::Open(path, O_WRONLY | O_CREAT | O_TRUNC, true, error);
}

std::unique_ptr<TimedDevice> OpenTimedTarget(const std::string& path, OpenError* error) {
    // O_EXCL on a block device refuses it while it is mounted.
    return UringDevice::Open(path, O_WRONLY | O_EXCL, false, error);
}

}  // namespace velmora::platform
