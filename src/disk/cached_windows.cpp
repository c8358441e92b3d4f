/*
 * Hands a forward sweep its windows of cached bytes while a helper thread works one window ahead.
 * Take, called by the sweep, leaves the next start in wanted_ and finished windows in drops_; Run
 * picks both up, unmaps the old ones and puts the new one in ahead_ for the next Take. The fields
 * they share are guarded by mutex_, and changed_ wakes either side.
 */
#include "disk/cached_windows.h"

#include <utility>
#include <vector>

#include "disk/boot_sectors.h"

namespace velmora {

CachedWindows::CachedWindows(const VolumeReader& reader, uint64_t windowSectors)
    : reader_(reader), windowSectors_(windowSectors) {}

CachedWindows::~CachedWindows() {
    {
        // Set under the lock, so Run cannot miss it between testing its condition and going to
        // sleep.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::optional<CachedWindow> CachedWindows::Map(uint64_t sector) const {
    auto bytes = reader_.MapCached(sector * kSectorSize, (windowSectors_ + 1) * kSectorSize);
    if (!bytes) return std::nullopt;
    return CachedWindow{sector, windowSectors_, std::move(*bytes)};
}

std::optional<CachedWindow> CachedWindows::Take(uint64_t sector, std::optional<CachedWindow> done) {
    std::unique_lock lock(mutex_);
    // wanted_ is tested too, because a request the helper has not yet picked up leaves mapping_
    // false.
    changed_.wait(lock, [&] { return !mapping_ && !wanted_; });
    if (done) drops_.push_back(std::move(*done));
    std::optional<CachedWindow> window = std::exchange(ahead_, std::nullopt);
    if (window && (sector < window->start || sector >= window->start + window->sectors)) {
        drops_.push_back(std::move(*window));
        window.reset();
    }
    // With 100-sector windows, a failed Map at 500 keeps sectors below 600 from being tried here
    // again.
    if (!window && sector >= notCachedBefore_) {
        lock.unlock();
        window = Map(sector);
        lock.lock();
        // Read, and not asked again before a window's length.
        if (!window) notCachedBefore_ = sector + windowSectors_;
    }
    if (window) {
        wanted_ = window->start + window->sectors;
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }
    changed_.notify_all();
    return window;
}

void CachedWindows::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stop_ || wanted_ || !drops_.empty(); });
        if (stop_) return;
        std::vector<CachedWindow> drops = std::move(drops_);
        drops_.clear();
        std::optional<uint64_t> sector = std::exchange(wanted_, std::nullopt);
        mapping_ = sector.has_value();
        // Mapping and unmapping run unlocked; mapping_ keeps Take waiting until ahead_ is settled.
        lock.unlock();
        drops.clear();
        std::optional<CachedWindow> window;
        if (sector) window = Map(*sector);
        lock.lock();
        if (sector) ahead_ = std::move(window);
        mapping_ = false;
        changed_.notify_all();
    }
}

}  // namespace velmora
