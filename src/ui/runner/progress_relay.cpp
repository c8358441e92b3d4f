/*
 * Hands the engine's reports to a reader under one mutex: progress and status overwrite shown_,
 * which Read copies, while finds wait in queued_ until TakeEvents swaps them out. A full queue
 * blocks OnEvent, so the reader must keep taking or call Abandon before it waits for the engine to
 * end.
 */
#include "ui/runner/progress_relay.h"

#include <algorithm>
#include <utility>
#include <variant>

namespace velmora::ui {

void ProgressRelay::SetRange(uint64_t maximum, uint64_t step) {
    std::lock_guard lock(mutex_);
    shown_.maximum = maximum;
    shown_.position = 0;
    step_ = step;
}

void ProgressRelay::Step() {
    std::lock_guard lock(mutex_);
    // Capping the step first keeps the sum within twice maximum. With maximum 10 and step 4, the
    // position goes 4, 8, 10.
    shown_.position = std::min(shown_.maximum, shown_.position + std::min(step_, shown_.maximum));
}

void ProgressRelay::SetPosition(uint64_t position) {
    std::lock_guard lock(mutex_);
    shown_.position = std::min(position, shown_.maximum);
}

void ProgressRelay::StatusChanged(const std::string& text) {
    std::lock_guard lock(mutex_);
    shown_.status = text;
}

void ProgressRelay::OnEvent(const EngineEvent& event) {
    // Progress and status reach the windows through the snapshot.
    if (std::holds_alternative<ProgressEvent>(event) || std::holds_alternative<StatusEvent>(event)) return;
    std::unique_lock lock(mutex_);
    taken_.wait(lock, [this] { return abandoned_ || queued_.size() < bound_; });
    if (abandoned_) return;
    // Counted after the wait, so an abandoned event leaves the count alone.
    if (std::holds_alternative<VolumeFoundEvent>(event)) ++shown_.volumesFound;
    queued_.push_back(event);
}

ProgressRelay::Snapshot ProgressRelay::Read() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

std::vector<EngineEvent> ProgressRelay::TakeEvents() {
    std::vector<EngineEvent> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(queued_);
    }
    taken_.notify_all();
    return taken;
}

void ProgressRelay::Abandon() {
    {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        queued_.clear();
    }
    taken_.notify_all();
}

}  // namespace velmora::ui
