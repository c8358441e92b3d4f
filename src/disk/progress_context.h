// What a front end hands an engine that runs for long: a stop flag its stop
// button sets, a sink that shows progress (a progress window, a bar on
// standard error, or nothing), and beside it an event sink that hears, typed,
// what the engine finds as it finds it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "disk/progress_events.h"
#include "platform/read_faults.h"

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
    // The status changed; text is its StatusText.
    virtual void StatusChanged(const std::string& text) { (void)text; }
};

// The engine calls come from the one thread the engine runs on; the stop
// flag, the status and where a scan stopped may be read from any thread.
// Engines report per chunk of work or through a ReportThrottle, never per
// record, so neither sink is flooded.
class ProgressContext {
public:
    // alsoStop: a flag set from outside (a signal), read as a stop request too.
    explicit ProgressContext(ProgressSink* sink = nullptr, const std::atomic<bool>* alsoStop = nullptr,
                             EventSink* events = nullptr)
        : sink_(sink), events_(events), alsoStop_(alsoStop) {}
    ProgressContext(const ProgressContext&) = delete;
    ProgressContext& operator=(const ProgressContext&) = delete;

    bool StopRequested() const {
        return stop_.load(std::memory_order_relaxed) || (alsoStop_ && alsoStop_->load(std::memory_order_relaxed));
    }
    void RequestStop() { stop_.store(true, std::memory_order_relaxed); }

    // Where a stopped scan got to: the first sector it did not examine.
    void SetStoppedAt(uint64_t sector);
    std::optional<uint64_t> StoppedAt() const;

    void SetStatus(StatusId id, StatusArgs args);
    // A status worded with a count alone, or with nothing.
    void SetStatus(StatusId id, uint64_t count = 0) {
        StatusArgs args;
        args.count = count;
        SetStatus(id, std::move(args));
    }
    // The last status set, worded by StatusText.
    std::string Status() const;

    void SetRange(uint64_t maximum, uint64_t step);
    // count steps at once: the sink hears one step, or the position they reach.
    void Step(uint64_t count = 1);
    void SetPosition(uint64_t position);
    void Close();

    void VolumeFound(VolumeFoundEvent event) { Emit(std::move(event)); }
    void FileFound(FileFoundEvent event) { Emit(std::move(event)); }
    void FileSaved(FileSavedEvent event) { Emit(std::move(event)); }
    // A run that continues the last one (same device and cause) joins it; the
    // run is passed on before the next other event, or by FlushBadRanges.
    void BadRange(const platform::ReadFault& fault);
    void FlushBadRanges();

    // A condition that one operation may meet many times (a record per file)
    // is shown once per operation.
    void ShowMessageOnce(const std::string& caption, const std::string& text);

private:
    void Emit(EngineEvent event);
    void EmitProgress() { Emit(ProgressEvent{position_, maximum_}); }

    ProgressSink* sink_;
    EventSink* events_;
    const std::atomic<bool>* alsoStop_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    StatusEvent status_;
    std::optional<uint64_t> stoppedAt_;
    std::set<std::pair<std::string, std::string>> shownMessages_;
    // The sink's position, kept for the progress events.
    uint64_t maximum_ = 0, step_ = 0, position_ = 0;
    std::optional<platform::ReadFault> pendingBadRange_;
};

// While it lives, the read faults of the thread that made it reach progress
// as bad ranges; what is pending is passed on when it ends.
class BadRangeWatch {
public:
    explicit BadRangeWatch(ProgressContext& progress);
    ~BadRangeWatch() { progress_.FlushBadRanges(); }
    BadRangeWatch(const BadRangeWatch&) = delete;
    BadRangeWatch& operator=(const BadRangeWatch&) = delete;

private:
    ProgressContext& progress_;
    platform::ReadFaultWatch watch_;
};

}  // namespace velmora
