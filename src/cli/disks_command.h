#pragma once

#include "cli/cli_context.h"

namespace velmora::cli {

// Lists every disk with its partitions: the disk list window's rows, or JSON.
int RunDisksCommand(const GlobalOptions& options, const DiskSelection& selection);

// Writes disks as the disks command does.
void PrintDisks(const GlobalOptions& options, const DiskList& disks);

}  // namespace velmora::cli
