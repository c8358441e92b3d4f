// Writes the hostile NTFS volume of bench/deep-tree-bench.sh: DEPTH folders
// nested one in the next, with a file in a few near the root, made by the tests'
// MFT builder.
//   deep_mft_image DEPTH FILE
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/ntfs_image.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: deep_mft_image DEPTH FILE\n");
        return 2;
    }
    auto depth = static_cast<uint32_t>(std::stoul(argv[1]));
    std::vector<uint32_t> fileDepths;
    for (uint32_t d : {1u, 1000u, 4096u, 4097u, 5000u})
        if (d <= depth) fileDepths.push_back(d);
    velmora::test::HandNtfsVolume volume = velmora::test::NestedFolders(depth, fileDepths);
    const std::vector<uint8_t>& bytes = volume.image().bytes();
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}
