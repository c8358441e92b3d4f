#include "disk/lvm_label.h"

namespace velmora {

bool ReadLvmLabel(std::span<const uint8_t>, const platform::DeviceHandle&, DiskEntry&) { return false; }
std::string LvmValue(std::string_view, std::string_view) { return ""; }
std::string LvmBlock(std::string_view) { return ""; }

}  // namespace velmora
