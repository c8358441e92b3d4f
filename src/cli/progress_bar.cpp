#include "cli/progress_bar.h"

#include <algorithm>
#include <iostream>

namespace velmora::cli {
namespace {

constexpr int kBarCells = 30;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

}  // namespace

void ProgressBar::SetRange(uint64_t maximum, uint64_t step) {
    std::lock_guard lock(mutex_);
    maximum_ = maximum;
    step_ = step;
    position_ = 0;
    Draw(true);
}

void ProgressBar::Step() {
    std::lock_guard lock(mutex_);
    position_ = std::min(position_ + step_, maximum_);
    Draw(false);
}

void ProgressBar::SetPosition(uint64_t position) {
    std::lock_guard lock(mutex_);
    position_ = std::min(position, maximum_);
    Draw(false);
}

void ProgressBar::StatusChanged(const std::string& text) {
    std::lock_guard lock(mutex_);
    status_ = text;
    Draw(false);
}

void ProgressBar::Close() {
    std::lock_guard lock(mutex_);
    if (drawn_) std::cerr << "\r\033[K" << std::flush;
    drawn_ = false;
}

void ProgressBar::Draw(bool force) {
    if (!enabled_) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw_ < kRedrawEvery) return;
    lastDraw_ = now;
    int filled = maximum_ == 0 ? 0 : static_cast<int>(position_ * kBarCells / maximum_);
    int percent = maximum_ == 0 ? 0 : static_cast<int>(position_ * 100 / maximum_);
    std::cerr << "\r\033[K[" << std::string(filled, '#') << std::string(kBarCells - filled, ' ') << "] " << percent
              << "% " << status_ << std::flush;
    drawn_ = true;
}

}  // namespace velmora::cli
