// Windows of cached bytes for a sweep through a reader from start to end:
// while the sweep looks at one window, a thread of its own maps the next and
// drops the last, so that making and tearing down page tables (most of what
// looking at cached bytes in place costs) overlaps the sweep.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "disk/volume_reader.h"
#include "platform/cached_bytes.h"

namespace velmora {

// One window: sectors [start, start + sectors) to examine, with one sector
// more mapped after them.
struct CachedWindow {
    uint64_t start = 0;
    uint64_t sectors = 0;
    platform::CachedBytes bytes;
};

class CachedWindows {
public:
    CachedWindows(const VolumeReader& reader, uint64_t windowSectors);
    ~CachedWindows();
    CachedWindows(const CachedWindows&) = delete;
    CachedWindows& operator=(const CachedWindows&) = delete;

    // A window whose sectors start at or before sector and hold it, or
    // nullopt when those bytes are not all cached (they must be read). The
    // window given before is dropped, and the one after this asked for.
    std::optional<CachedWindow> Take(uint64_t sector, std::optional<CachedWindow> done);

private:
    std::optional<CachedWindow> Map(uint64_t sector) const;
    void Run();

    const VolumeReader& reader_;
    const uint64_t windowSectors_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<uint64_t> wanted_;  // a window the thread is to map
    bool mapping_ = false;            // the thread is mapping wanted_
    std::optional<CachedWindow> ahead_;
    std::vector<CachedWindow> drops_;  // for the thread to unmap
    uint64_t notCachedBefore_ = 0;     // the sweep reads up to here
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace velmora
