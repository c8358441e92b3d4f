// Buffers that large reads fill, aligned to a page: the kernel copies from its
// page cache a few per cent faster into a buffer so aligned than into one
// malloc placed 16 bytes past a page. Their bytes are not zeroed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace velmora {

inline constexpr std::align_val_t kPageAlignment{4096};

struct PageBufferFree {
    void operator()(uint8_t* bytes) const { ::operator delete[](bytes, kPageAlignment); }
};
using PageBuffer = std::unique_ptr<uint8_t[], PageBufferFree>;

inline PageBuffer MakePageBuffer(size_t bytes) { return PageBuffer(new (kPageAlignment) uint8_t[bytes]); }

}  // namespace velmora
