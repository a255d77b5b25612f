#pragma once
// Where the root and folder rows of a catalogue go in the tree the window shows: each row becomes
// a node, the last child of the first node in tree order whose index is the row's parent index,
// or a top-level node when there is none. Indices are unique in a catalogue we write; in an edited
// one they need not be, and then the first in tree order is not always the first one added.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace vantaro {

class TCatalogueTreeBuilder {
public:
    static constexpr int kTopLevel = -1;

    // Adds the node of one row (in storage order); returns its parent node (an earlier return
    // value's position, counted from 0) or kTopLevel. The new node's number is NodeCount() - 1.
    int Add(int32_t sAssocInd, int32_t pAssocInd);
    int NodeCount() const { return static_cast<int>(nodes_.size()); }
    int Depth(int node) const { return nodes_[static_cast<std::size_t>(node)].depth; }
    // The first node in tree order holding the index, or kTopLevel when none does.
    int FirstNodeOf(int32_t index) const {
        auto it = first_.find(index);
        return it == first_.end() ? kTopLevel : it->second;
    }

private:
    struct Node {
        int parent;
        int position; // among its parent's children (or the top level)
        int depth;
    };
    bool Before(int a, int b) const; // a comes before b in tree order

    std::vector<Node> nodes_;
    std::vector<int> children_; // per node
    int topLevel_ = 0;
    std::unordered_map<int32_t, int> first_; // index -> its first node in tree order
};

} // namespace vantaro
