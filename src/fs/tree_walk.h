// A depth-first walk over a FAT or NTFS subtree without recursion: disk data
// can nest folders far deeper than the stack allows.
#pragma once

#include <optional>
#include <utility>
#include <vector>

namespace velmora {

// Visits every node below top in tree order (depth first, children in list
// order) as visit(child, state of its parent) -> std::optional<State>: the
// state for the child's own children, or nullopt to leave them out. top's
// children get topState. Node may be const.
template <class Node, class State, class Visit>
void WalkBelow(Node& top, State topState, Visit visit) {
    using Iterator = decltype(top.children.begin());
    struct Frame {
        Iterator next, end;
        State state;
    };
    std::vector<Frame> stack;
    stack.push_back({top.children.begin(), top.children.end(), std::move(topState)});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.end) {
            stack.pop_back();
            continue;
        }
        Node& node = *frame.next++;
        std::optional<State> inner = visit(node, std::as_const(frame.state));
        if (inner && !node.children.empty())
            stack.push_back({node.children.begin(), node.children.end(), std::move(*inner)});
    }
}

}  // namespace velmora
