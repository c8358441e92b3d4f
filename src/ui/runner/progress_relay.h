// What a worker reports, held for the GUI thread to take when it repaints:
// the engine writes here as often as it likes, and the windows read at their
// own pace, so a scan of millions of sectors never floods the event loop with
// one message per step. The counts are a snapshot; the finds (volumes, files,
// saved files, bad ranges) queue up to a bound and are taken as one batch per
// timer tick. An engine that fills the queue waits for the next take rather
// than lose a find.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "disk/progress_context.h"

namespace velmora::ui {

class ProgressRelay final : public ProgressSink, public EventSink {
public:
    struct Snapshot {
        uint64_t position = 0;
        uint64_t maximum = 0;
        uint64_t volumesFound = 0;  // partitions the engine appended to the disk
        std::string status;         // the engine's status, worded
    };

    // bound: the finds held before the engine waits for a take.
    explicit ProgressRelay(size_t bound = kDefaultBound) : bound_(bound) {}

    void SetRange(uint64_t maximum, uint64_t step) override;
    void Step() override;
    void SetPosition(uint64_t position) override;
    void Close() override {}
    void StatusChanged(const std::string& text) override;
    void OnEvent(const EngineEvent& event) override;

    Snapshot Read() const;
    // The finds queued since the last take, in the order they came.
    std::vector<EngineEvent> TakeEvents();
    // Nobody takes any more (the runner is going): finds are dropped and
    // an engine waiting on a full queue goes on.
    void Abandon();

    static constexpr size_t kDefaultBound = 65536;

private:
    const size_t bound_;
    mutable std::mutex mutex_;
    std::condition_variable taken_;
    Snapshot shown_;
    uint64_t step_ = 0;
    std::vector<EngineEvent> queued_;
    bool abandoned_ = false;
};

}  // namespace velmora::ui
