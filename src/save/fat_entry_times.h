// The times a recovered FAT file gets from its directory entry. FAT stores
// local calendar times: date bits 15-9 years since 1980, 8-5 month, 4-0 day;
// time bits 15-11 hours, 10-5 minutes, 4-0 seconds / 2.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

#include "fs/fat/fat_tree.h"
#include "save/save_output.h"

namespace velmora {

// nullopt for a date of 0 or fields out of range.
std::optional<std::time_t> FatEntryTime(uint16_t date, uint16_t time);

// The access time is the access date at midnight.
FileTimes FatNodeTimes(const FatNode& node);

}  // namespace velmora
