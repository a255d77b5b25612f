/*
 * Places root and folder rows, in storage order, as tree nodes, and keeps for each index the node
 * that comes first in pre-order, which later rows attach under.
 */
#include "core/catalogue/cataloguetree.h"

#include "core/catalogue/cataloguestore.h"

#include <algorithm>

namespace vantaro {

int TCatalogueTreeBuilder::Add(int32_t sAssocInd, int32_t pAssocInd) {
    int parent = kTopLevel;
    if (pAssocInd != kNoAssocInd) {
        auto it = first_.find(pAssocInd);
        if (it != first_.end()) parent = it->second;
    }
    const int id = NodeCount();
    // The parent's child counter gives the new node its position, and then advances.
    int& count = parent == kTopLevel ? topLevel_ : children_[static_cast<std::size_t>(parent)];
    nodes_.push_back({parent, count++, parent == kTopLevel ? 0 : Depth(parent) + 1});
    children_.push_back(0);
    auto [it, inserted] = first_.try_emplace(sAssocInd, id);
    // With duplicate indices a later node can still come first: chain [0,2] sorts before [1], so
    // it takes over the index.
    if (!inserted && Before(id, it->second)) it->second = id;
    return parent;
}

bool TCatalogueTreeBuilder::Before(int a, int b) const {
    auto chain = [this](int n) {
        std::vector<int> positions;
        for (; n != kTopLevel; n = nodes_[static_cast<std::size_t>(n)].parent)
            positions.push_back(nodes_[static_cast<std::size_t>(n)].position);
        std::reverse(positions.begin(), positions.end());
        return positions;
    };
    // Pre-order: an ancestor (a prefix) first, else the first differing position decides.
    return chain(a) < chain(b);
}

} // namespace vantaro
