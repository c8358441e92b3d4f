/*
 * Turns the time stamps of FAT and NTFS into text or Unix seconds, with plain integer arithmetic,
 * so neither the C library's calendar nor the computer's time zone has a say. A stamp of 0 means
 * no time in the NTFS functions, as does a date of 0 in the FAT one.
 */
#include "disk/time_text.h"

#include <cstdio>

namespace velmora {

std::string FatTimeText(uint16_t date, uint16_t time) {
    if (date == 0) return "";
    char text[64];
    // The date word holds 7 bits of years since 1980, 4 of month and 5 of day: 0x5A21 is 45, 1, 1,
    // so 2025-01-01. Seconds are stored halved.
    std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", date / 512 + 1980, (date >> 5) & 15, date & 31,
                  time >> 11, (time >> 5) & 63, (time & 31) * 2);
    return text;
}

}  // namespace velmora

namespace velmora {
namespace {

constexpr int64_t kFiletimeUnitsPerSecond = 10000000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

}  // namespace

std::string NtfsTimeText(uint64_t filetime) {
    if (filetime == 0) return "";
    // Dividing first brings the value far below the int64_t limit, so the cast and the added 8
    // hours cannot overflow.
    int64_t seconds = static_cast<int64_t>(filetime / kFiletimeUnitsPerSecond) + 8 * 3600;
    int64_t days = seconds / 86400, rest = seconds % 86400;
    // Days since 1601-01-01 to a proleptic Gregorian date, counted from
    // 0000-03-01 so that leap days end each 400-year era.
    int64_t z = days + 584694;
    int64_t era = z / 146097;
    int64_t dayOfEra = z - era * 146097;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March here, so January and February are 10 and 11 and belong to the next
    // calendar year. For 1601-01-01, z is 584694, era 4, dayOfYear 306 and mp 10, which gives day
    // 1, month 1 and year 1600 + 1.
    int64_t mp = (5 * dayOfYear + 2) / 153;
    int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    int64_t year = yearOfEra + era * 400 + (month <= 2);
    char text[64];
    std::snprintf(text, sizeof text, "%lld-%02lld-%02lld %02lld:%02lld:%02lld", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(rest / 3600),
                  static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
    return text;
}

std::optional<int64_t> FiletimeUnixSeconds(uint64_t filetime) {
    if (filetime == 0) return std::nullopt;
    // Times before 1970 come out negative.
    return static_cast<int64_t>(filetime / kFiletimeUnitsPerSecond) - kSecondsFrom1601To1970;
}

}  // namespace velmora
