#include "fs/fat/fat_paths.h"

namespace velmora {
namespace {

// Depth first: a child matches when the rest of the path is its name, or
// starts with its name and a '/'. A name that itself holds '/' can thus
// still be reached; the first match in list order wins.
const FatNode* FindBelow(const FatNode& node, std::string_view rest) {
    for (const FatNode& child : node.children) {
        if (rest == child.name) return &child;
        if (rest.size() > child.name.size() && rest.starts_with(child.name) && rest[child.name.size()] == '/') {
            if (const FatNode* found = FindBelow(child, rest.substr(child.name.size() + 1))) return found;
        }
    }
    return nullptr;
}

}  // namespace

std::string FatNodePath(const FatNode& node) {
    std::string path = node.name;
    for (const FatNode* up = node.parent; up != nullptr; up = up->parent) path = up->name + "/" + path;
    return path;
}

const FatNode* FindFatNode(const FatTree& tree, std::string_view path) {
    for (const FatNode* top : {&tree.root, &tree.orphan}) {
        if (path == top->name) return top;
        if (path.size() > top->name.size() && path.starts_with(top->name) && path[top->name.size()] == '/') {
            if (const FatNode* found = FindBelow(*top, path.substr(top->name.size() + 1))) return found;
        }
    }
    return nullptr;
}

}  // namespace velmora
