#include "core/catalogue/cataloguetree.h"

#include <gtest/gtest.h>

using namespace vantaro;

TEST(CatalogueTreeBuilder, ChildGoesUnderTheFirstNodeInTreeOrderHoldingItsParentIndex) {
    TCatalogueTreeBuilder tree;
    const int top = TCatalogueTreeBuilder::kTopLevel;
    struct Step {
        int32_t index, parent;
        int expectedParent; // node number
    };
    // Nodes: 0 A(1), 1 B(2), 2 C(5) under B, 3 D(5) under A: D comes before C in tree order.
    const Step steps[] = {
        {1, -1, top}, {2, -1, top}, {5, 2, 1}, {5, 1, 0},
        {7, 5, 3},    // under D, added later but first in tree order
        {8, 9, top},  // a parent index no row has: top level
        {1, 8, 5},    // a second node of index 1, later in tree order than node 0
        {9, 1, 0},    // still under node 0
    };
    for (const Step& s : steps) EXPECT_EQ(tree.Add(s.index, s.parent), s.expectedParent) << s.index;
    EXPECT_EQ(tree.Depth(4), 2);
}
