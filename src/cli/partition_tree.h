// Building a partition's file tree with the engine its kind selects, and
// walking it in tree order, for the commands that list and save.
#pragma once

#include <functional>
#include <string>

#include "cli/cli_context.h"
#include "disk/progress_context.h"

namespace velmora::cli {

// Opens the partition with its engine, after the format-recovery scan when
// asked; the engine's name ("FAT16", "FAT32"). Throws CommandFailure when the
// kind has no engine or the volume cannot be read.
std::string BuildPartitionTree(DiskEntry& disk, PartitionEntry& partition, ProgressContext& progress,
                               bool formatScan = false);

// The top nodes that hold anything (the root always), in tree order.
std::vector<const FatNode*> TopNodes(const PartitionEntry& partition);

// Visits node's children in list order, depth first when recursive.
void VisitChildren(const FatNode& node, bool recursive, const std::function<void(const FatNode&)>& visit);

const char* StatusText(NodeKind kind);

}  // namespace velmora::cli
