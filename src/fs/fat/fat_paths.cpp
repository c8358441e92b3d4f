#include "fs/fat/fat_paths.h"

#include <vector>

namespace velmora {

std::string FatNodePath(const FatNode& node) {
    std::string path = node.name;
    for (const FatNode* up = node.parent; up != nullptr; up = up->parent) path = up->name + "/" + path;
    return path;
}

const FatNode* FindFatNode(const FatTree& tree, const std::string& path) {
    std::vector<std::string> parts;
    size_t from = 0;
    while (from <= path.size()) {
        size_t slash = path.find('/', from);
        if (slash == std::string::npos) slash = path.size();
        if (slash > from) parts.push_back(path.substr(from, slash - from));
        from = slash + 1;
    }
    if (parts.empty()) return nullptr;
    const FatNode* node = nullptr;
    for (const FatNode* top : {&tree.root, &tree.orphan}) {
        if (top->name == parts[0]) {
            node = top;
            break;
        }
    }
    for (size_t i = 1; node != nullptr && i < parts.size(); ++i) {
        const FatNode* next = nullptr;
        for (const auto& child : node->children) {
            if (child.name == parts[i]) {
                next = &child;
                break;
            }
        }
        node = next;
    }
    return node;
}

}  // namespace velmora
