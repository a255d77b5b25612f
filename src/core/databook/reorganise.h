#pragma once
// Drag-and-drop reorganisation of categories and records on plain structures: the category
// tree as a list in tree order with depths, the records as rows.
#include "core/databook/datafile.h"

#include <cstddef>
#include <vector>

namespace vantaro {

// Index of the parent of node i, or -1 for a top-level node.
int ParentIndex(const CategoryList& tree, size_t i);
// One past the last descendant of node i.
size_t SubtreeEnd(const CategoryList& tree, size_t i);
// True when the two types show the same tree image.
bool SameTreeImage(int typeA, int typeB);

// Moves node src with its descendants to be the last child of target. Nothing changes (false)
// when target is src's parent, src itself or one of its descendants. The position of the moved
// node afterwards goes to movedTo.
bool MoveCategory(CategoryList& tree, size_t src, size_t target, size_t* movedTo = nullptr);

// Nodes whose sections are erased when node sel is deleted: sel's descendants from its first
// child on, stopping after a node whose successor is not deeper than sel or has another tree
// image, then sel itself.
std::vector<size_t> SectionsErasedOnDelete(const CategoryList& tree, size_t sel);
// Removes node sel with all its descendants.
void RemoveSubtree(CategoryList& tree, size_t sel);

// Copying a category into another window: the source nodes visited (src, then the following
// nodes while they are deeper than src and show its tree image) and, for each, the step whose
// copy becomes its parent (-1: the drop-target node).
struct CopyStep {
    size_t source;
    int parentStep;
};
std::vector<CopyStep> PlanSubtreeCopy(const CategoryList& from, size_t src);
// Adds the copies as the last children of target in the receiving tree, each with a new id
// above lastCategoryId (which is raised). Returns the positions of the copies, in step order.
std::vector<size_t> ApplySubtreeCopy(const CategoryList& from, const std::vector<CopyStep>& plan, CategoryList& to,
                                     size_t target, int& lastCategoryId);

// New order of count rows after the selected rows are dropped on row target (-1: no row):
// the selected rows, in their order, go just before the first unselected row at or after
// target, or to the end; the other rows keep their order.
std::vector<size_t> ReorderRows(size_t count, const std::vector<bool>& selected, int target);
// Inserts copies just before row target, or appends them when target is -1 or past the end.
void InsertRows(std::vector<RecordRow>& rows, const std::vector<RecordRow>& copies, int target);

} // namespace vantaro
