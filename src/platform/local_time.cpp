/*
 * Converts a calendar time to epoch seconds through mktime, checking the ranges before the call
 * and the date again after it.
 */
#include "platform/local_time.h"

namespace velmora::platform {

std::optional<std::time_t> LocalTimeToEpoch(const CalendarTime& time) {
    if (time.month < 1 || time.month > 12 || time.day < 1 || time.day > 31 || time.hour < 0 || time.hour > 23 ||
        time.minute < 0 || time.minute > 59 || time.second < 0 || time.second > 59)
        return std::nullopt;
    std::tm fields{};
    fields.tm_year = time.year - 1900;
    fields.tm_mon = time.month - 1;
    fields.tm_mday = time.day;
    fields.tm_hour = time.hour;
    fields.tm_min = time.minute;
    fields.tm_sec = time.second;
    // -1 lets mktime work out from the time zone's rules whether summer time applies; 0 would
    // declare standard time.
    fields.tm_isdst = -1;
    std::time_t result = std::mktime(&fields);
    // mktime normalises 31 February into March; such a date is invalid here.
    if (result == static_cast<std::time_t>(-1) || fields.tm_mday != time.day || fields.tm_mon != time.month - 1)
        return std::nullopt;
    return result;
}

}  // namespace velmora::platform
