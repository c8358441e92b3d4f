#pragma once

#include <cstdint>
#include <string>

#include "cli/cli_context.h"

namespace velmora::cli {

struct ImageOptions {
    uint64_t sourceStart = 0;
    std::string toFile;
    std::string toDisk;  // KEY|N
    uint64_t targetStart = 0;
};

// `image`: copies the chosen disk (or its partition --part) sector by sector
// into a file or onto another disk, listing the sectors it could not read.
int RunImageCommand(const GlobalOptions& options, const DiskSelection& selection, const ImageOptions& image);

}  // namespace velmora::cli
