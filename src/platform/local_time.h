// Calendar times of the local time zone, as FAT directory entries store them.
#pragma once

#include <ctime>
#include <optional>

namespace velmora::platform {

struct CalendarTime {
    int year = 0;    // e.g. 2024
    int month = 0;   // 1-12
    int day = 0;     // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Seconds since the epoch of a local calendar time; nullopt when the fields
// are out of range or the C library cannot represent the time.
std::optional<std::time_t> LocalTimeToEpoch(const CalendarTime& time);

}  // namespace velmora::platform
