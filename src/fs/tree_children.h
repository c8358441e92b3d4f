// The child list of a FAT or NTFS tree node. Nodes are held by value in a
// std::list so their addresses stay valid; parent pointers and the views of a
// tree point at them. Not copied: the copies' children would still name the
// original as their parent.
#pragma once

#include <list>

namespace velmora {

template <class Node>
class TreeChildren : public std::list<Node> {
public:
    using std::list<Node>::list;
    TreeChildren() = default;
    TreeChildren(const TreeChildren&) = delete;
    TreeChildren(TreeChildren&&) = default;
    TreeChildren& operator=(const TreeChildren&) = delete;
    TreeChildren& operator=(TreeChildren&&) = default;

    // Every descendant is moved up into this list before the list goes, so
    // each node dies with no children of its own: a chain of folders nested
    // 100,000 deep would otherwise be freed by as many nested destructors.
    ~TreeChildren() {
        // One pass: each node hands its children to the back of this list
        // just before it goes.
        while (!this->empty()) {
            this->splice(this->end(), this->front().children);
            this->pop_front();
        }
    }
};

}  // namespace velmora
