/*
 * Table model that keeps every row in one vector and answers views from it: column 0 shows the
 * caption, a check box and an icon, and column k + 1 shows sub-item k. Texts are stored undecoded
 * and only turned into screen text with ShownText when a view asks for them. Row changes go
 * through begin/end insert, remove or reset calls so attached views and selections follow. Bulk
 * removal with many gaps and sorting instead move rows inside a layout change and remap the
 * persistent indexes themselves.
 */
#include "gui/common/quorinlistmodel.h"

#include "core/common/encoding.h"
#include "gui/common/qtext.h"

#include <algorithm>
#include <string_view>

TQuorinListModel::TQuorinListModel(QObject* parent) : QAbstractTableModel(parent) {}

int TQuorinListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : RowCount();
}

int TQuorinListModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    // At least one column is reported even with no captions, so rows stay visible before any
    // AddColumn.
    return std::max<int>(1, static_cast<int>(columns_.size()));
}

QVariant TQuorinListModel::data(const QModelIndex& index, int role) const {
    // Indexes past the last row, for example from a view that has not yet caught up with a
    // removal, get an empty value instead of reading past the vector.
    if (!index.isValid() || index.row() >= RowCount()) return {};
    const TQuorinListRow& r = rows_[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        // Rows keep their names' bytes; only what is shown is decoded.
        return ShownText(r.ColumnText(index.column()));
    case Qt::DecorationRole:
        // An image index outside the current image list shows no icon instead of failing, so
        // SetImages may shrink the list under existing rows.
        if (index.column() == 0 && r.imageIndex >= 0 && r.imageIndex < images_.size())
            return images_.at(r.imageIndex);
        return {};
    case Qt::CheckStateRole:
        if (index.column() == 0 && checkBoxes_) return r.checked ? Qt::Checked : Qt::Unchecked;
        return {};
    default:
        return {};
    }
}

bool TQuorinListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole || !checkBoxes_) return false;
    // Only Qt::Checked counts as on; a partially checked value clears the mark.
    bool on = value.toInt() == Qt::Checked;
    SetChecked(index.row(), on);
    // Emitted even when SetChecked found the mark already in that state and sent no dataChanged.
    emit rowCheckToggled(index.row(), on);
    return true;
}

QVariant TQuorinListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // A section beyond the named captions, such as column 0 before any AddColumn, gets an empty
    // heading.
    return section < columns_.size() ? columns_.at(section) : QString();
}

Qt::ItemFlags TQuorinListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
    if (index.column() == 0 && checkBoxes_) f |= Qt::ItemIsUserCheckable;
    return f;
}

void TQuorinListModel::AddColumn(const QString& caption) {
    // The first column exists implicitly (captions); naming it does not add a section.
    if (columns_.isEmpty()) {
        columns_.append(caption);
        emit headerDataChanged(Qt::Horizontal, 0, 0);
        return;
    }
    // Later captions are real new sections, so the view must hear of them through an insert.
    int c = static_cast<int>(columns_.size());
    beginInsertColumns({}, c, c);
    columns_.append(caption);
    endInsertColumns();
}

void TQuorinListModel::SetColumnCaption(int column, const QString& caption) {
    if (column < 0 || column >= columns_.size()) return;
    columns_[column] = caption;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void TQuorinListModel::ClearColumns() {
    // Section 0 is never removed because columnCount reports at least one, so only sections 1 and
    // beyond are announced as removed; the emptied first caption is then announced as a heading
    // change.
    if (columns_.size() > 1) {
        beginRemoveColumns({}, 1, static_cast<int>(columns_.size()) - 1);
        columns_.resize(1);
        endRemoveColumns();
    }
    columns_.clear();
    emit headerDataChanged(Qt::Horizontal, 0, 0);
}

int TQuorinListModel::AppendRow(TQuorinListRow row) {
    int n = RowCount();
    beginInsertRows({}, n, n);
    rows_.push_back(std::move(row));
    endInsertRows();
    return n;
}

void TQuorinListModel::AppendRows(std::vector<TQuorinListRow> rows) {
    if (rows.empty()) return;
    int n = RowCount();
    beginInsertRows({}, n, n + static_cast<int>(rows.size()) - 1);
    const size_t need = rows_.size() + rows.size();
    // Example: size and capacity 100, adding 10 needs 110 but reserves 200, so repeated small
    // batches do not reallocate each time.
    if (need > rows_.capacity()) rows_.reserve(std::max(need, rows_.capacity() * 2)); // keep growth geometric
    std::move(rows.begin(), rows.end(), std::back_inserter(rows_));
    endInsertRows();
}

void TQuorinListModel::InsertRow(int position, TQuorinListRow row) {
    // An out-of-range position is clamped, so -5 inserts at the top and a position past the end
    // appends.
    position = std::clamp(position, 0, RowCount());
    beginInsertRows({}, position, position);
    rows_.insert(rows_.begin() + position, std::move(row));
    endInsertRows();
}

void TQuorinListModel::RemoveRow(int row) {
    if (row < 0 || row >= RowCount()) return;
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

void TQuorinListModel::Clear() {
    if (rows_.empty()) return;
    beginResetModel();
    rows_.clear();
    // The memory of a large list is returned at once instead of being kept for the next fill.
    rows_.shrink_to_fit();
    endResetModel();
}

void TQuorinListModel::RowChanged(int row) {
    if (row < 0 || row >= RowCount()) return;
    // Covers every column, since a MutableRow edit may have changed any of the row's texts or its
    // image.
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void TQuorinListModel::RemoveRows(const std::vector<bool>& doomed) {
    const int n = RowCount();
    // Runs of doomed rows, removed bottom-up so earlier indices stay valid. Few runs keep the
    // view's selection and scroll position; many runs would make the erases quadratic, so the
    // rows are then compacted in one pass under a layout change.
    std::vector<std::pair<int, int>> runs;
    // Example: doomed = {0,1,1,0,1} gives the runs (1,2) and (4,4). Flags past the end of `doomed`
    // count as not doomed.
    for (int i = 0; i < n;) {
        if (i < static_cast<int>(doomed.size()) && doomed[static_cast<size_t>(i)]) {
            int j = i;
            while (j + 1 < n && j + 1 < static_cast<int>(doomed.size()) && doomed[static_cast<size_t>(j + 1)]) ++j;
            runs.emplace_back(i, j);
            i = j + 1;
        } else {
            ++i;
        }
    }
    if (runs.empty()) return;
    if (runs.size() <= 64) {
        // Going from the last run up, removing 4 first leaves rows 1..2 at the same indices for
        // the next run.
        for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
            beginRemoveRows({}, it->first, it->second);
            rows_.erase(rows_.begin() + it->first, rows_.begin() + it->second + 1);
            endRemoveRows();
        }
        return;
    }
    emit layoutAboutToBeChanged();
    std::vector<int> newRow(static_cast<size_t>(n), -1);
    size_t out = 0;
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
        if (i < doomed.size() && doomed[i]) continue;
        newRow[i] = static_cast<int>(out);
        // Moves each kept row down to the next free slot; the rows before the first removed one
        // stay where they are.
        if (out != i) rows_[out] = std::move(rows_[i]);
        ++out;
    }
    rows_.resize(out);
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList to;
    to.reserve(persistent.size());
    for (const QModelIndex& idx : persistent) {
        // Persistent indexes on removed rows become invalid; the others follow their rows to the
        // new positions.
        int r = idx.row() < n ? newRow[static_cast<size_t>(idx.row())] : -1;
        to.append(r < 0 ? QModelIndex() : index(r, idx.column()));
    }
    changePersistentIndexList(persistent, to);
    emit layoutChanged();
}

void TQuorinListModel::SetChecked(int row, bool checked) {
    if (row < 0 || row >= RowCount()) return;
    TQuorinListRow& r = rows_[static_cast<size_t>(row)];
    // No signal when the mark is unchanged, so repeated calls cause no repaint.
    if (r.checked == checked) return;
    r.checked = checked;
    QModelIndex i = index(row, 0);
    emit dataChanged(i, i, {Qt::CheckStateRole});
}

void TQuorinListModel::SetAllChecked(bool checked) {
    if (rows_.empty()) return;
    for (auto& r : rows_) r.checked = checked;
    // One signal for the whole first column instead of one per row.
    emit dataChanged(index(0, 0), index(RowCount() - 1, 0), {Qt::CheckStateRole});
}

void TQuorinListModel::InvertAllChecks() {
    if (rows_.empty()) return;
    for (auto& r : rows_) r.checked = !r.checked;
    emit dataChanged(index(0, 0), index(RowCount() - 1, 0), {Qt::CheckStateRole});
}

void TQuorinListModel::SetCheckBoxes(bool on) {
    if (checkBoxes_ == on) return;
    checkBoxes_ = on;
    // Views must ask again for the check state role, which data returns only while check boxes are
    // on.
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(RowCount() - 1, 0), {Qt::CheckStateRole});
}

void TQuorinListModel::SetImages(QList<QIcon> images) {
    images_ = std::move(images);
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(RowCount() - 1, 0), {Qt::DecorationRole});
}

namespace {

// Appends the sort key of a text: A-Z folded to lower case, then the bytes the text has in the
// files' code page, so that Chinese texts order as they did in the program's GBK lists. Keys
// compared byte by byte order as vantaro::CompareTextNoCase orders the texts, the comparison
// of every other list (the catalogue file list), so "abc_1" sorts before "abcd" in both.
void AppendSortKey(const QString& text, std::string& out) {
    // A text with only ASCII characters skips the UTF-8 conversion and is lower-cased straight
    // into the key.
    bool ascii = true;
    for (QChar ch : text)
        if (ch.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (ascii) {
        for (QChar ch : text) out.push_back(lower(static_cast<char>(ch.unicode())));
        return;
    }
    QByteArray utf8 = text.toUtf8();
    // Only the bytes 'A'..'Z' change; bytes of multi-byte sequences are at least 0x80 and are left
    // alone.
    for (char& c : utf8) c = lower(c);
    out += vantaro::Utf8ToGb18030(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

} // namespace

void TQuorinListModel::SortByColumn(int column, int direction) {
    const size_t n = rows_.size();
    // Empty and one-row lists are already in order, and no layout change is emitted for them.
    if (n < 2) return;
    // All keys live in one buffer, so a million rows cost no million allocations.
    struct TKeyRef {
        size_t offset;
        size_t length;
        int row;
    };
    std::string arena;
    std::vector<TKeyRef> keyed(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t start = arena.size();
        AppendSortKey(rows_[i].ColumnText(column), arena);
        keyed[i] = {start, arena.size() - start, static_cast<int>(i)};
    }
    auto view = [&arena](const TKeyRef& k) { return std::string_view(arena).substr(k.offset, k.length); };
    // A stable sort keeps rows with equal keys in their present order. A negative direction sorts
    // descending by reversing the comparison; any other value sorts ascending.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const TKeyRef& a, const TKeyRef& b) {
        int c = view(a).compare(view(b));
        return direction < 0 ? c > 0 : c < 0;
    });
    std::vector<int> order(n);
    for (size_t k = 0; k < n; ++k) order[k] = keyed[k].row;
    // The keys are released before the rows are moved, so the two large buffers are not held at
    // the same time.
    keyed = {};
    arena = {};

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<TQuorinListRow> sorted;
    sorted.reserve(n);
    std::vector<int> newRow(n);
    for (size_t k = 0; k < n; ++k) {
        sorted.push_back(std::move(rows_[static_cast<size_t>(order[k])]));
        // newRow maps each old row index to its new one, for remapping the persistent indexes
        // below.
        newRow[static_cast<size_t>(order[k])] = static_cast<int>(k);
    }
    rows_ = std::move(sorted);
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList to;
    to.reserve(persistent.size());
    for (const QModelIndex& idx : persistent)
        to.append(idx.row() < static_cast<int>(n) ? index(newRow[static_cast<size_t>(idx.row())], idx.column())
                                                  : QModelIndex());
    changePersistentIndexList(persistent, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
