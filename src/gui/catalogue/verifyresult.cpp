/*
 * Presents the outcome of a catalogue verification. TfrmVerifyResult lays out the compared folder,
 * a summary by kind, optional notes and a list. TVerifyDifferencesModel flattens the result once,
 * in its constructor, into kind and path text lines: differences first, unreadable entries after.
 * data() then only indexes that vector. SummaryText and NotesText are static and depend only on
 * the result, so they can be called without building the dialog.
 */
#include "gui/catalogue/verifyresult.h"

#include "gui/common/qtext.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

using vantaro::TVerifyDifference;

QString TVerifyDifferencesModel::KindText(TVerifyDifference::Kind kind) {
    switch (kind) {
    case TVerifyDifference::Missing: return QStringLiteral("缺少");
    case TVerifyDifference::Added: return QStringLiteral("新增");
    case TVerifyDifference::Changed: return QStringLiteral("改变");
    case TVerifyDifference::Corrupt: return QStringLiteral("损坏");
    }
    // Reached only for a value outside the four listed kinds; it gives an empty text.
    return {};
}

TVerifyDifferencesModel::TVerifyDifferencesModel(const vantaro::TVerifyResult& result, QObject* parent)
    : QAbstractTableModel(parent) {
    // Room for both lists at once, since each entry of either becomes exactly one line.
    lines_.reserve(result.differences.size() + result.unreadable.size());
    // Folder paths get a trailing slash, as in the update result.
    for (const auto& d : result.differences)
        lines_.push_back({KindText(d.kind), ShownText(d.folder ? d.path + "/" : d.path)});
    // Entries the disc would not give up are neither missing nor the same: listed after the rest.
    for (const auto& u : result.unreadable) lines_.push_back({QStringLiteral("无法读取"), ShownText(u)});
}

int TVerifyDifferencesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

int TVerifyDifferencesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant TVerifyDifferencesModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    // at() throws on a row outside the vector instead of reading past its end.
    const Line& l = lines_.at(static_cast<size_t>(index.row()));
    // Any column other than 0 shows the path; columnCount keeps the table at two columns.
    return index.column() == 0 ? l.kind : l.path;
}

QVariant TVerifyDifferencesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section == 0) return QStringLiteral("不同");
    if (section == 1) return QStringLiteral("路径");
    return {};
}

QString TfrmVerifyResult::SummaryText(const vantaro::TVerifyResult& result) {
    // Only differences decide the summary, so unreadable entries alone still give "没有不同";
    // NotesText reports those entries.
    if (result.differences.empty()) return QStringLiteral("没有不同");
    int counts[4] = {};
    // Each kind's value is used directly as an index into four counters, so kinds must lie in
    // 0..3. For example, two Added and one Corrupt give 0, 2, 0 and 1.
    for (const auto& d : result.differences) ++counts[d.kind];
    return QStringLiteral("缺少： %1  新增： %2  改变： %3  损坏： %4")
        .arg(counts[TVerifyDifference::Missing])
        .arg(counts[TVerifyDifference::Added])
        .arg(counts[TVerifyDifference::Changed])
        .arg(counts[TVerifyDifference::Corrupt]);
}

QString TfrmVerifyResult::NotesText(const vantaro::TVerifyResult& result) {
    QStringList notes;
    // A side-table problem comes first among the notes.
    if (!result.sideProblem.empty()) notes << ShownText(result.sideProblem);
    // Missing times take precedence: when times are absent, the checksum note is not added even if
    // checksums are absent too.
    if (!result.haveTimes)
        notes << QStringLiteral("光盘目录中没有修改时间，只比较了大小");
    else if (!result.haveHashes)
        notes << QStringLiteral("光盘目录中没有校验和（导入时勾选“计算校验和”才有），只比较了大小和修改时间");
    if (!result.unreadable.empty())
        notes << QStringLiteral("有 %1 处无法读取，列在最后").arg(result.unreadable.size());
    // The text is empty when no note applies, and the constructor then hides the label.
    return notes.join(QLatin1Char('\n'));
}

TfrmVerifyResult::TfrmVerifyResult(const QString& cataloguePath, const QString& folder,
                                   const vantaro::TVerifyResult& result, QWidget* parent)
    : QDialog(parent) {
    setObjectName("frmVerifyResult");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("校验光盘 - ") + ShownText(cataloguePath));
    auto* layout = new QVBoxLayout(this);
    auto* compared = new QLabel(QStringLiteral("校验的目录： ") + ShownText(folder), this);
    // Plain text, so a folder name containing markup characters shows as written.
    compared->setTextFormat(Qt::PlainText);
    layout->addWidget(compared);
    showsummary = new QLabel(SummaryText(result), this);
    showsummary->setObjectName("showsummary");
    layout->addWidget(showsummary);
    shownotes = new QLabel(NotesText(result), this);
    shownotes->setObjectName("shownotes");
    shownotes->setTextFormat(Qt::PlainText);
    shownotes->setWordWrap(true);
    // The notes line takes no space when there is nothing to say.
    shownotes->setVisible(!shownotes->text().isEmpty());
    layout->addWidget(shownotes);
    lvdifferences = new QTreeView(this);
    lvdifferences->setObjectName("lvdifferences");
    lvdifferences->setRootIsDecorated(false);
    lvdifferences->setUniformRowHeights(true);
    lvdifferences->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvdifferences->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The model is parented to the view and is deleted with it.
    lvdifferences->setModel(new TVerifyDifferencesModel(result, lvdifferences));
    // Only the kind column gets a fixed width; the path column keeps the view's default.
    lvdifferences->setColumnWidth(0, 80);
    layout->addWidget(lvdifferences);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
    resize(760, 420);
}
