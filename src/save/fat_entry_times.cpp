/*
 * Unpacks the bit fields of FAT directory dates and times into epoch seconds, leaving range checks
 * to LocalTimeToEpoch.
 */
#include "save/fat_entry_times.h"

#include "platform/local_time.h"

namespace velmora {

std::optional<std::time_t> FatEntryTime(uint16_t date, uint16_t time) {
    if (date == 0) return std::nullopt;
    platform::CalendarTime fields;
    fields.year = 1980 + (date >> 9);
    fields.month = (date >> 5) & 0x0F;
    fields.day = date & 0x1F;
    fields.hour = time >> 11;
    fields.minute = (time >> 5) & 0x3F;
    // Seconds are stored in steps of two, so a stored 29 means 58.
    fields.second = (time & 0x1F) * 2;
    return platform::LocalTimeToEpoch(fields);
}

FileTimes FatNodeTimes(const FatNode& node) {
    return {FatEntryTime(node.modificationDate, node.modificationTime), FatEntryTime(node.accessDate, 0)};
}

}  // namespace velmora
