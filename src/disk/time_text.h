#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora {

// A time text held in place: a listing makes three for every entry, and
// formatting them through printf or the heap costs more than the rest of it.
struct TimeText {
    std::array<char, 19> chars{};  // "YYYY-MM-DD hh:mm:ss" at the longest
    uint8_t size = 0;

    std::string_view View() const { return {chars.data(), size}; }
};

// The browser's time text "%d-%02d-%02d %02d:%02d:%02d" of FAT date and time
// words as stored; empty for the date 0, which no entry with a time has (the
// root folder, entries a tool left undated).
TimeText FatTimeText(uint16_t date, uint16_t time);

// The same text of an NTFS FILETIME (100 ns units since 1601-01-01 UTC) as the
// time of UTC + 8 hours, whatever this computer's time zone; empty for 0,
// never set, and for times that would show past the year 9999.
TimeText NtfsTimeText(uint64_t filetime);

// Seconds since 1970-01-01 UTC of a FILETIME; nullopt for 0 (never set) and
// for times past the year 9999.
std::optional<int64_t> FiletimeUnixSeconds(uint64_t filetime);

}  // namespace velmora
