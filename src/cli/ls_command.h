#pragma once

#include "cli/cli_context.h"

namespace velmora::cli {

struct LsOptions {
    std::string path;  // a tree path; empty: the top nodes
    bool recursive = false;
};

// `ls`: the partition's tree, as the browser's expand builds it.
int RunLsCommand(const GlobalOptions& options, const DiskSelection& selection, const LsOptions& ls);

}  // namespace velmora::cli
