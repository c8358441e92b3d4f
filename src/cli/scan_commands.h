// The scanner commands: the lost-partition search and the deep scan of a disk
// or a partition, each listing the disk afterwards and saving what was found
// when asked.
#pragma once

#include <string>

#include "cli/cli_context.h"

namespace velmora::cli {

struct ScanOptions {
    bool precise = false;  // lost-partitions: the sector-by-sector sweep
    std::string saveScan;  // --save-scan F
};

int RunLostPartitionsCommand(const GlobalOptions& options, const DiskSelection& selection, const ScanOptions& scan);
int RunDeepScanCommand(const GlobalOptions& options, const DiskSelection& selection, const ScanOptions& scan);

}  // namespace velmora::cli
