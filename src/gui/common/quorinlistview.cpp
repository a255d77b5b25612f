/*
 * List widget on top of TQuorinListModel: the view owns its model and forwards the row, column,
 * check-mark and selection calls to it. Selection is read back as a per-row mask that the deletion
 * commands pass to the model's bulk removal. A heading click flips the sort direction and re-sorts
 * the model, and the widget adds Ctrl+A handling and optional grid lines to the standard tree
 * view.
 */
#include "gui/common/quorinlistview.h"

#include "gui/common/appstate.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

// The model has the view as its parent and is therefore destroyed with it.
TQuorinListView::TQuorinListView(QWidget* parent) : QTreeView(parent), model_(new TQuorinListModel(this)) {
    setModel(model_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true); // keeps a million rows cheap to lay out
    setSortingEnabled(false);   // sorting is ours, on heading clicks
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(true);
    connect(header(), &QHeaderView::sectionClicked, this, &TQuorinListView::ColumnHeadingClick);
    // Signal-to-signal connection: a user's check-box click in the model reaches the view's own
    // listeners.
    connect(model_, &TQuorinListModel::rowCheckToggled, this, &TQuorinListView::rowCheckToggled);
}

void TQuorinListView::InitListView() {
    PrepareColumnSort();
    SetCheckBoxes(true);
    header()->setSectionsMovable(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The next heading click flips this to +1, which sorts ascending.
    sortDirection_ = -1;
}

void TQuorinListView::AddColumn(const QString& caption, int width) {
    model_->AddColumn(caption);
    // The first AddColumn names the implicit column 0, so ColumnCount() - 1 is 0 and that section
    // is resized.
    header()->resizeSection(ColumnCount() - 1, width);
}

void TQuorinListView::ClearColumns() { model_->ClearColumns(); }

int TQuorinListView::AddRow(const QString& caption, const QStringList& subItems, int imageIndex) {
    TQuorinListRow row;
    row.caption = caption;
    row.subItems = subItems;
    row.imageIndex = imageIndex;
    return model_->AppendRow(std::move(row));
}

void TQuorinListView::SetCaption(int row, const QString& text) {
    // MutableRow uses vector::at, so a row out of range throws std::out_of_range instead of being
    // ignored.
    model_->MutableRow(row).caption = text;
    model_->RowChanged(row);
}

void TQuorinListView::SetSubItem(int row, int k, const QString& text) {
    if (k < 0) return;
    QStringList& subs = model_->MutableRow(row).subItems;
    while (subs.size() <= k) subs.append(QString());
    subs[k] = text;
    model_->RowChanged(row);
}

void TQuorinListView::SetImageIndex(int row, int image) {
    model_->MutableRow(row).imageIndex = image;
    model_->RowChanged(row);
}

std::vector<bool> TQuorinListView::SelectionMask() const {
    std::vector<bool> mask(static_cast<size_t>(RowCount()), false);
    if (!selectionModel()) return mask;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom() && r < RowCount(); ++r) mask[static_cast<size_t>(r)] = true;
    return mask;
}

std::vector<int> TQuorinListView::SelectedRows() const {
    std::vector<int> rows;
    std::vector<bool> mask = SelectionMask();
    for (size_t i = 0; i < mask.size(); ++i)
        if (mask[i]) rows.push_back(static_cast<int>(i));
    return rows;
}

int TQuorinListView::SelectedRowCount() const {
    if (!selectionModel()) return 0;
    // Ranges may overlap when rows were added to the selection piecemeal: merge them.
    std::vector<std::pair<int, int>> spans;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        spans.emplace_back(range.top(), range.bottom());
    std::sort(spans.begin(), spans.end());
    int count = 0, end = -1;
    for (auto [top, bottom] : spans) {
        // Spans sorted by top are merged into a running end. Example: (2,5), (4,8), (10,10) count
        // 4, then 8 - 6 + 1 = 3, then 1, giving 8.
        if (bottom <= end) continue;
        count += bottom - std::max(top, end + 1) + 1;
        end = bottom;
    }
    return count;
}

void TQuorinListView::SetRowSelected(int row, bool selected) {
    if (row < 0 || row >= RowCount()) return;
    // The Rows flag extends the select or deselect over the whole row.
    selectionModel()->select(model_->index(row, 0), (selected ? QItemSelectionModel::Select
                                                               : QItemSelectionModel::Deselect) |
                                                        QItemSelectionModel::Rows);
}

void TQuorinListView::SetCurrentRow(int row) {
    if (row < 0 || row >= RowCount()) return;
    // NoUpdate moves the current row without changing the highlight.
    selectionModel()->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::NoUpdate);
}

int TQuorinListView::RowAt(const QPoint& viewportPos) const {
    QModelIndex i = indexAt(viewportPos);
    return i.isValid() ? i.row() : -1;
}

std::vector<int> TQuorinListView::CheckedRows() const {
    std::vector<int> rows;
    for (int i = 0; i < RowCount(); ++i)
        if (model_->Row(i).checked) rows.push_back(i);
    return rows;
}

void TQuorinListView::DeleteRows(bool bySelection, bool keepMatching) {
    std::vector<bool> doomed;
    if (bySelection) {
        doomed = SelectionMask();
    } else {
        doomed.resize(static_cast<size_t>(RowCount()));
        for (int i = 0; i < RowCount(); ++i) doomed[static_cast<size_t>(i)] = model_->Row(i).checked;
    }
    // Flipping the mask deletes the rows that are not selected or not checked. The mask has one
    // flag per row in both cases.
    if (keepMatching) doomed.flip();
    model_->RemoveRows(doomed);
}

void TQuorinListView::ColumnHeadingClick(int column) {
    // The selection is cleared before the rows move, so it does not follow the moved rows.
    clearSelection();
    sortDirection_ = -sortDirection_;
    sortColumn_ = column;
    // While a job fills the list the comparison does nothing, so the rows keep their order.
    if (!BusyFlag) model_->SortByColumn(sortColumn_, sortDirection_);
    clearSelection();
    // The current row is set to the top without selecting it, which matches the scroll to the top.
    if (RowCount() > 0) selectionModel()->setCurrentIndex(model_->index(0, 0), QItemSelectionModel::NoUpdate);
    scrollToTop();
}

void TQuorinListView::SetGridLines(bool on) {
    gridLines_ = on;
    viewport()->update();
}

void TQuorinListView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_A && (event->modifiers() & Qt::ControlModifier)) {
        Qt::KeyboardModifiers others = event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
        // Any of Shift, Alt or Meta with Ctrl+A cancels the select-all but still consumes the key.
        if (!others) selectAll();
        event->accept(); // Ctrl+Shift+A and the like do nothing, as in a plain list
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TQuorinListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QTreeView::drawRow(painter, option, index);
    if (!gridLines_) return;
    painter->save();
    painter->setPen(palette().color(QPalette::Mid));
    const QRect r = option.rect;
    painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    const QHeaderView* h = header();
    // Positions come from the visual order, so the vertical lines follow columns the user has
    // moved.
    for (int v = 0; v < h->count(); ++v) {
        int x = h->sectionViewportPosition(h->logicalIndex(v)) + h->sectionSize(h->logicalIndex(v)) - 1;
        painter->drawLine(x, r.top(), x, r.bottom());
    }
    painter->restore();
}
