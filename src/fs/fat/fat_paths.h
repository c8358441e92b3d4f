// Tree paths: node names joined with '/' from a top node, such as
// "根目录/docs/a.txt" or "零散目录/4096/x.bin".
#pragma once

#include <string>

#include "disk/fat_tree.h"

namespace velmora {

std::string FatNodePath(const FatNode& node);

// The first node along the path (children in list order); null when none.
const FatNode* FindFatNode(const FatTree& tree, const std::string& path);

}  // namespace velmora
