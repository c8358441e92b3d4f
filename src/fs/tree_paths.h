// Tree paths: node names joined with '/' from a top node, such as
// "根目录/docs/a.txt" or "零散目录/$$$Folder40/x.bin". They serve the FAT and
// the NTFS trees alike: a node has a name, a parent pointer and children.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "fs/tree_walk.h"

namespace velmora {

template <class Node>
std::string TreeNodePath(const Node& node) {
    // Joined top down in one buffer: prepending part by part would copy a
    // deep node's path once per level.
    std::vector<const std::string*> names;
    size_t length = 0;
    for (const Node* up = &node; up != nullptr; up = up->parent) {
        names.push_back(&up->name);
        length += up->name.size() + 1;
    }
    std::string path;
    path.reserve(length);
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (it != names.rbegin()) path += '/';
        path += **it;
    }
    return path;
}

// node when the path is its name; when the path starts with its name and a
// '/', the first child (depth first) that matches the rest. A name that
// itself holds '/' can thus still be reached.
template <class Node>
const Node* MatchTreeNode(const Node& node, std::string_view path) {
    // What is left of path below a node whose name begins it.
    auto rest = [](const Node& n, std::string_view p) -> std::optional<std::string_view> {
        if (p.size() > n.name.size() && p.starts_with(n.name) && p[n.name.size()] == '/')
            return p.substr(n.name.size() + 1);
        return std::nullopt;
    };
    if (path == node.name) return &node;
    auto below = rest(node, path);
    if (!below) return nullptr;
    const Node* found = nullptr;
    WalkBelow(node, *below, [&](const Node& child, std::string_view left) -> std::optional<std::string_view> {
        if (found) return std::nullopt;
        if (left == child.name) {
            found = &child;
            return std::nullopt;
        }
        return rest(child, left);
    });
    return found;
}

// The node the path names below one of the top nodes; null when none.
template <class Tops>
auto FindTreeNode(const Tops& tops, std::string_view path) -> std::remove_cvref_t<decltype(*tops.begin())> {
    for (auto top : tops)
        if (auto found = MatchTreeNode(*top, path)) return found;
    return nullptr;
}

}  // namespace velmora
