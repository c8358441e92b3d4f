/*
 * Passes progress to an optional sink and an optional event receiver, and keeps the status and
 * stop position under a mutex. Adjoining bad ranges are gathered into one pending fault, which
 * Emit delivers ahead of its own event and Close delivers at the end.
 */
#include "disk/progress_context.h"

#include <algorithm>

#include "platform/message_hook.h"

namespace velmora {

void ProgressContext::SetStoppedAt(uint64_t sector) {
    std::lock_guard lock(mutex_);
    stoppedAt_ = sector;
}

std::optional<uint64_t> ProgressContext::StoppedAt() const {
    std::lock_guard lock(mutex_);
    return stoppedAt_;
}

void ProgressContext::SetStatus(StatusId id, StatusArgs args) {
    StatusEvent status{id, std::move(args)};
    {
        // The lock covers only the copy, so a receiver may call Status() without deadlock.
        std::lock_guard lock(mutex_);
        status_ = status;
    }
    if (sink_) sink_->StatusChanged(StatusText(status));
    Emit(std::move(status));
}

std::string ProgressContext::Status() const {
    std::lock_guard lock(mutex_);
    return StatusText(status_);
}

void ProgressContext::SetRange(uint64_t maximum, uint64_t step) {
    maximum_ = maximum;
    step_ = step;
    position_ = 0;
    if (sink_) sink_->SetRange(maximum, step);
    EmitProgress();
}

void ProgressContext::Step(uint64_t count) {
    if (count == 0) return;
    // The product saturates, and the advance is then held to what remains: at 90 of 100, two steps
    // of 8 end at 100. This relies on position_ never exceeding maximum_.
    uint64_t advance = step_ != 0 && count > UINT64_MAX / step_ ? UINT64_MAX : count * step_;
    position_ += std::min(advance, maximum_ - position_);
    if (sink_) {
        if (count == 1) sink_->Step();
        else sink_->SetPosition(position_);
    }
    EmitProgress();
}

void ProgressContext::SetPosition(uint64_t position) {
    position_ = std::min(position, maximum_);
    if (sink_) sink_->SetPosition(position);
    EmitProgress();
}

void ProgressContext::Close() {
    FlushBadRanges();
    if (sink_) sink_->Close();
}

void ProgressContext::BadRange(const platform::ReadFault& fault) {
    if (!events_) return;
    auto& pending = pendingBadRange_;
    // Sectors 100 to 107 pending and a fault at 108 with the same device and cause become one
    // range.
    if (pending && pending->device == fault.device && pending->cause == fault.cause &&
        pending->firstSector + pending->sectorCount == fault.firstSector) {
        pending->sectorCount += fault.sectorCount;
        return;
    }
    FlushBadRanges();
    pending = fault;
}

void ProgressContext::FlushBadRanges() {
    if (!pendingBadRange_) return;
    // Emptied before the call, so a fault raised by the receiver starts a new range.
    platform::ReadFault fault = std::move(*pendingBadRange_);
    pendingBadRange_.reset();
    events_->OnEvent(fault);
}

void ProgressContext::Emit(EngineEvent event) {
    if (!events_) return;
    FlushBadRanges();
    events_->OnEvent(event);
}

void ProgressContext::ShowMessageOnce(const std::string& caption, const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        // The pair is recorded before the message is shown, and the lock is released by then.
        if (!shownMessages_.emplace(caption, text).second) return;
    }
    platform::ShowMessage(caption, text);
}

// The callback holds a reference, so progress must outlive the watch.
BadRangeWatch::BadRangeWatch(ProgressContext& progress)
    : progress_(progress), watch_([&progress](const platform::ReadFault& fault) { progress.BadRange(fault); }) {}

}  // namespace velmora
