// What a front end hands an engine that runs for long: a status text, a stop
// flag its stop button sets, and a sink that shows progress (a progress window,
// a bar on standard error, or nothing).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace velmora {

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // The position becomes 0.
    virtual void SetRange(uint64_t maximum, uint64_t step) = 0;
    // position = min(position + step, maximum)
    virtual void Step() = 0;
    // Limited to the maximum.
    virtual void SetPosition(uint64_t position) = 0;
    // The engine has ended.
    virtual void Close() = 0;
    // The status text changed.
    virtual void StatusChanged(const std::string& text) { (void)text; }
};

class ProgressContext {
public:
    // alsoStop: a flag set from outside (a signal), read as a stop request too.
    explicit ProgressContext(ProgressSink* sink = nullptr, const std::atomic<bool>* alsoStop = nullptr)
        : sink_(sink), alsoStop_(alsoStop) {}
    ProgressContext(const ProgressContext&) = delete;
    ProgressContext& operator=(const ProgressContext&) = delete;

    bool StopRequested() const {
        return stop_.load(std::memory_order_relaxed) || (alsoStop_ && alsoStop_->load(std::memory_order_relaxed));
    }
    void RequestStop() { stop_.store(true, std::memory_order_relaxed); }

    // Where a stopped scan got to: the first sector it did not examine.
    void SetStoppedAt(uint64_t sector) {
        std::lock_guard lock(mutex_);
        stoppedAt_ = sector;
    }
    std::optional<uint64_t> StoppedAt() const {
        std::lock_guard lock(mutex_);
        return stoppedAt_;
    }

    void SetStatus(std::string text) {
        {
            std::lock_guard lock(mutex_);
            status_ = text;
        }
        if (sink_) sink_->StatusChanged(text);
    }
    std::string Status() const {
        std::lock_guard lock(mutex_);
        return status_;
    }

    void SetRange(uint64_t maximum, uint64_t step) { if (sink_) sink_->SetRange(maximum, step); }
    void Step() { if (sink_) sink_->Step(); }
    void SetPosition(uint64_t position) { if (sink_) sink_->SetPosition(position); }
    void Close() { if (sink_) sink_->Close(); }

private:
    ProgressSink* sink_;
    const std::atomic<bool>* alsoStop_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::string status_;
    std::optional<uint64_t> stoppedAt_;
};

}  // namespace velmora
