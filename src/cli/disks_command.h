#pragma once

#include "cli/cli_context.h"
#include "cli/disk_json.h"

namespace velmora::cli {

// Lists every disk with its partitions: the disk list window's rows, or JSON.
int RunDisksCommand(const GlobalOptions& options, const DiskSelection& selection);

// Writes disks as the disks command does; in JSON, fields join the top level
// beside "disks".
void PrintDisks(const GlobalOptions& options, const DiskList& disks, const Json& fields = Json::object());
// The same for one disk, read where it is: a disk is never copied.
void PrintDisk(const GlobalOptions& options, const DiskEntry& disk, const Json& fields = Json::object());

}  // namespace velmora::cli
