// Drag and drop between the category trees and record lists of personal data panels.
#include "gui/databook/datapanel.h"

#include "gui/common/qtext.h"
#include "gui/databook/datawidgets.h"
#include "core/databook/reorganise.h"

#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

using namespace vantaro;

namespace {

// The format name only marks the drag's kind and its payload is empty. Acceptance below decides by
// the type of the source widget, not by these formats.
const QString kMimeCategory = QStringLiteral("application/x-vantaro-data-category");
const QString kMimeRecords = QStringLiteral("application/x-vantaro-data-records");

// The panel where a drag started, and whether it started in its tree.
TDataPanel* SourcePanel(QObject* source, bool* fromTree) {
    // Returns nullptr for any other source, including drags from outside the application, where
    // the event has no source. Both acceptance tests then refuse. In that case fromTree is left as
    // the caller set it.
    if (auto* t = qobject_cast<TDataTree*>(source)) {
        *fromTree = true;
        return t->Panel();
    }
    if (auto* l = qobject_cast<TDataListView*>(source)) {
        *fromTree = false;
        return l->Panel();
    }
    return nullptr;
}

// The drag carries only its kind: what is dragged is the source's current item or selection.
void StartDrag(QWidget* source, const QString& kind) {
    // exec blocks until the drop is over, and its result is not read. The drop handlers set
    // CopyAction, so the source widget removes nothing itself.
    auto* drag = new QDrag(source);
    auto* mime = new QMimeData;
    mime->setData(kind, QByteArray());
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

// Gives items.size() when node is absent or null, so callers can compare the result against the
// list size.
size_t IndexOf(const std::vector<QTreeWidgetItem*>& items, const QTreeWidgetItem* node) {
    return static_cast<size_t>(std::find(items.begin(), items.end(), node) - items.begin());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Acceptance

bool TDataPanel::tvdataDragOver(QObject* source, QTreeWidgetItem* target) {
    bool fromTree = false;
    TDataPanel* active = SourcePanel(source, &fromTree);
    if (!active || !target || DataFileGone()) return false;
    bool acceptable = true;
    // Within one tree, a category may not be dropped on itself or on its present parent, since
    // that would leave it where it is.
    if (fromTree && active == this) {
        QTreeWidgetItem* dragged = tvdata->currentItem();
        acceptable = dragged && target != dragged && target != dragged->parent();
    }
    // From another window's tree, that tree needs a current item, because it is the subtree that
    // gets copied.
    if (fromTree && active != this) acceptable = active->tvdata->currentItem() != nullptr;
    // Every tree drop needs the target category's type to equal the type the source panel shows.
    // For example, records or categories of web addresses can never land on a contact category.
    return acceptable && TvData(target).CategoryType == active->ShownType;
}

bool TDataPanel::lvdataDragOver(QObject* source) {
    bool fromTree = false;
    TDataPanel* active = SourcePanel(source, &fromTree);
    // A list takes only record drags, never category drags, and only from a list of the same type.
    // This includes its own list, which is how rows are reordered.
    return active && !fromTree && active->ShownType == ShownType && !DataFileGone();
}

// ---------------------------------------------------------------------------------------------
// Drops on a tree

void TDataPanel::tvdataDragDrop(QObject* source, QTreeWidgetItem* target) {
    // Re-runs the hover test so that a drop follows the same rules. A panel with no DataFile has
    // nothing to write to.
    if (!tvdataDragOver(source, target) || !DataFile) return;
    bool fromTree = false;
    TDataPanel* active = SourcePanel(source, &fromTree);

    // The move is done on the flat tree first. Only when MoveCategory agrees is the widget node
    // re-hung under target, and the table is rewritten either way.
    if (active == this && fromTree) { // moving a category
        QTreeWidgetItem* dragged = tvdata->currentItem();
        if (target == dragged->parent()) return;
        if (RefuseTreeChange()) return;
        std::vector<QTreeWidgetItem*> items;
        CategoryList tree = FlattenTree(&items);
        if (MoveCategory(tree, IndexOf(items, dragged), IndexOf(items, target))) {
            // Without the blocker, taking the node out and re-adding it would count as a selection
            // change and reload the record list.
            const QSignalBlocker block(tvdata); // the move raises no selection change
            QTreeWidgetItem* parent = dragged->parent();
            if (parent) parent->removeChild(dragged);
            else tvdata->takeTopLevelItem(tvdata->indexOfTopLevelItem(dragged));
            target->addChild(dragged);
            target->setExpanded(true);
            tvdata->setCurrentItem(dragged);
        }
        WriteCategoryTable();
        return;
    }

    if (active == this) { // records to another category of the same file
        QTreeWidgetItem* shown = tvdata->currentItem();
        if (!shown || target == shown) return;
        if (RefuseTreeChange()) return;
        const TQuorinTvData from = TvData(shown), to = TvData(target);
        const std::vector<int> selected = lvdata->SelectedRows();
        std::vector<bool> doomed(static_cast<size_t>(lvdata->RowCount()), false);
        // Splits the list in its present order. For example, with 5 rows and rows 1 and 3
        // selected, moved gets rows 1 and 3 and remaining gets rows 0, 2 and 4.
        std::vector<RecordRow> moved, remaining;
        for (int r : selected) doomed[static_cast<size_t>(r)] = true;
        for (int r = 0; r < lvdata->RowCount(); ++r)
            (doomed[static_cast<size_t>(r)] ? moved : remaining).push_back(RowRecord(r));
        const CategoryList tree = FlattenTree();
        const bool ok = TryWrite([&] {
            MoveRecordsToCategory(*DataFile, ShownType, from.CategoryId, remaining, to.CategoryId, moved, tree);
        });
        // Rows leave the list only after both categories were written. On failure, TryWrite has
        // already reloaded what the file holds.
        if (ok) lvdata->Model()->RemoveRows(doomed);
        return;
    }

    // A drop on the tree of another window: its drop-target category is shown there first.
    {
        // The target is selected silently and then shown once through tvdataChange. The copy that
        // follows then works on the target's list, not on what was shown before.
        const QSignalBlocker block(tvdata);
        tvdata->setCurrentItem(target);
    }
    tvdataChange(target);

    if (fromTree) { // copying a category with its subcategories and records into this file
        if (RefuseTreeChange() || !active->DataFile) return;
        std::vector<QTreeWidgetItem*> srcItems, dstItems;
        const CategoryList from = active->FlattenTree(&srcItems);
        CategoryList to = FlattenTree(&dstItems);
        // s equals from.size() when the source tree has no current item.
        const size_t s = IndexOf(srcItems, active->tvdata->currentItem());
        if (s >= from.size()) return;
        const auto plan = PlanSubtreeCopy(from, s);
        // The id counter is advanced on a copy and kept only after the write succeeds. A failed
        // copy therefore leaves LastCategoryId unchanged.
        int lastId = LastCategoryId;
        const auto positions = ApplySubtreeCopy(from, plan, to, IndexOf(dstItems, target), lastId);
        const auto srcDoc = active->Document();
        const bool ok = TryWrite([&] {
            // The records of each copied category are read from the source panel's document and
            // written under its new id. The new table goes into the same Update.
            DataFile->Update([&](IniDocument& d) {
                for (size_t k = 0; k < plan.size(); ++k) {
                    const CategoryNode& n = from[plan[k].source];
                    CopyCategoryRecords(*srcDoc, n.id, d, to[positions[k]].id, n.type);
                }
                vantaro::WriteCategoryTable(d, to);
            });
        });
        if (!ok) return;
        LastCategoryId = lastId;
        std::vector<QTreeWidgetItem*> copies;
        const QSignalBlocker block(tvdata);
        for (size_t k = 0; k < plan.size(); ++k) {
            QTreeWidgetItem* node = MakeNode(to[positions[k]]);
            // A step with a negative parentStep hangs directly under target. Any other step hangs
            // under the node made for the step it names, so that step must already be in copies.
            QTreeWidgetItem* parent = plan[k].parentStep < 0 ? target : copies[static_cast<size_t>(plan[k].parentStep)];
            parent->addChild(node);
            copies.push_back(node);
        }
        target->setExpanded(true);
        return;
    }

    // Copying records into the category just shown here.
    for (int r : active->lvdata->SelectedRows()) AppendListRow(active->RowRecord(r), lvdata->RowCount());
    WriteShownCategory();
}

// ---------------------------------------------------------------------------------------------
// Drops on a list

void TDataPanel::lvdataDragDrop(QObject* source, int targetRow) {
    if (!lvdataDragOver(source) || !DataFile) return;
    bool fromTree = false;
    TDataPanel* active = SourcePanel(source, &fromTree);
    if (active == this) { // reordering
        const int n = lvdata->RowCount();
        std::vector<bool> selected(static_cast<size_t>(n), false);
        for (int r : lvdata->SelectedRows()) selected[static_cast<size_t>(r)] = true;
        // order[k] is the old index of the row that ends up at position k. The rows that were
        // selected are selected again at their new positions.
        const auto order = ReorderRows(static_cast<size_t>(n), selected, targetRow);
        std::vector<TQuorinListRow> rows;
        rows.reserve(order.size());
        for (size_t i : order) rows.push_back(lvdata->Row(static_cast<int>(i)));
        lvdata->Clear();
        lvdata->AddRows(std::move(rows));
        for (size_t k = 0; k < order.size(); ++k)
            if (selected[order[k]]) lvdata->SetRowSelected(static_cast<int>(k), true);
    } else { // copying records into the category shown here
        // A missing or out-of-range target row means the rows are appended. Each insert moves at
        // on by one, so the copied rows keep their source order.
        int at = targetRow < 0 || targetRow > lvdata->RowCount() ? lvdata->RowCount() : targetRow;
        for (int r : active->lvdata->SelectedRows()) {
            InsertListRow(at, active->RowRecord(r), at);
            ++at;
        }
    }
    // Both the reorder and the copy are saved by rewriting the shown category.
    WriteShownCategory();
}

// ---------------------------------------------------------------------------------------------
// The widgets

TDataTree::TDataTree(TDataPanel* panel, QWidget* parent) : QTreeWidget(parent), panel_(panel) {
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
}

// Starts a drag only when there is a current item. The drag carries just its kind.
void TDataTree::startDrag(Qt::DropActions) {
    if (currentItem()) StartDrag(this, kMimeCategory);
}

void TDataTree::dragEnterEvent(QDragEnterEvent* event) {
    bool fromTree = false;
    // Entry takes any drag that comes from a panel's tree or list. The finer test runs on each
    // move.
    if (SourcePanel(event->source(), &fromTree)) event->acceptProposedAction();
    else event->ignore();
}

void TDataTree::dragMoveEvent(QDragMoveEvent* event) {
    // itemAt gives null over empty space, and tvdataDragOver then refuses.
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    if (panel_->tvdataDragOver(event->source(), target)) event->acceptProposedAction();
    else event->ignore();
}

void TDataTree::dropEvent(QDropEvent* event) {
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    panel_->tvdataDragDrop(event->source(), target);
    event->setDropAction(Qt::CopyAction); // the handler has done the work; the source removes nothing
    event->accept();
}

TDataListView::TDataListView(TDataPanel* panel, QWidget* parent) : TQuorinListView(parent), panel_(panel) {
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
}

void TDataListView::startDrag(Qt::DropActions) {
    if (HasSelectedRows()) StartDrag(this, kMimeRecords);
}

void TDataListView::dragEnterEvent(QDragEnterEvent* event) {
    // Reset on each entry, so a drop never uses a row from an earlier drag.
    lastRowUnder_ = -1;
    if (panel_->lvdataDragOver(event->source())) event->acceptProposedAction();
    else event->ignore();
}

void TDataListView::dragMoveEvent(QDragMoveEvent* event) {
    int row = RowAt(event->position().toPoint());
    // Remembers the last row the pointer was over. A drop on empty space then lands there, or at
    // the end when no row was passed.
    if (row >= 0) lastRowUnder_ = row;
    if (panel_->lvdataDragOver(event->source())) event->acceptProposedAction();
    else event->ignore();
}

void TDataListView::dropEvent(QDropEvent* event) {
    int row = RowAt(event->position().toPoint());
    if (row < 0) row = lastRowUnder_;
    panel_->lvdataDragDrop(event->source(), row);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}
