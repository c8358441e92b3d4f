// Reports of an engine loop that handles items far faster than anyone can
// read them (MFT records, folders, written pieces): the first one, then one
// each time kReportInterval has passed. The clock is read every
// kItemsPerLook items only, so an item costs a counter.
#pragma once

#include <chrono>
#include <cstdint>

namespace velmora {

class ReportThrottle {
public:
    static constexpr auto kReportInterval = std::chrono::milliseconds(100);
    static constexpr uint32_t kItemsPerLook = 64;

    // Whether the item at hand is to be reported.
    bool Due() {
        if (started_ && ++items_ < kItemsPerLook) return false;
        items_ = 0;
        auto now = std::chrono::steady_clock::now();
        if (started_ && now - last_ < kReportInterval) return false;
        started_ = true;
        last_ = now;
        return true;
    }

private:
    bool started_ = false;
    uint32_t items_ = 0;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace velmora
