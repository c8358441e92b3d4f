#pragma once

#include <string>
#include <vector>

#include "cli/cli_context.h"

namespace velmora::cli {

struct RecoverOptions {
    std::string out;
    std::vector<std::string> items;  // tree paths; empty: every top item
    bool noDeleted = false;
    bool noNormal = false;
    bool noStreams = false;
    bool noFat = false;  // "是否以FAT做参考" unchecked: copy live files from their first cluster on
    std::string filter;
    bool formatScan = false;
    bool allowSameDisk = false;  // save onto a file system of the disk being read, with a warning
};

// `recover`: saves the chosen items of a partition's tree (or, without
// --part, the disk's found files) into the output folder.
int RunRecoverCommand(const GlobalOptions& options, const DiskSelection& selection, const RecoverOptions& recover);

}  // namespace velmora::cli
