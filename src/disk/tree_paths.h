// Tree paths: node names joined with '/' from a top node, such as
// "根目录/docs/a.txt" or "零散目录/$$$Folder40/x.bin". They serve the FAT and
// the NTFS trees alike: a node has a name, a parent pointer and children.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

namespace velmora {

template <class Node>
std::string TreeNodePath(const Node& node) {
    std::string path = node.name;
    for (const Node* up = node.parent; up != nullptr; up = up->parent) path = up->name + "/" + path;
    return path;
}

// node when the path is its name; when the path starts with its name and a
// '/', the first child (depth first) that matches the rest. A name that
// itself holds '/' can thus still be reached.
template <class Node>
const Node* MatchTreeNode(const Node& node, std::string_view path) {
    if (path == node.name) return &node;
    if (path.size() > node.name.size() && path.starts_with(node.name) && path[node.name.size()] == '/') {
        std::string_view rest = path.substr(node.name.size() + 1);
        for (const Node& child : node.children)
            if (const Node* found = MatchTreeNode(child, rest)) return found;
    }
    return nullptr;
}

// The node the path names below one of the top nodes; null when none.
template <class Tops>
auto FindTreeNode(const Tops& tops, std::string_view path) -> std::remove_cvref_t<decltype(*tops.begin())> {
    for (auto top : tops)
        if (auto found = MatchTreeNode(*top, path)) return found;
    return nullptr;
}

}  // namespace velmora
