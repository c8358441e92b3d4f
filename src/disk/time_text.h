#pragma once

#include <cstdint>
#include <string>

namespace velmora {

// The browser's time text "%d-%02d-%02d %02d:%02d:%02d" of FAT date and time
// words as stored.
std::string FatTimeText(uint16_t date, uint16_t time);

}  // namespace velmora
