#include "disk/apple_map.h"

namespace velmora {

HfsName ReadHfsName(const platform::DeviceHandle&, uint64_t) { return {}; }
void ReadAppleMap(std::span<const uint8_t>, DiskEntry&, const platform::DeviceHandle&) {}
void ReadWholeDiskHfs(std::span<const uint8_t>, DiskEntry&) {}

}  // namespace velmora
