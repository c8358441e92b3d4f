// What a worker reports, held for the GUI thread to read when it repaints:
// the engine writes here as often as it likes, and the progress window reads
// at its own pace, so a scan of millions of sectors never floods the event
// loop with one message per step.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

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

    void SetRange(uint64_t maximum, uint64_t step) override;
    void Step() override;
    void SetPosition(uint64_t position) override;
    void Close() override {}
    void StatusChanged(const std::string& text) override;
    void OnEvent(const EngineEvent& event) override;

    Snapshot Read() const;

private:
    mutable std::mutex mutex_;
    Snapshot shown_;
    uint64_t step_ = 0;
};

}  // namespace velmora::ui
