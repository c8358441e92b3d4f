/*
 * Collects failed reads as sector runs until a caller takes them. RecordReadFault widens a byte
 * range to whole sectors, tells the calling thread's innermost ReadFaultWatch, then merges the
 * range into a process-wide map; TakeReadFaults empties that map into a list ordered by device,
 * cause and first sector. The map is guarded by faultsMutex, while the watch pointer belongs to
 * each thread.
 */
#include "platform/read_faults.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <tuple>

namespace velmora::platform {
namespace {

constexpr uint64_t kSectorBytes = 512;

struct Key {
    std::string device;
    ReadFaultCause cause;
    bool operator<(const Key& other) const { return std::tie(device, cause) < std::tie(other.device, other.cause); }
};

std::mutex faultsMutex;
thread_local ReadFaultWatch* currentWatch = nullptr;
// Sector runs by their first sector, to their end.
std::map<Key, std::map<uint64_t, uint64_t>>& Faults() {
    // Never deleted, so faults can still be recorded while static objects are destroyed at exit.
    static auto* faults = new std::map<Key, std::map<uint64_t, uint64_t>>;
    return *faults;
}

}  // namespace

const char* ReadFaultCauseText(ReadFaultCause cause) {
    switch (cause) {
        case ReadFaultCause::kUnreadable: return "I/O error";
        case ReadFaultCause::kStalled: return "no answer";
        case ReadFaultCause::kPastEnd: return "past the end";
        case ReadFaultCause::kMissing: return "member missing";
    }
    return "";
}

ReadFaultCause ReadFaultCauseOf(int error) {
    if (error == 0) return ReadFaultCause::kPastEnd;
    return error == ETIMEDOUT ? ReadFaultCause::kStalled : ReadFaultCause::kUnreadable;
}

// Watches nest: each one remembers the watch before it and the destructor puts that back, so they
// must end in reverse order on the thread that made them.
ReadFaultWatch::ReadFaultWatch(std::function<void(const ReadFault&)> onFault)
    : onFault_(std::move(onFault)), outer_(currentWatch) {
    currentWatch = this;
}

ReadFaultWatch::~ReadFaultWatch() { currentWatch = outer_; }

void RecordReadFault(const std::string& device, uint64_t offset, uint64_t length, ReadFaultCause cause) {
    if (length == 0) return;
    uint64_t first = offset / kSectorBytes;
    // Offset 500 with length 100 covers bytes 500 to 599, hence sectors 0 to 1. A sum that wraps
    // is cut at the last sector a 64-bit offset can reach.
    uint64_t last = offset + length < offset ? UINT64_MAX / kSectorBytes : (offset + length - 1) / kSectorBytes;
    // Called before the lock is taken, so the callback may itself record or take faults; it gets
    // this range alone, not the merged run.
    if (currentWatch) currentWatch->onFault_({device, first, last - first + 1, cause});
    std::lock_guard lock(faultsMutex);
    auto& runs = Faults()[Key{device, cause}];
    uint64_t end = last + 1;
    // Join the runs this one touches or overlaps.
    auto it = runs.upper_bound(first);
    // Ends are exclusive: a run 0 to 8 and a new one starting at 8 touch, and become one.
    if (it != runs.begin() && std::prev(it)->second >= first) --it;
    while (it != runs.end() && it->first <= end) {
        first = std::min(first, it->first);
        end = std::max(end, it->second);
        it = runs.erase(it);
    }
    runs[first] = end;
}

std::vector<ReadFault> TakeReadFaults() {
    std::lock_guard lock(faultsMutex);
    std::vector<ReadFault> faults;
    for (const auto& [key, runs] : Faults())
        for (const auto& [first, end] : runs) faults.push_back({key.device, first, end - first, key.cause});
    // Cleared under the same lock as the copy, so no fault recorded in between is lost.
    Faults().clear();
    return faults;
}

}  // namespace velmora::platform
