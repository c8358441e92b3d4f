// LZNT1, the compression of NTFS compressed files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace velmora {

// Bytes of output one chunk stands for.
constexpr size_t kLznt1ChunkBytes = 4096;

// Decompresses the chunks of input into output, one 4096-byte block per chunk
// (a compressed chunk's block is filled up with zeros). Stops at the end of
// the input, at a zero chunk header, or when output is full. A chunk that is
// invalid (a back-reference before its block, a header past the input)
// leaves its block zero and ends decompression. Returns the bytes of output
// produced, whole blocks.
size_t DecompressLznt1(std::span<const uint8_t> input, std::span<uint8_t> output);

}  // namespace velmora
