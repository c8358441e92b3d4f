// The forms of a tree path a user may type: the full path from a top node,
// or a short one that leaves out the root.
#pragma once

#include <string>
#include <string_view>

#include "disk/disk_model.h"

namespace velmora {

// The name a user may type as a path's first part for the root folder, in
// place of the root's own name: its name in English.
std::string_view RootAlias();

// path as a user may type it, made the tree path it stands for in the
// partition's tree (only the disk's found files when partition is null). A
// path whose first part names a top node or the found-files group stays as
// it is; the root alias as first part stands for the root; any other path is
// taken below the root ("Documents/a.txt" is "<root>/Documents/a.txt"). An
// empty path stays empty.
std::string FullTreePath(const DiskEntry& disk, const PartitionEntry* partition, std::string_view path);

}  // namespace velmora
