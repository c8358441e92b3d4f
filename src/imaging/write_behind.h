// The writing side of a copy, on a thread of its own, so that the next pieces
// are read while the last ones are written: pieces are written in the order
// they are handed over, and write-out of what is written is started as the
// copy goes, so that the flush at the end has little left to do.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/timed_device.h"

namespace velmora {

class WriteBehind {
public:
    // depth buffers of bufferBytes each go round between the reader and the
    // writing thread.
    WriteBehind(platform::TimedDevice& target, size_t depth, size_t bufferBytes);
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // A buffer no request holds, waiting while every one is handed over.
    platform::IoBuffer Take();
    // count bytes of buffer, to be written at position; false once a write
    // has failed (the piece is dropped).
    bool Put(platform::IoBuffer buffer, size_t count, uint64_t position);
    // Waits until every piece handed over is written: 0, or the errno of the
    // first failed write, after which nothing more was written.
    int Finish();
    // The bytes of the pieces written whole so far.
    uint64_t Written();

private:
    struct Piece {
        platform::IoBuffer buffer;
        size_t count = 0;
        uint64_t position = 0;
    };

    void Serve();
    // Writes piece unless a write failed before, and gives its buffer back.
    void Write(Piece& piece);

    platform::TimedDevice& target_;
    const size_t bufferBytes_;
    std::mutex mutex_;
    std::condition_variable handed_;    // to the writer: a piece, or closing
    std::condition_variable returned_;  // to the reader: a buffer back, or all written
    std::vector<platform::IoBuffer> free_;
    std::deque<Piece> queue_;
    bool busy_ = false;  // the writer holds a piece
    bool closing_ = false;
    int error_ = 0;
    uint64_t written_ = 0;
    // The writer's own: the written stretch whose write-out is not started yet.
    uint64_t backFrom_ = 0, backTo_ = 0;
    std::thread worker_;
};

}  // namespace velmora
