#pragma once

#include "cli/cli_context.h"

namespace velmora::cli {

struct LsOptions {
    std::string path;  // a tree path; empty: the top nodes
    bool recursive = false;
    bool formatScan = false;  // `format-scan`: the format-recovery scan first
    std::string saveScan;     // format-scan: the scan result is saved here after the build
};

// `ls`: the partition's tree, as the browser's expand builds it; and
// `format-scan`, which builds it after the format-recovery scan.
int RunLsCommand(const GlobalOptions& options, const DiskSelection& selection, const LsOptions& ls);

}  // namespace velmora::cli
