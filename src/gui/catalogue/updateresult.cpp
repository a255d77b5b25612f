/*
 * Shows the outcome of a catalogue update. TfrmUpdateResult puts the summary's counts in a label
 * and passes a copy of its change list to TUpdateChangesModel, a flat, read-only, four-column
 * table shown in a tree view. The model builds each cell on demand from the stored change, so it
 * keeps nothing besides that vector.
 */
#include "gui/catalogue/updateresult.h"

#include "core/catalogue/rowtext.h"
#include "gui/common/qtext.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

using vantaro::TCatalogueChange;

TUpdateChangesModel::TUpdateChangesModel(std::vector<TCatalogueChange> changes, QObject* parent)
    : QAbstractTableModel(parent), changes_(std::move(changes)) {}

int TUpdateChangesModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has rows, so any valid parent gets none.
    return parent.isValid() ? 0 : static_cast<int>(changes_.size());
}

int TUpdateChangesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

QVariant TUpdateChangesModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    // at() throws on a row outside the vector instead of reading past its end.
    const TCatalogueChange& c = changes_.at(static_cast<size_t>(index.row()));
    auto size = [](int64_t bytes) {
        // A negative size shows as an empty cell.
        return bytes < 0 ? QString() : toQ(vantaro::catalogue::SizeShowText(static_cast<uint64_t>(bytes)));
    };
    switch (index.column()) {
    case 0:
        // Resized takes no folder or file word; any kind other than Resized and Added is shown as
        // removed.
        if (c.kind == TCatalogueChange::Resized) return QStringLiteral("大小改变");
        return QString(c.kind == TCatalogueChange::Added ? QStringLiteral("新增") : QStringLiteral("删除")) +
               (c.folder ? QStringLiteral("目录") : QStringLiteral("文件"));
    // Folders get a trailing slash, so they read apart from a file of the same name.
    case 1: return ShownText(c.folder ? c.path + "/" : c.path);
    case 2: return size(c.oldSize);
    case 3: return size(c.newSize);
    }
    return {};
}

QVariant TUpdateChangesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const titles[] = {"变化", "路径", "原来的大小", "现在的大小"};
    // A section outside 0..3 gives an empty variant instead of indexing past titles.
    return section >= 0 && section < 4 ? QString::fromUtf8(titles[section]) : QVariant();
}

QString TfrmUpdateResult::CountsText(const vantaro::TUpdateSummary& s) {
    // An unchanged summary gets one phrase instead of five zero counts.
    if (s.Unchanged()) return QStringLiteral("没有变化");
    return QStringLiteral("新增文件： %1  删除文件： %2  大小改变的文件： %3  新增目录： %4  删除目录： %5")
        .arg(s.filesAdded)
        .arg(s.filesRemoved)
        .arg(s.filesResized)
        .arg(s.foldersAdded)
        .arg(s.foldersRemoved);
}

TfrmUpdateResult::TfrmUpdateResult(const QString& cataloguePath, const vantaro::TUpdateSummary& summary,
                                   QWidget* parent)
    : QDialog(parent) {
    setObjectName("frmUpdateResult");
    // The dialog is deleted when closed, so callers hold it only through a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("更新光盘数据 - ") + ShownText(cataloguePath));
    auto* layout = new QVBoxLayout(this);
    showcounts = new QLabel(CountsText(summary), this);
    showcounts->setObjectName("showcounts");
    layout->addWidget(showcounts);
    lvchanges = new QTreeView(this);
    lvchanges->setObjectName("lvchanges");
    lvchanges->setRootIsDecorated(false);
    lvchanges->setUniformRowHeights(true);
    lvchanges->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvchanges->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The model is parented to the view and is deleted with it.
    lvchanges->setModel(new TUpdateChangesModel(summary.changes, lvchanges));
    // One width for each of the model's four columns, in column order.
    const int widths[] = {80, 360, 140, 140};
    for (int c = 0; c < 4; ++c) lvchanges->setColumnWidth(c, widths[c]);
    layout->addWidget(lvchanges);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
    resize(760, 420);
}
