#include "ui/runner/progress_relay.h"

#include <algorithm>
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
    if (!std::holds_alternative<VolumeFoundEvent>(event)) return;
    std::lock_guard lock(mutex_);
    ++shown_.volumesFound;
}

ProgressRelay::Snapshot ProgressRelay::Read() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

}  // namespace velmora::ui
