/*
 * A top-level window with two lists in a vertical splitter, one for each remembered file list,
 * each with a context menu to open or delete the selected rows. On its first show the lists are
 * filled from the paths the history returns. Opening emits one request signal per selected path.
 * Deleting rebuilds that history list from the rows that remain. Closing writes both lists back
 * once. The shown_ and closed_ flags order these steps.
 */
#include "gui/common/historywindow.h"

#include "gui/common/formstyle.h"
#include "core/common/history.h"
#include "gui/common/historyaccess.h"
#include "gui/common/msgbox.h"
#include "core/common/paths.h"
#include "gui/common/qtext.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>

using vantaro::THistory;

// When no history is passed, the registered one is used. If that is also null, the lists stay
// empty and nothing is written.
TfrmHistory::TfrmHistory(QWidget* parent, vantaro::THistory* history)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      elvpi(new TQuorinListView),
      Splitter1(new QSplitter(Qt::Vertical)),
      elvdata(new TQuorinListView),
      PopupMenu1(new QMenu(this)),
      PopupMenu2(new QMenu(this)),
      history_(history ? history : History()) {
    setObjectName("frmHistory");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("打开历史路径"));
    setFixedSize(683, 453);

    elvpi->setObjectName("elvpi");
    elvdata->setObjectName("elvdata");
    Splitter1->setObjectName("Splitter1");
    Splitter1->addWidget(elvpi);
    Splitter1->addWidget(elvdata);
    Splitter1->setChildrenCollapsible(false);
    // The two pane sizes, 156 and 297, add up to the fixed window height of 453.
    Splitter1->setSizes({156, 453 - 156});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Splitter1);

    // Icon 0 is for catalogue rows and icon 1 for data rows, matching the image arguments FillList
    // gets.
    ImageList1 = {style()->standardIcon(QStyle::SP_DriveCDIcon), style()->standardIcon(QStyle::SP_FileIcon)};

    N1 = PopupMenu1->addAction(QStringLiteral("打开"), this, &TfrmHistory::N1Click);
    N3 = PopupMenu1->addAction(QStringLiteral("删除所选"), this, &TfrmHistory::N3Click);
    N2 = PopupMenu2->addAction(QStringLiteral("打开"), this, &TfrmHistory::N2Click);
    N4 = PopupMenu2->addAction(QStringLiteral("删除所选"), this, &TfrmHistory::N4Click);
    N1->setObjectName("N1");
    N2->setObjectName("N2");
    N3->setObjectName("N3");
    N4->setObjectName("N4");

    // Both lists get the same setup. customContextMenuRequested gives viewport coordinates, so
    // they are mapped from the viewport to place the menu under the cursor.
    for (auto [list, menu] : {std::pair{elvpi, PopupMenu1}, std::pair{elvdata, PopupMenu2}}) {
        list->setToolTip(QStringLiteral("请点击右键操作"));
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        list->SetImages(ImageList1);
        connect(list, &QWidget::customContextMenuRequested, this,
                [list, menu](const QPoint& pos) { menu->popup(list->viewport()->mapToGlobal(pos)); });
    }
}

void TfrmHistory::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // FormShow runs only on the first show, so hiding and showing again neither reloads the lists
    // nor undoes deletions.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TfrmHistory::FormShow() {
    StyleForm(this);
    ClearFormInputs(this);
    for (TQuorinListView* list : findChildren<TQuorinListView*>()) {
        // As in StyleForm, only the exact class is set up.
        if (qstrcmp(list->metaObject()->className(), "TQuorinListView") != 0) continue;
        list->InitListView();
        list->SetCheckBoxes(false);
    }
    elvpi->ClearColumns();
    elvpi->AddColumn(QStringLiteral("光盘批量搜索数据文件"), 180);
    elvpi->AddColumn(QStringLiteral("对应目录"), 400);
    elvdata->ClearColumns();
    elvdata->AddColumn(QStringLiteral("quorin数据文件"), 160);
    elvdata->AddColumn(QStringLiteral("对应目录"), 400);
    FillList(elvpi, static_cast<int>(THistory::List::CatalogueFiles), 0);
    FillList(elvdata, static_cast<int>(THistory::List::DataFiles), 1);
}

// The list is emptied first. With no history it stays empty.
void TfrmHistory::FillList(TQuorinListView* list, int which, int image) {
    list->Clear();
    if (!history_) return;
    std::vector<TQuorinListRow> rows;
    for (const std::string& path : history_->PruneMissingFiles(static_cast<THistory::List>(which))) {
        const std::string_view name = vantaro::NamePart(path);
        TQuorinListRow row;
        // Shown lower-cased like every list column; the row keeps the real path to open.
        row.caption = ShownText(vantaro::LowerTrim(name));
        // The folder is the path minus the name's length. For "/home/a/Disc.dat" it is "/home/a/".
        row.subItems << ShownText(vantaro::LowerTrim(std::string_view(path).substr(0, path.size() - name.size())));
        row.imageIndex = image;
        // The row keeps the path unchanged, so RowPath does not depend on the lower-cased text
        // shown.
        row.record = toQ(path);
        rows.push_back(std::move(row));
    }
    list->AddRows(std::move(rows));
}

QString TfrmHistory::RowPath(const TQuorinListView* list, int row) {
    const TQuorinListRow& r = list->Row(row);
    if (const QString* path = std::any_cast<QString>(&r.record)) return *path;
    // This rebuilds the path from the shown folder and name when the row carries no QString.
    return r.ColumnText(1) + r.caption;
}

// Paths are returned in row order, which becomes the stored order when rebuilding or writing back.
std::vector<std::string> TfrmHistory::RowPaths(const TQuorinListView* list) {
    std::vector<std::string> paths;
    paths.reserve(static_cast<size_t>(list->RowCount()));
    for (int i = 0; i < list->RowCount(); ++i) paths.push_back(fromQ(RowPath(list, i)));
    return paths;
}

void TfrmHistory::OpenSelected(const TQuorinListView* list, void (TfrmHistory::*request)(const QString&)) {
    // With no selection nothing is emitted and the window is not raised.
    if (!list->HasSelectedRows()) return;
    // Paths first: opening may change the list (it records the file in the history).
    QStringList paths;
    for (int row : list->SelectedRows()) paths << RowPath(list, row);
    for (const QString& p : paths) emit (this->*request)(p);
    // The window is brought forward and activated only after every request has been emitted.
    raise();
    activateWindow();
}

void TfrmHistory::N1Click() { OpenSelected(elvpi, &TfrmHistory::openCatalogueRequested); }

void TfrmHistory::N2Click() { OpenSelected(elvdata, &TfrmHistory::openDataRequested); }

void TfrmHistory::N3Click() {
    // Rows are deleted first, so the rebuild receives only the rows that remain.
    elvpi->DeleteSelectedRows();
    if (history_) history_->Rebuild(THistory::List::CatalogueFiles, RowPaths(elvpi));
}

void TfrmHistory::N4Click() {
    elvdata->DeleteSelectedRows();
    if (history_) history_->Rebuild(THistory::List::DataFiles, RowPaths(elvdata));
}

void TfrmHistory::closeEvent(QCloseEvent* event) {
    // Writes at most once, and only after the lists were filled on a first show. Before that the
    // lists are empty, and writing them back would replace both history lists with nothing.
    if (!closed_ && history_ && shown_) {
        closed_ = true;
        bool ok = history_->WriteBack(THistory::List::CatalogueFiles, RowPaths(elvpi));
        // The second write is evaluated before "&& ok", so it is attempted even when the first
        // failed.
        ok = history_->WriteBack(THistory::List::DataFiles, RowPaths(elvdata)) && ok;
        if (!ok) MsgBox(toQ(history_->LastError()), QStringLiteral("*_*"), 2);
    }
    // The close always goes ahead, even when writing failed.
    event->accept();
}
