/*
 * Turns byte counts into short size texts and sector counts into bytes; KB serves up to about
 * 104.9 KB, MB up to about 102.4 MB, GB above that.
 */
#include "disk/size_text.h"

#include <cstdio>

namespace velmora {

std::string FormatSizeText(uint64_t bytes) {
    double gb = static_cast<double>(bytes) / (1ull << 30);
    double value;
    const char* unit;
    if (gb < 0.0001) {
        value = static_cast<double>(bytes) / (1ull << 10);
        unit = "KB";
    } else if (gb > 0.0001 && gb < 0.1) {
        value = static_cast<double>(bytes) / (1ull << 20);
        unit = "MB";
    } else {
        value = gb;
        unit = "GB";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %s", value, unit);
    return text;
}

uint64_t SectorsToBytes(uint64_t sectors) {
    // UINT64_MAX / 512 is the largest count whose product still fits.
    return sectors > UINT64_MAX / 512 ? UINT64_MAX : sectors * 512;
}

}  // namespace velmora
