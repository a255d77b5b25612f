/*
 * Holds a catalogue window's list rows as a flat table and serves them to the view. The table has
 * four columns, or five when times are shown. Display text goes through ShownText, column 0 gets
 * the icon at the line's image index, and UserRole returns the line's data. Rows are only appended
 * at the end, cleared all at once or reordered by SortBy.
 */
#include "gui/catalogue/cataloguelistmodel.h"

#include "gui/common/appstate.h"
#include "core/common/encoding.h"
#include "gui/common/qtext.h"

#include <algorithm>
#include <numeric>

namespace {
// Header captions in the column order of Text; the fifth appears only while times are shown.
const char* const kCaptions[] = {"文件名", "文件扩展名", "文件路径", "文件大小", "修改时间"};
}

TCatalogueListModel::TCatalogueListModel(QObject* parent) : QAbstractTableModel(parent) {}

int TCatalogueListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

int TCatalogueListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : showTimes_ ? 5 : 4;
}

// A full reset, because the number of columns changes.
void TCatalogueListModel::SetShowTimes(bool show) {
    if (show == showTimes_) return;
    beginResetModel();
    showTimes_ = show;
    endResetModel();
}

QString TCatalogueListModel::Text(int row, int column) const {
    const auto& l = Line(row);
    switch (column) {
    case 0: return l.name;
    case 1: return l.extension;
    case 2: return l.folder;
    case 3: return l.size;
    case 4: return l.time;
    default: return {};
    }
}

QVariant TCatalogueListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Count()) return {};
    if (role == Qt::DisplayRole) return ShownText(Text(index.row(), index.column()));
    if (role == Qt::DecorationRole && index.column() == 0) {
        int image = Line(index.row()).image;
        // An image index outside the icon list gives no icon.
        if (image >= 0 && image < images_.size()) return images_.at(image);
    }
    if (role == Qt::UserRole) return Line(index.row()).data;
    return {};
}

QVariant TCatalogueListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnCount())
        return QString::fromUtf8(kCaptions[section]);
    return {};
}

void TCatalogueListModel::Clear() {
    if (lines_.empty()) return;
    beginResetModel();
    lines_.clear();
    endResetModel();
}

void TCatalogueListModel::Append(std::vector<TCatalogueListLine> lines) {
    if (lines.empty()) return;
    const int first = Count();
    // Example: with 3 rows and 2 appended, rows 3 to 4 are announced.
    beginInsertRows({}, first, first + static_cast<int>(lines.size()) - 1);
    lines_.insert(lines_.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    endInsertRows();
}

void TCatalogueListModel::SortBy(int column, int direction) {
    // A busy view compares every pair as equal: the stable sort then leaves the order alone.
    if (BusyFlag || lines_.size() < 2) return;
    // Each key is computed once from the cell text converted to GB18030, so the comparisons do no
    // conversion. A direction of -1 flips the sign of every comparison, and equal keys keep their
    // order.
    std::vector<std::string> keys(lines_.size());
    for (size_t i = 0; i < lines_.size(); ++i) keys[i] = vantaro::Utf8ToGb18030(fromQ(Text(static_cast<int>(i), column)));
    std::vector<size_t> order(lines_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return vantaro::CompareTextNoCase(keys[a], keys[b]) * direction < 0;
    });
    emit layoutAboutToBeChanged();
    std::vector<TCatalogueListLine> sorted;
    sorted.reserve(lines_.size());
    for (size_t i : order) sorted.push_back(std::move(lines_[i]));
    lines_ = std::move(sorted);
    // Keep the selection and the current line on the same lines.
    std::vector<int> newRow(order.size());
    // newRow maps an old row to its new one. Order 2,0,1 means new row 0 holds old row 2, so
    // newRow is 1,2,0, and each persistent index moves with its line.
    for (size_t i = 0; i < order.size(); ++i) newRow[order[i]] = static_cast<int>(i);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    for (const QModelIndex& idx : before) after << index(newRow[static_cast<size_t>(idx.row())], idx.column());
    changePersistentIndexList(before, after);
    emit layoutChanged();
}
