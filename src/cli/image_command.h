#pragma once

#include <cstdint>
#include <string>

#include "cli/cli_context.h"

namespace velmora::cli {

struct ImageOptions {
    uint64_t sourceStart = 0;
    std::string toFile;
    bool overwrite = false;  // --to-file onto an existing file
    std::string toDisk;  // KEY|N
    uint64_t targetStart = 0;
};

// `image`: copies the chosen disk (or its partition --part) sector by sector
// into a file or onto another disk, listing the sectors it could not read.
// 0 when the copy is whole, 130 when it was stopped; a failure throws.
int RunImageCommand(const GlobalOptions& options, const DiskSelection& selection, const ImageOptions& image);

}  // namespace velmora::cli
