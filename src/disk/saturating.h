// Sums of counts read from disk, which a hostile value must not wrap.
#pragma once

#include <cstdint>

namespace velmora {

inline uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

}  // namespace velmora
