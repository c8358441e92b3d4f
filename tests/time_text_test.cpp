/*
 * Checks how FAT date and time words and NTFS FILETIMEs become text, and how a FILETIME becomes
 * Unix seconds. Zero dates and times past the year 9999 give an empty result, and the limit falls
 * eight hours earlier for the text, which is shown at UTC+8, than for the seconds.
 */
#include "disk/time_text.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Years count from 1980 and seconds are stored halved: 44 gives 2024 and 29 gives 58. A zero date
// gives no text, even with a time set.
TEST(TimeText, FatWordsAsStored) {
    const struct {
        uint16_t date, time;
        const char* text;
    } cases[] = {
        {0, 0x1234, ""},
        {(44 << 9) | (2 << 5) | 29, (23 << 11) | (59 << 5) | 29, "2024-02-29 23:59:58"},
        {1, 0, "1980-00-01 00:00:00"},            // fields out of range are shown, not mended
        {0xFFFF, 0xFFFF, "2107-15-31 31:63:62"},
    };
    for (const auto& c : cases) EXPECT_EQ(FatTimeText(c.date, c.time).View(), c.text) << c.date << " " << c.time;
}

// 9999-12-31 23:59:59 UTC, and the last FILETIME whose UTC+8 time is still
// in the year 9999.
constexpr uint64_t kLastUtcSecond = 2650467743990000000u;
// Eight hours are 288000000000 ticks of 100 ns, taken from the last tick of 9999 in UTC.
constexpr uint64_t kLastShown = 2650467455999999999u;

TEST(TimeText, NtfsFiletimeAtUtcPlusEight) {
    const struct {
        uint64_t filetime;
        const char* text;
    } cases[] = {
        {0, ""},
        {1, "1601-01-01 08:00:00"},
        {125911584000000000u, "2000-01-01 08:00:00"},
        {133000000000000000u, "2022-06-18 12:26:40"},
        {kLastShown, "9999-12-31 23:59:59"},
        // Past the year 9999 at UTC+8: no wrapped or five-digit year.
        {kLastShown + 1, ""},
        {kLastUtcSecond, ""},
        {0x7FFFFFFFFFFFFFFFu, ""},
        {UINT64_MAX, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(NtfsTimeText(c.filetime).View(), c.text) << c.filetime;
}

// The ticks are cut to whole seconds before the epoch is moved: 1 gives -11644473600, where
// dividing after the move would round toward zero to -11644473599.
TEST(TimeText, FiletimeToUnixSecondsUpToTheYear9999) {
    const struct {
        uint64_t filetime;
        std::optional<int64_t> seconds;
    } cases[] = {
        {0, std::nullopt},
        {1, -11644473600},
        {116444736000000000u, 0},
        {kLastUtcSecond + 9999999, 253402300799},
        {kLastUtcSecond + 10000000, std::nullopt},
        {UINT64_MAX, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(FiletimeUnixSeconds(c.filetime), c.seconds) << c.filetime;
}

}  // namespace
}  // namespace velmora
