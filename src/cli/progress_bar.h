// Progress of a long command as a bar on standard error, redrawn in place.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "disk/progress_context.h"

namespace velmora::cli {

class ProgressBar final : public ProgressSink {
public:
    // Draws only when enabled (standard error is a terminal and not --quiet).
    explicit ProgressBar(bool enabled) : enabled_(enabled) {}
    ~ProgressBar() override { Close(); }

    void SetRange(uint64_t maximum, uint64_t step) override;
    void Step() override;
    void SetPosition(uint64_t position) override;
    void Close() override;
    void StatusChanged(const std::string& text) override;
    // Also show the rate and the time left, a step standing for unitBytes.
    void ShowRate(uint64_t unitBytes) { rateUnit_ = unitBytes; }

private:
    void Draw(bool force);
    std::string RateText(std::chrono::steady_clock::time_point now) const;

    bool enabled_;
    bool drawn_ = false;
    std::mutex mutex_;
    uint64_t maximum_ = 0, step_ = 1, position_ = 0;
    std::string status_;
    std::chrono::steady_clock::time_point lastDraw_{};
    uint64_t rateUnit_ = 0;
    std::chrono::steady_clock::time_point started_{};
};

}  // namespace velmora::cli
