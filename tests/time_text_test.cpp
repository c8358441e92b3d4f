#include "disk/time_text.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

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

TEST(TimeText, NtfsFiletimeAtUtcPlusEight) {
    const struct {
        uint64_t filetime;
        const char* text;
    } cases[] = {
        {0, ""},
        {1, "1601-01-01 08:00:00"},
        {125911584000000000u, "2000-01-01 08:00:00"},
        {133000000000000000u, "2022-06-18 12:26:40"},
        {0x7FFFFFFFFFFFFFFFu, "30828-09-14 10:48:05"},
        {UINT64_MAX, "60056-05-28 13:36:10"},  // the longest text
    };
    for (const auto& c : cases) EXPECT_EQ(NtfsTimeText(c.filetime).View(), c.text) << c.filetime;
}

}  // namespace
}  // namespace velmora
