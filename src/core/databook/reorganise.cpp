/*
 * Edits a category tree held as a flat list in tree order, where a subtree is a node plus the run
 * of deeper nodes after it. Moves, deletions and copies work on these index ranges and rewrite
 * depths; copies take new ids from lastCategoryId.
 */
#include "core/databook/reorganise.h"

#include <algorithm>
#include <iterator>

namespace vantaro {

int ParentIndex(const CategoryList& tree, size_t i) {
    if (i >= tree.size()) return -1;
    for (size_t j = i; j-- > 0;)
        if (tree[j].depth < tree[i].depth) return static_cast<int>(j);
    return -1;
}

// Returns the first index past i's subtree; for a leaf this is i + 1.
size_t SubtreeEnd(const CategoryList& tree, size_t i) {
    size_t j = i + 1;
    while (j < tree.size() && tree[j].depth > tree[i].depth) ++j;
    return j;
}

bool SameTreeImage(int typeA, int typeB) {
    int a = -1, as = -1, b = -1, bs = -1;
    CategoryIcons(typeA, a, as);
    CategoryIcons(typeB, b, bs);
    return a == b && as == bs;
}

bool MoveCategory(CategoryList& tree, size_t src, size_t target, size_t* movedTo) {
    if (src >= tree.size() || target >= tree.size()) return false;
    size_t end = SubtreeEnd(tree, src);
    // Dropping onto the current parent changes nothing, and dropping into its own subtree would
    // make a cycle.
    if (ParentIndex(tree, src) == static_cast<int>(target)) return false;
    if (target >= src && target < end) return false;

    CategoryList block(std::make_move_iterator(tree.begin() + static_cast<std::ptrdiff_t>(src)),
                       std::make_move_iterator(tree.begin() + static_cast<std::ptrdiff_t>(end)));
    tree.erase(tree.begin() + static_cast<std::ptrdiff_t>(src), tree.begin() + static_cast<std::ptrdiff_t>(end));
    // Target lies past the block here, so after the erase it moves down by the block's length;
    // e.g. src 2, a 3-node block and target 7 give 4.
    if (target > src) target -= block.size();
    // The block root becomes a child of target, and the other block nodes keep their depths
    // relative to it.
    int shift = tree[target].depth + 1 - block.front().depth;
    for (auto& n : block) n.depth += shift;
    size_t at = SubtreeEnd(tree, target);
    tree.insert(tree.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(block.begin()),
                std::make_move_iterator(block.end()));
    if (movedTo) *movedTo = at;
    return true;
}

// The first child is always listed; the run then stops at the subtree's end or at the first node
// whose tree image differs from the one before it, and sel comes last.
std::vector<size_t> SectionsErasedOnDelete(const CategoryList& tree, size_t sel) {
    std::vector<size_t> out;
    if (sel >= tree.size()) return out;
    size_t i = sel + 1;
    if (i < tree.size() && tree[i].depth > tree[sel].depth) {
        for (;;) {
            out.push_back(i);
            size_t next = i + 1;
            if (next >= tree.size() || tree[next].depth <= tree[sel].depth ||
                !SameTreeImage(tree[next].type, tree[i].type))
                break;
            i = next;
        }
    }
    out.push_back(sel);
    return out;
}

void RemoveSubtree(CategoryList& tree, size_t sel) {
    if (sel >= tree.size()) return;
    tree.erase(tree.begin() + static_cast<std::ptrdiff_t>(sel),
               tree.begin() + static_cast<std::ptrdiff_t>(SubtreeEnd(tree, sel)));
}

std::vector<CopyStep> PlanSubtreeCopy(const CategoryList& from, size_t src) {
    std::vector<CopyStep> plan;
    if (src >= from.size()) return plan;
    plan.push_back({src, -1});
    for (size_t i = src + 1; i < from.size(); ++i) {
        if (from[i].depth <= from[src].depth || !SameTreeImage(from[i].type, from[src].type)) break;
        int parent = static_cast<int>(plan.size()) - 1; // the copy of the node before
        // Counts the levels to climb from the previous node's copy: 0 for its child, 1 for its
        // sibling, 3 when depth drops from 3 to 1.
        int steps = from[i - 1].depth - from[i].depth + 1;
        while (steps-- > 0 && parent >= 0) parent = plan[static_cast<size_t>(parent)].parentStep;
        plan.push_back({i, parent});
    }
    return plan;
}

std::vector<size_t> ApplySubtreeCopy(const CategoryList& from, const std::vector<CopyStep>& plan, CategoryList& to,
                                     size_t target, int& lastCategoryId) {
    std::vector<size_t> positions;
    if (target >= to.size()) return positions;
    size_t at = SubtreeEnd(to, target);
    for (const CopyStep& step : plan) {
        const CategoryNode& n = from[step.source];
        // A parent's recorded position stays valid, because each insertion lands after all earlier
        // ones.
        int parentDepth = step.parentStep < 0 ? to[target].depth : to[positions[static_cast<size_t>(step.parentStep)]].depth;
        // Each copy follows the one before it in tree order, inside the drop target's subtree.
        to.insert(to.begin() + static_cast<std::ptrdiff_t>(at), CategoryNode{n.type, ++lastCategoryId, n.name, parentDepth + 1});
        positions.push_back(at++);
    }
    return positions;
}

// Puts the selected rows, in their old order, before the first unselected row at or after target,
// and last when there is none or target is negative. E.g. count 5, rows 1 and 3 selected, target 2
// gives 0, 1, 3, 2, 4.
std::vector<size_t> ReorderRows(size_t count, const std::vector<bool>& selected, int target) {
    auto isSel = [&](size_t i) { return i < selected.size() && selected[i]; };
    size_t anchor = count;
    if (target >= 0)
        for (size_t i = static_cast<size_t>(target); i < count; ++i)
            if (!isSel(i)) {
                anchor = i;
                break;
            }
    std::vector<size_t> order;
    order.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        if (i == anchor)
            for (size_t j = 0; j < count; ++j)
                if (isSel(j)) order.push_back(j);
        if (!isSel(i)) order.push_back(i);
    }
    if (anchor == count)
        for (size_t j = 0; j < count; ++j)
            if (isSel(j)) order.push_back(j);
    return order;
}

void InsertRows(std::vector<RecordRow>& rows, const std::vector<RecordRow>& copies, int target) {
    size_t at = target < 0 || static_cast<size_t>(target) > rows.size() ? rows.size() : static_cast<size_t>(target);
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), copies.begin(), copies.end());
}

} // namespace vantaro
