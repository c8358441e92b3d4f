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
// the input, at a zero chunk header, at a header whose data runs past the
// input, or when output is full (the last block may be cut short). A chunk
// that is invalid (a back-reference before its block or past its end, a
// token cut off by the chunk's end) leaves its block zero and ends
// decompression. Returns the bytes of output written, whole blocks but the
// last; output past them is left as it was.
size_t DecompressLznt1(std::span<const uint8_t> input, std::span<uint8_t> output);

}  // namespace velmora
