// LZNT1 chunks: the first two bytes give the output size, the rest is the
// compressed stream.
#include <vector>

#include "fs/ntfs/lznt1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    std::vector<uint8_t> output(static_cast<size_t>(data[0] | data[1] << 8) + 1);
    velmora::DecompressLznt1({data + 2, size - 2}, output);
    return 0;
}
