/*
 * Writes pieces to a device on a worker thread while the caller fills the next buffer. Buffers
 * circulate: Take hands one out, Put queues it, Serve passes it to Write, and Write puts it back
 * on the free list. One mutex guards the queue, the free list, the error and the byte count, and
 * is released during the device write. The first error stays: later pieces are dropped, and Finish
 * returns it once the queue has drained.
 */
#include "imaging/write_behind.h"

#include <system_error>

#include "imaging/imaging_job.h"

namespace velmora {
namespace {

// Write-out is started for every so many bytes written: enough to keep the
// disk busy, few enough requests to cost nothing.
constexpr uint64_t kWriteBackStep = 16ull << 20;

}  // namespace

WriteBehind::WriteBehind(platform::TimedDevice& target, size_t depth, size_t bufferBytes)
    : target_(target), bufferBytes_(bufferBytes) {
    for (size_t i = 0; i < depth; ++i) free_.push_back(std::make_shared<std::vector<uint8_t>>(bufferBytes));
    try {
        worker_ = std::thread(&WriteBehind::Serve, this);
    } catch (const std::system_error&) {
        // No thread to be had: Put writes each piece itself.
    }
}

WriteBehind::~WriteBehind() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    handed_.notify_one();
    if (worker_.joinable()) worker_.join();
}

platform::IoBuffer WriteBehind::Take() {
    std::unique_lock lock(mutex_);
    // With nothing queued or being written, no buffer can come back, so the wait ends and a new
    // one is allocated below.
    returned_.wait(lock, [&] { return !free_.empty() || (queue_.empty() && !busy_); });
    platform::IoBuffer buffer;
    if (!free_.empty()) {
        buffer = std::move(free_.back());
        free_.pop_back();
    }
    lock.unlock();
    // One that a write given up on still holds is left to it.
    if (!buffer || buffer.use_count() > 1) buffer = std::make_shared<std::vector<uint8_t>>(bufferBytes_);
    return buffer;
}

bool WriteBehind::Put(platform::IoBuffer buffer, size_t count, uint64_t position) {
    Piece piece{std::move(buffer), count, position};
    {
        std::lock_guard lock(mutex_);
        if (error_ != 0) return false;
        if (worker_.joinable()) {
            queue_.push_back(std::move(piece));
            handed_.notify_one();
            return true;
        }
        busy_ = true;
    }
    Write(piece);
    std::lock_guard lock(mutex_);
    return error_ == 0;
}

int WriteBehind::Finish() {
    std::unique_lock lock(mutex_);
    returned_.wait(lock, [&] { return queue_.empty() && !busy_; });
    return error_;
}

uint64_t WriteBehind::Written() {
    std::lock_guard lock(mutex_);
    return written_;
}

void WriteBehind::Serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        handed_.wait(lock, [&] { return !queue_.empty() || closing_; });
        // Closing ends the loop only once the queue is empty, so pieces already queued are still
        // handled before the destructor's join returns.
        if (queue_.empty()) return;
        Piece piece = std::move(queue_.front());
        queue_.pop_front();
        // Set under the same lock as the pop, or Finish could see an empty queue and return before
        // this piece is written.
        busy_ = true;
        lock.unlock();
        Write(piece);
        lock.lock();
    }
}

void WriteBehind::Write(Piece& piece) {
    bool skip;
    {
        std::lock_guard lock(mutex_);
        skip = error_ != 0;  // nothing is written past a failure
    }
    int error = skip ? 0 : WriteAt(target_, piece.buffer, piece.count, piece.position);
    if (!skip && error == 0) {
        // A piece that doesn't start where the last one ended begins a new stretch. With adjoining
        // 1 MiB pieces, every sixteenth starts a write-out of 16 MiB.
        if (piece.position != backTo_) backFrom_ = piece.position;
        backTo_ = piece.position + piece.count;
        if (backTo_ - backFrom_ >= kWriteBackStep) {
            target_.StartWriteBack(backFrom_, backTo_ - backFrom_, kWriteBound);
            backFrom_ = backTo_;
        }
    }
    std::lock_guard lock(mutex_);
    // A piece that fails partway adds nothing to the count, even if some of its bytes reached the
    // target.
    if (error != 0) error_ = error;
    else if (!skip) written_ += piece.count;
    free_.push_back(std::move(piece.buffer));
    busy_ = false;
    returned_.notify_all();
}

}  // namespace velmora
