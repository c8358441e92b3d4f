// TimedDevice over io_uring: each request is linked to a timeout, so the
// kernel cancels it when its bound passes.
#include <fcntl.h>
#include <liburing.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <vector>

#include "platform/timed_backends.h"

namespace velmora::platform {
namespace {

// How long past its bound a cancelled request is waited for before it is
// given up: cancelling a read that is stuck in a driver can take as long as
// the driver does.
constexpr auto kCancelGrace = std::chrono::milliseconds(250);
constexpr uint64_t kTimeoutTag = 0;

// Buffers of requests still in flight when their device was closed: the
// kernel may yet write into them, so they are kept for the life of the
// process.
std::mutex graveyardMutex;
std::vector<IoBuffer>* graveyard = new std::vector<IoBuffer>;

class UringDevice final : public TimedDevice {
public:
    UringDevice(int fd, bool block) : fd_(fd), block_(block) {
        ringReady_ = io_uring_queue_init(16, &ring_, 0) == 0;
    }

    ~UringDevice() override {
        // Without a ring the fd was never taken.
        if (!ringReady_) return;
        {
            // What the kernel still holds keeps its buffer for good.
            std::lock_guard lock(graveyardMutex);
            for (auto& [tag, request] : inFlight_) graveyard->push_back(std::move(request.buffer));
        }
        io_uring_queue_exit(&ring_);
        ::close(fd_);
    }

    bool Ready() const { return ringReady_; }

    TimedIo ReadAt(uint64_t offset, const IoBuffer& buffer, size_t length, std::chrono::milliseconds bound) override {
        return Submit(IoOp::kRead, offset, buffer, length, bound);
    }
    TimedIo WriteAt(uint64_t offset, const IoBuffer& buffer, size_t length, std::chrono::milliseconds bound) override {
        return Submit(IoOp::kWrite, offset, buffer, length, bound);
    }
    void StartWriteBack(uint64_t offset, uint64_t length, std::chrono::milliseconds bound) override {
        if (length > UINT_MAX || offset > static_cast<uint64_t>(INT64_MAX)) return;
        // Not waited for: its completion is dropped as it comes in, as a
        // given-up request's is.
        int error = 0;
        Queue(IoOp::kWriteBack, offset, nullptr, static_cast<size_t>(length), bound, error);
    }
    bool Flush() override { return Submit(IoOp::kSync, 0, nullptr, 0, kFlushBound).error == 0; }
    std::optional<uint64_t> Size() const override { return DeviceSize(fd_, block_); }

private:
    struct Request {
        IoBuffer buffer;
        bool done = false;
        int result = 0;
    };

    TimedIo Submit(IoOp op, uint64_t offset, const IoBuffer& buffer, size_t length, std::chrono::milliseconds bound) {
        if (op != IoOp::kSync && !RequestFits(offset, buffer, length)) return {0, EINVAL};
        int error = 0;
        uint64_t tag = Queue(op, offset, buffer, length, bound, error);
        if (tag == kTimeoutTag) return {0, error};
        Reap(bound + kCancelGrace, tag);
        auto it = inFlight_.find(tag);
        if (!it->second.done) return {0, ETIMEDOUT};  // given up: it keeps its buffer
        int result = it->second.result;
        inFlight_.erase(it);
        if (result == -ECANCELED || result == -EINTR) return {0, ETIMEDOUT};
        if (result < 0) return {0, -result};
        return {static_cast<uint64_t>(result), 0};
    }

    // Submits one request linked to its timeout: its tag, or kTimeoutTag with
    // error set when it could not be asked.
    uint64_t Queue(IoOp op, uint64_t offset, const IoBuffer& buffer, size_t length, std::chrono::milliseconds bound,
                   int& error) {
        Reap(std::chrono::milliseconds(0), 0);
        error = inFlight_.size() >= kMaxAbandoned ? ETIMEDOUT : 0;
        // Every call submits what it prepares, so the queue is empty here.
        if (error == 0 && io_uring_sq_space_left(&ring_) < 2) error = EAGAIN;
        if (error != 0) return kTimeoutTag;
        io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
        io_uring_sqe* timeout = io_uring_get_sqe(&ring_);
        uint64_t tag = ++lastTag_;
        switch (op) {
            case IoOp::kRead:
                io_uring_prep_read(sqe, fd_, buffer->data(), static_cast<unsigned>(length), offset);
                break;
            case IoOp::kWrite:
                io_uring_prep_write(sqe, fd_, buffer->data(), static_cast<unsigned>(length), offset);
                break;
            case IoOp::kWriteBack:
                io_uring_prep_sync_file_range(sqe, fd_, static_cast<unsigned>(length), offset, SYNC_FILE_RANGE_WRITE);
                break;
            case IoOp::kSync: io_uring_prep_fsync(sqe, fd_, IORING_FSYNC_DATASYNC); break;
        }
        sqe->flags |= IOSQE_IO_LINK;
        io_uring_sqe_set_data64(sqe, tag);
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(bound);
        __kernel_timespec span{seconds.count(), (bound - seconds).count() * 1000000};
        io_uring_prep_link_timeout(timeout, &span, 0);
        io_uring_sqe_set_data64(timeout, kTimeoutTag);
        inFlight_[tag] = Request{buffer};
        if (int code = io_uring_submit(&ring_); code < 0) {
            inFlight_.erase(tag);
            error = -code;
            return kTimeoutTag;
        }
        return tag;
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
    bool ringReady_ = false;
    io_uring ring_{};
    uint64_t lastTag_ = kTimeoutTag;
    std::map<uint64_t, Request> inFlight_;
};

}  // namespace

std::unique_ptr<TimedDevice> MakeUringDevice(int fd, bool blockDevice) {
    auto device = std::make_unique<UringDevice>(fd, blockDevice);
    if (!device->Ready()) return nullptr;
    return device;
}

bool UsesIoUring(const TimedDevice& device) { return dynamic_cast<const UringDevice*>(&device) != nullptr; }

}  // namespace velmora::platform
