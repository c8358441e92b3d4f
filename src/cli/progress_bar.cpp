/*
 * Keeps the state of one progress line and redraws it in place on standard error. The update
 * methods lock mutex_, change the state and call Draw; Draw and RateText take no lock themselves,
 * so they must be called with it held.
 */
#include "cli/progress_bar.h"

#include <algorithm>
#include <cstdio>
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
    started_ = std::chrono::steady_clock::now();
    Draw(true);
}

void ProgressBar::Step() {
    std::lock_guard lock(mutex_);
    // The cap keeps Draw's filled count at 30 or below; above that, the blank count would turn
    // negative and become a huge string length. With maximum 1000 and step 300, the fourth step
    // gives 1000, not 1200.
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
    // Wipes the line only when one was drawn, so the destructor's second Close writes nothing.
    if (drawn_) std::cerr << "\r\033[K" << std::flush;
    drawn_ = false;
}

std::string ProgressBar::RateText(std::chrono::steady_clock::time_point now) const {
    double seconds = std::chrono::duration<double>(now - started_).count();
    if (rateUnit_ == 0 || position_ == 0 || seconds <= 0) return "";
    double rate = static_cast<double>(position_) * static_cast<double>(rateUnit_) / seconds;
    // With a unit of 1 MiB, position 100 of 400 after 50 seconds gives 2.0 MiB/s and 150 seconds,
    // shown as "2:30 left".
    auto left = static_cast<uint64_t>(static_cast<double>(maximum_ - position_) * static_cast<double>(rateUnit_) / rate);
    char text[64];
    std::snprintf(text, sizeof text, ", %.1f MiB/s, %llu:%02llu left", rate / (1 << 20),
                  static_cast<unsigned long long>(left / 60), static_cast<unsigned long long>(left % 60));
    return text;
}

void ProgressBar::Draw(bool force) {
    if (!enabled_) return;
    auto now = std::chrono::steady_clock::now();
    // A skipped draw loses nothing but the picture: the new state is already stored and appears
    // with the next draw.
    if (!force && now - lastDraw_ < kRedrawEvery) return;
    lastDraw_ = now;
    int filled = maximum_ == 0 ? 0 : static_cast<int>(position_ * kBarCells / maximum_);
    int percent = maximum_ == 0 ? 0 : static_cast<int>(position_ * 100 / maximum_);
    std::cerr << "\r\033[K[" << std::string(filled, '#') << std::string(kBarCells - filled, ' ') << "] " << percent
              << "% " << status_ << RateText(now) << std::flush;
    drawn_ = true;
}

}  // namespace velmora::cli
