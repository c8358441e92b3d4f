/*
 * Formats FAT and NTFS timestamps as text without printf, the heap or the system's calendar
 * functions. Both formatters split their input into date and time fields and pass them to Compose,
 * which writes the digits into the returned TimeText. FiletimeUnixSeconds shares the same limits
 * but returns a number, with no zone shift.
 */
#include "disk/time_text.h"

namespace velmora {
namespace {

constexpr int64_t kFiletimeUnitsPerSecond = 10000000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
// From 1601-01-01 to 9999-12-31 23:59:59, the last second that a four-digit
// year holds.
constexpr int64_t kLastSecondFrom1601 = 265046774399;
constexpr int64_t kShownZoneSeconds = 8 * 3600;

// "%d-%02d-%02d %02d:%02d:%02d" of fields that are never negative; the year
// has at most four digits, the others at most two.
TimeText Compose(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute, uint32_t second) {
    TimeText text;
    char* out = text.chars.data();
    // Digits come out lowest first, so they are gathered here and copied in reverse.
    char digits[4];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + year % 10);
        year /= 10;
    } while (year != 0 && count < 4);
    while (count > 0) *out++ = digits[--count];
    auto two = [&](char before, uint32_t value) {
        *out++ = before;
        *out++ = static_cast<char>('0' + value / 10);
        *out++ = static_cast<char>('0' + value % 10);
    };
    two('-', month);
    two('-', day);
    two(' ', hour);
    two(':', minute);
    two(':', second);
    text.size = static_cast<uint8_t>(out - text.chars.data());
    return text;
}

}  // namespace

TimeText FatTimeText(uint16_t date, uint16_t time) {
    if (date == 0) return {};
    // Date 0x5A21 holds 45, 1 and 1, giving 2025-01-01. Seconds are stored halved, so a stored 29
    // shows as 58. Fields are shown as stored, even a month of 0 or 15.
    return Compose(date / 512 + 1980u, (date >> 5) & 15u, date & 31u, time >> 11, (time >> 5) & 63u, (time & 31u) * 2);
}

TimeText NtfsTimeText(uint64_t filetime) {
    if (filetime == 0) return {};
    // Dividing first keeps the value near 1.8e12 at most, so neither the cast nor the added 28800
    // seconds can overflow.
    int64_t seconds = static_cast<int64_t>(filetime / kFiletimeUnitsPerSecond) + kShownZoneSeconds;
    if (seconds > kLastSecondFrom1601) return {};
    int64_t days = seconds / 86400, rest = seconds % 86400;
    // Days since 1601-01-01 to a proleptic Gregorian date, counted from
    // 0000-03-01 so that leap days end each 400-year era.
    int64_t z = days + 584694;
    // For day 0, z is 584694: era 4, day 306 of that era, year 0 of the era. That leads to mp 10,
    // day 1, month 1 and year 1601.
    int64_t era = z / 146097;
    int64_t dayOfEra = z - era * 146097;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March, where each run of five months has 153 days.
    int64_t mp = (5 * dayOfYear + 2) / 153;
    int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year that began in March, so they belong to the next calendar
    // year.
    int64_t year = yearOfEra + era * 400 + (month <= 2);
    auto field = [](int64_t value) { return static_cast<uint32_t>(value); };
    return Compose(field(year), field(month), field(day), field(rest / 3600), field(rest / 60 % 60), field(rest % 60));
}

std::optional<int64_t> FiletimeUnixSeconds(uint64_t filetime) {
    int64_t seconds = static_cast<int64_t>(filetime / kFiletimeUnitsPerSecond);
    if (filetime == 0 || seconds > kLastSecondFrom1601) return std::nullopt;
    // Times before 1970 come out negative.
    return seconds - kSecondsFrom1601To1970;
}

}  // namespace velmora
