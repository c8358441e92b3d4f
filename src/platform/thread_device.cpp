// TimedDevice without io_uring: blocking calls on a worker thread, waited for
// no longer than their bound. A call on a dead disk cannot be cancelled, so a
// worker that does not answer in time is left behind, holding its request's
// buffer, and the next request starts a fresh worker.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/timed_backends.h"

namespace velmora::platform {
namespace {

// What a device and its workers hold in common. The last to let go closes the
// fd, so a worker left behind never finds it closed, or reused for another file.
struct Shared {
    explicit Shared(int descriptor) : fd(descriptor) {}
    ~Shared() { ::close(fd); }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    const int fd;
    std::atomic<size_t> abandoned{0};  // workers given up on and not back yet
};

struct Request {
    IoOp op = IoOp::kRead;
    uint64_t offset = 0;
    IoBuffer buffer;
    size_t length = 0;
};

// One worker thread and what it is handed; the thread holds it too, so it
// outlives a device that gave the worker up.
struct Lane {
    explicit Lane(std::shared_ptr<Shared> owner) : shared(std::move(owner)) {}

    std::shared_ptr<Shared> shared;
    std::mutex mutex;
    std::condition_variable handed;    // to the worker: a request, or closing
    std::condition_variable answered;  // to the caller: done
    Request request;
    bool pending = false;
    bool done = false;
    bool givenUp = false;
    bool closing = false;
    TimedIo result;
};

TimedIo Perform(int fd, const Request& request) {
    for (;;) {
        ssize_t count = 0;
        off_t at = static_cast<off_t>(request.offset);
        switch (request.op) {
            case IoOp::kRead: count = ::pread(fd, request.buffer->data(), request.length, at); break;
            case IoOp::kWrite: count = ::pwrite(fd, request.buffer->data(), request.length, at); break;
            case IoOp::kWriteBack:
                count = ::sync_file_range(fd, at, static_cast<off_t>(request.length), SYNC_FILE_RANGE_WRITE);
                break;
            case IoOp::kSync: count = ::fdatasync(fd); break;
        }
        if (count >= 0) return {static_cast<uint64_t>(count), 0};
        if (errno != EINTR) return {0, errno};
    }
}

void Serve(std::shared_ptr<Lane> lane) {
    std::unique_lock lock(lane->mutex);
    for (;;) {
        lane->handed.wait(lock, [&] { return lane->pending || lane->closing; });
        if (!lane->pending) return;
        Request request = std::move(lane->request);
        lock.unlock();
        TimedIo result = Perform(lane->shared->fd, request);
        // The buffer is the caller's alone again before the answer is seen.
        request.buffer.reset();
        lock.lock();
        lane->pending = false;
        if (lane->givenUp) {
            --lane->shared->abandoned;
            return;
        }
        lane->result = result;
        lane->done = true;
        lane->answered.notify_one();
    }
}

class ThreadDevice final : public TimedDevice {
public:
    ThreadDevice(int fd, bool block) : shared_(std::make_shared<Shared>(fd)), block_(block) {}

    ~ThreadDevice() override {
        if (!lane_) return;
        // The worker is idle: every request was answered or its worker given up.
        {
            std::lock_guard lock(lane_->mutex);
            lane_->closing = true;
        }
        lane_->handed.notify_one();
        worker_.join();
    }

    TimedIo ReadAt(uint64_t offset, const IoBuffer& buffer, size_t length, std::chrono::milliseconds bound) override {
        if (!RequestFits(offset, buffer, length)) return {0, EINVAL};
        return Run({IoOp::kRead, offset, buffer, length}, bound);
    }
    TimedIo WriteAt(uint64_t offset, const IoBuffer& buffer, size_t length, std::chrono::milliseconds bound) override {
        if (!RequestFits(offset, buffer, length)) return {0, EINVAL};
        return Run({IoOp::kWrite, offset, buffer, length}, bound);
    }
    // Waited for here, within its bound: a worker serves one request at a time.
    void StartWriteBack(uint64_t offset, uint64_t length, std::chrono::milliseconds bound) override {
        if (length > static_cast<uint64_t>(INT64_MAX) || offset > static_cast<uint64_t>(INT64_MAX) - length) return;
        Run({IoOp::kWriteBack, offset, nullptr, static_cast<size_t>(length)}, bound);
    }
    bool Flush() override { return Run({IoOp::kSync, 0, nullptr, 0}, kFlushBound).error == 0; }
    std::optional<uint64_t> Size() const override { return DeviceSize(shared_->fd, block_); }

private:
    TimedIo Run(Request request, std::chrono::milliseconds bound) {
        if (shared_->abandoned.load() >= kMaxAbandoned) return {0, ETIMEDOUT};
        if (!lane_ && !StartWorker()) return {0, EAGAIN};
        std::unique_lock lock(lane_->mutex);
        lane_->request = std::move(request);
        lane_->pending = true;
        lane_->done = false;
        lane_->handed.notify_one();
        if (lane_->answered.wait_for(lock, bound, [&] { return lane_->done; })) return lane_->result;
        // Given up: the worker keeps the lane, the request and its buffer
        // until its call returns, then ends.
        lane_->givenUp = true;
        ++shared_->abandoned;
        lock.unlock();
        worker_.detach();
        lane_.reset();
        return {0, ETIMEDOUT};
    }

    bool StartWorker() {
        auto lane = std::make_shared<Lane>(shared_);
        try {
            worker_ = std::thread(Serve, lane);
        } catch (const std::system_error&) {
            return false;
        }
        lane_ = std::move(lane);
        return true;
    }

    std::shared_ptr<Shared> shared_;
    bool block_;
    std::shared_ptr<Lane> lane_;  // the worker in service; none before the first request
    std::thread worker_;
};

}  // namespace

std::unique_ptr<TimedDevice> MakeThreadDevice(int fd, bool blockDevice) {
    return std::make_unique<ThreadDevice>(fd, blockDevice);
}

}  // namespace velmora::platform
