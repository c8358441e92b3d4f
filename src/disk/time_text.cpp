#include "disk/time_text.h"

#include <cstdio>

namespace velmora {

std::string FatTimeText(uint16_t date, uint16_t time) {
    char text[64];
    std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", date / 512 + 1980, (date >> 5) & 15, date & 31,
                  time >> 11, (time >> 5) & 63, (time & 31) * 2);
    return text;
}

}  // namespace velmora
