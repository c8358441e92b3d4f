// Tree paths: node names joined with '/' from a top node, such as
// "根目录/docs/a.txt" or "零散目录/4096/x.bin".
#pragma once

#include <string>
#include <string_view>

#include "disk/fat_tree.h"

namespace velmora {

std::string FatNodePath(const FatNode& node);

// The node the path names, depth first in list order (names holding '/'
// are matched too); null when none.
const FatNode* FindFatNode(const FatTree& tree, std::string_view path);

}  // namespace velmora
