/*
 * Builds the personal data panel, a category tree beside a stack holding the record list and an
 * edit grid, and keeps tree, list and data file in step. Opening a file runs the load job in the
 * progress dialog, which calls LoadCategoryTree. Choosing a tree node reads that category's
 * records into the list through tvdataChange. Writes go through TryWrite, which refuses while the
 * file is missing and reloads the tree after a failed write. While TreeComplete is false after a
 * partial load, WriteCategoryTable and WriteShownCategory do not rewrite the category table.
 */
#include "gui/databook/datapanel.h"

#include "gui/common/appstate.h"
#include "gui/common/documentwindow.h"
#include "gui/common/historyaccess.h"
#include "gui/common/msgbox.h"
#include "core/common/paths.h"
#include "gui/common/qtext.h"
#include "gui/common/thisprogress.h"
#include "gui/common/uihelpers.h"
#include "gui/databook/datacommands.h"
#include "core/databook/datasearch.h"
#include "gui/databook/datapictures.h"
#include "gui/databook/datawidgets.h"
#include "core/databook/reorganise.h"

#include <QApplication>
#include <algorithm>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace vantaro;

namespace {

// Item data roles above Qt::UserRole hold each node's category type and id, so these survive
// renaming or moving the node.
constexpr int kRoleType = Qt::UserRole + 1;
constexpr int kRoleId = Qt::UserRole + 2;

// Registered once per process. The job accepts either the panel or a document window holding it,
// and does nothing when it gets neither.
void RegisterLoadJob() {
    static bool done = false;
    if (done) return;
    done = true;
    TfrmThisProgress::RegisterJob(TfrmThisProgress::kJobLoadData, [](TfrmThisProgress& dialog) {
        QWidget* w = dialog.JobWindow;
        TDataPanel* panel = qobject_cast<TDataPanel*>(w);
        if (!panel)
            if (auto* child = qobject_cast<TDocumentWindow*>(w)) panel = child->Panelquorin;
        if (panel) panel->LoadCategoryTree(dialog);
    });
}

} // namespace

const QList<QIcon>& TDataPanel::DataImages() { return ::DataImages(); }

// The panel starts without a parent, and the owner is kept only as a pointer. The load job is
// registered before any file is opened here, and the command object is parented to the panel.
TDataPanel::TDataPanel(TDocumentWindow* owner) : QWidget(nullptr), owner_(owner) {
    setObjectName("Panelquorin");
    RegisterLoadJob();
    BuildControls();
    BuildMenus();
    new TDataCommands(this);
}

TDataPanel::~TDataPanel() = default;

void TDataPanel::BuildControls() {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName("Splitter2");
    layout->addWidget(splitter);

    tvdata = new TDataTree(this, splitter);
    tvdata->setObjectName("tvdata");
    tvdata->setHeaderHidden(true);
    ShowTextsDecoded(tvdata); // names keep their bytes for the file; shown decoded
    tvdata->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    tvdata->setContextMenuPolicy(Qt::CustomContextMenu);
    // itemChanged also fires for changes made in code, so FillTree and SelectAndShow block the
    // tree's signals while they change items.
    connect(tvdata, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { tvdataChange(current); });
    connect(tvdata, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node, int) { tvdataEdited(node); });
    connect(tvdata, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        popmtvquorinPopup();
        popmtvquorin->popup(tvdata->viewport()->mapToGlobal(p));
    });

    stack = new QStackedWidget(splitter);
    Panelvldata = new QWidget(stack);
    Panelvldata->setObjectName("Panelvldata");
    auto* listLayout = new QVBoxLayout(Panelvldata);
    listLayout->setContentsMargins(0, 0, 0, 0);
    lvdata = new TDataListView(this, Panelvldata);
    lvdata->setObjectName("lvdata");
    lvdata->InitListView();
    lvdata->SetImages(DataImages());
    lvdata->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lvdata, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        popmlvquorinPopup();
        popmlvquorin->popup(lvdata->viewport()->mapToGlobal(p));
    });
    listLayout->addWidget(lvdata);

    panelsg = new QWidget(stack);
    panelsg->setObjectName("panelsg");
    auto* sgLayout = new QVBoxLayout(panelsg);
    sgLayout->setContentsMargins(0, 0, 0, 0);
    paneladdedt = new QWidget(panelsg);
    paneladdedt->setObjectName("paneladdedt");
    auto* buttons = new QHBoxLayout(paneladdedt);
    BitBtn1 = new QPushButton(QStringLiteral("确定"), paneladdedt);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn2 = new QPushButton(QStringLiteral("取消"), paneladdedt);
    BitBtn2->setObjectName("BitBtn2");
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    buttons->addStretch();
    connect(BitBtn1, &QPushButton::clicked, this, &TDataPanel::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TDataPanel::BitBtn2Click);
    sg1 = new QTableWidget(panelsg);
    sg1->setObjectName("sg1");
    sg1->horizontalHeader()->hide();
    sg1->verticalHeader()->hide();
    sgLayout->addWidget(paneladdedt);
    sgLayout->addWidget(sg1);

    stack->addWidget(Panelvldata);
    stack->addWidget(panelsg);
    stack->setCurrentWidget(Panelvldata);
    splitter->addWidget(tvdata);
    splitter->addWidget(stack);
    splitter->setSizes({177, 600});
}

// ---------------------------------------------------------------------------------------------
// Tree helpers

TQuorinTvData TDataPanel::TvData(const QTreeWidgetItem* node) {
    // A null node gives a default-constructed value. The owner is filled in only when the node
    // sits in a TDataTree.
    TQuorinTvData d;
    if (!node) return d;
    d.CategoryType = node->data(0, kRoleType).toInt();
    d.CategoryId = node->data(0, kRoleId).toInt();
    if (auto* tree = qobject_cast<TDataTree*>(node->treeWidget())) d.Owner = tree->Panel()->Owner();
    return d;
}

// Walks depth-first in display order and records each node with its depth, 0 at top level. When
// items is given, it receives the nodes in the same order as the returned list.
CategoryList TDataPanel::FlattenTree(std::vector<QTreeWidgetItem*>* items) const {
    CategoryList out;
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* n, int depth) {
        TQuorinTvData d = TvData(n);
        out.push_back({d.CategoryType, d.CategoryId, fromQ(n->text(0)), depth});
        if (items) items->push_back(n);
        for (int i = 0; i < n->childCount(); ++i) walk(n->child(i), depth + 1);
    };
    for (int i = 0; i < tvdata->topLevelItemCount(); ++i) walk(tvdata->topLevelItem(i), 0);
    return out;
}

// Flattens the whole tree on each call and returns the node's index, or -1 when the node is null
// or not in the tree.
int TDataPanel::TreePosition(const QTreeWidgetItem* node) const {
    std::vector<QTreeWidgetItem*> items;
    FlattenTree(&items);
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == node) return static_cast<int>(i);
    return -1;
}

QTreeWidgetItem* TDataPanel::MakeNode(const CategoryNode& c) const {
    auto* n = new QTreeWidgetItem;
    n->setText(0, toQ(c.name));
    n->setData(0, kRoleType, c.type);
    n->setData(0, kRoleId, c.id);
    n->setFlags(n->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
    n->setIcon(0, CategoryNodeIcon(c.type));
    return n;
}

// Rebuilds the tree from a depth-ordered flat list. A depth more than one deeper than the previous
// node is clamped, and a negative depth counts as 0. For example, depths 0, 1, 3 place the third
// node under the second, at depth 2. Blocked signals keep tvdataChange and tvdataEdited from
// running during the rebuild.
void TDataPanel::FillTree(const CategoryList& nodes) {
    const QSignalBlocker block(tvdata);
    tvdata->clear();
    std::vector<QTreeWidgetItem*> path; // the last node placed at each depth
    for (const CategoryNode& c : nodes) {
        QTreeWidgetItem* n = MakeNode(c);
        size_t depth = static_cast<size_t>(std::max(0, c.depth));
        if (depth > path.size()) depth = path.size();
        if (depth == 0) tvdata->addTopLevelItem(n);
        else path[depth - 1]->addChild(n);
        path.resize(depth);
        path.push_back(n);
    }
    tvdata->expandAll();
}

// With signals blocked, tvdataChange is called directly, so the category is shown exactly once,
// even when the current item did not change.
void TDataPanel::SelectAndShow(int position) {
    QTreeWidgetItem* node = nullptr;
    {
        const QSignalBlocker block(tvdata);
        node = SelectTreeNodeAt(tvdata, position);
    }
    tvdataChange(node);
}

// ---------------------------------------------------------------------------------------------
// File operations

void TDataPanel::NewDataFile() {
    const QString path = owner_ ? owner_->DataFilePath : QString();
    try {
        DataFile = std::make_unique<TQuorinIniFile>(fromQ(path), 1);
    } catch (const std::exception& e) {
        MsgBox(toQ(e.what()), toQ(ApplicationTitle()), 2);
        return;
    }
    RememberDataFile(path);
    LastCategoryId = -1;
    ShownType = -1;
    TreeComplete = true;
    lvdata->Clear();
    CategoryList roots = DefaultCategories();
    for (auto& c : roots) c.id = ++LastCategoryId;
    FillTree(roots);
    SelectAndShow(2);
    WriteCategoryTable();
}

void TDataPanel::OpenDataFile() {
    const QString path = owner_ ? owner_->DataFilePath : QString();
    DataFile = std::make_unique<TQuorinIniFile>(fromQ(path), 2);
    LastCategoryId = -1;
    ShownType = -1;
    RememberDataFile(path);
    // Only the file object is set up here; the tree is read by the load job that this run starts.
    TfrmThisProgress::Run(TfrmThisProgress::kJobLoadData, QStringLiteral("打开Pellory1.1.1.3的数据呵呵"), path,
                          this, window());
}

// Empties the tree and the list, then reads the whole tree. The dialog's busy state is ended on
// every path, before any message box or selection.
void TDataPanel::LoadCategoryTree(TfrmThisProgress& progress) {
    {
        const QSignalBlocker block(tvdata);
        tvdata->clear();
    }
    lvdata->Clear();
    // Until the whole tree is in, a tree change must not rewrite "addrclass".
    TreeComplete = false;
    if (!DataFile) {
        progress.EndBusy();
        return;
    }
    std::atomic<bool> stop{false};
    // The bar moves on every entry; the dialog's events (its close box among them) are let
    // through about every 20 ms rather than per entry, which would cost more than the reading.
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    LoadedTree loaded;
    try {
        loaded = vantaro::LoadCategoryTree(*DataFile, stop, [&](int done, int total) {
            // The loader's first call, with done at 0, gives the total, which becomes the step
            // count.
            if (done == 0) {
                progress.SetStepCount(total);
                return;
            }
            progress.pb1->setValue(std::min(done, progress.pb1->maximum()));
            // Loading stops when the dialog's stop flag is set or when ProcessEvents returns false
            // on a pass made at least 20 ms after the last one; the timer then restarts.
            if (progress.StopFlag || (sinceEvents.elapsed() >= 20 && !progress.ProcessEvents())) stop = true;
            if (sinceEvents.elapsed() >= 20) sinceEvents.restart();
        });
    } catch (const std::exception& e) {
        progress.EndBusy();
        MsgBox(toQ(e.what()), toQ(ApplicationTitle()), 2);
        return;
    }
    FillTree(loaded.nodes);
    // A partial load leaves TreeComplete false, which holds back category-table writes.
    TreeComplete = loaded.complete;
    // LastCategoryId only grows, so ids handed out earlier are not handed out again.
    LastCategoryId = std::max(LastCategoryId, loaded.lastCategoryId);
    progress.EndBusy();
    const bool atHit = owner_ && owner_->Kind == dkDataAtHit;
    // A window opened at a search hit shows that hit first. Any other window, or a hit whose
    // category has gone, shows the last selected position the loader returned.
    if (!atHit || !ShowHit(owner_->HitNodeIndex, owner_->HitRecordIndex)) SelectAndShow(loaded.lastSelInd);
}

// Reselects the same flat position, which may now hold another category if the tree has changed.
// ShownType is reset so the list's columns are rebuilt, and reloading_ keeps tvdataChange from
// writing the selection back to the file.
void TDataPanel::ReloadFromFile() {
    if (!DataFile) return;
    const int position = TreePosition(tvdata->currentItem());
    std::atomic<bool> stop{false};
    LoadedTree loaded;
    try {
        loaded = vantaro::LoadCategoryTree(*DataFile, stop);
    } catch (const std::exception& e) {
        MsgBox(toQ(e.what()), toQ(ApplicationTitle()), 2);
        return; // what is shown stays; nothing rewrites the tree from it
    }
    FillTree(loaded.nodes);
    TreeComplete = loaded.complete;
    LastCategoryId = std::max(LastCategoryId, loaded.lastCategoryId);
    ShownType = -1;
    CloseEditor();
    reloading_ = true;
    SelectAndShow(position);
    reloading_ = false;
}

bool TDataPanel::DataFileGone() const { return DataFile && !vantaro::RegularFileExists(DataFile->FileName()); }

// While the file is missing, the last snapshot is returned, so the window keeps what it showed.
// With no file, or with no snapshot taken yet, an empty document is returned.
std::shared_ptr<const IniDocument> TDataPanel::Document() {
    if (!DataFile) return std::make_shared<IniDocument>();
    if (DataFileGone()) return lastDocument_ ? lastDocument_ : std::make_shared<IniDocument>();
    lastDocument_ = DataFile->Snapshot();
    return lastDocument_;
}

// Finds the category by id in flattened order and shows its position. A record index in range is
// selected alone, and kCategoryNameHit needs no row. Any other out-of-range index gets a message,
// yet the category is still shown and true is returned.
bool TDataPanel::ShowHit(int categoryId, int recordIndex) {
    // A hit names its category by id, so it finds it wherever the tree has moved it since.
    const CategoryList tree = FlattenTree();
    const auto at = std::find_if(tree.begin(), tree.end(), [&](const CategoryNode& c) { return c.id == categoryId; });
    if (at == tree.end()) {
        MsgBox(QStringLiteral("找到的分类（%1）已经不在这个文件里了").arg(categoryId), QStringLiteral("*_*"), 0);
        return false;
    }
    SelectAndShow(static_cast<int>(at - tree.begin()));
    if (recordIndex >= 0 && recordIndex < lvdata->RowCount()) {
        lvdata->clearSelection();
        lvdata->SetCurrentRow(recordIndex);
        lvdata->SetRowSelected(recordIndex, true);
    } else if (recordIndex != kCategoryNameHit) {
        MsgBox(QStringLiteral("找到的记录（%1）已经不在这个分类里了").arg(recordIndex), QStringLiteral("*_*"), 0);
    }
    return true;
}

void TDataPanel::ShowRecordList() { stack->setCurrentWidget(Panelvldata); }

// Returns true only when write ran without throwing. A missing file is refused both before and
// after the attempt. Any other failure shows the error and reloads from the file, so the window
// shows what was actually stored.
bool TDataPanel::TryWrite(const std::function<void()>& write) {
    if (!DataFile) return false;
    // Reloading from a file that has gone would empty the window, and what it shows may be the
    // only copy left: keep it, and say why nothing is saved.
    const auto refuseGone = [this] {
        MsgBox(QStringLiteral("数据文件“%1”已不存在（被删除或移走），修改没有保存。\n"
                              "窗口中的内容保持不变；请把文件放回原处，或关闭该窗口。")
                   .arg(toQ(DataFile->FileName())),
               QStringLiteral("*_*"), 0);
        return false;
    };
    if (DataFileGone()) return refuseGone();
    try {
        write();
        return true;
    } catch (const std::exception& e) {
        if (DataFileGone()) return refuseGone();
        MsgBox(toQ(e.what()), toQ(ApplicationTitle()), 2);
    }
    ReloadFromFile();
    return false;
}

bool TDataPanel::RefuseTreeChange() {
    if (TreeComplete) return false;
    MsgBox(QStringLiteral("分类没有全部读入，不能保存对分类的修改。请重新打开该文件。"), QStringLiteral("*_*"), 0);
    return true;
}

// A partial tree returns false without any message.
bool TDataPanel::WriteCategoryTable() {
    if (TreeComplete == false) return false;
    const CategoryList tree = FlattenTree();
    return TryWrite([&] { vantaro::WriteCategoryTable(*DataFile, tree); });
}

// Writes the list's rows back as the current category's records in a single Update of the
// document; having no current node counts as success.
bool TDataPanel::WriteShownCategory() {
    QTreeWidgetItem* node = tvdata->currentItem();
    if (!node) return true;
    const TQuorinTvData d = TvData(node);
    const auto rows = ListRecords();
    // A category the loader gave an id of its own is not in the file's table under it yet: the
    // table goes with its records, or they would belong to no category.
    const CategoryList tree = TreeComplete ? FlattenTree() : CategoryList{};
    return TryWrite([&] {
        DataFile->Update([&](IniDocument& doc) {
            if (!CategoryTableNames(doc, d.CategoryId)) {
                if (!TreeComplete)
                    throw IniWriteError("分类没有全部读入，不能保存：" + DataFile->FileName());
                vantaro::WriteCategoryTable(doc, tree);
            }
            WriteRecords(doc, d.CategoryId, d.CategoryType, rows);
        });
    });
}

// ---------------------------------------------------------------------------------------------
// Rows

void TDataPanel::SetColumns(int type) {
    lvdata->ClearColumns();
    for (const ColumnSpec& c : CategoryColumns(type)) lvdata->AddColumn(QString::fromUtf8(c.caption), c.width);
}

// Turns a list row back into a record, the inverse of MakeListRow: the caption is field 0 and the
// sub-items follow it.
RecordRow TDataPanel::RowRecord(int row) const {
    const TQuorinListRow& r = lvdata->Row(row);
    RecordRow out;
    out.fields.push_back(fromQ(r.caption));
    for (const QString& s : r.subItems) out.fields.push_back(fromQ(s));
    out.image = r.imageIndex;
    out.checked = r.checked;
    return out;
}

std::vector<RecordRow> TDataPanel::ListRecords() const {
    std::vector<RecordRow> rows;
    rows.reserve(static_cast<size_t>(lvdata->RowCount()));
    for (int i = 0; i < lvdata->RowCount(); ++i) rows.push_back(RowRecord(i));
    return rows;
}

namespace {
TQuorinListRow MakeListRow(const RecordRow& r, int type, int categoryId, int recordIndex, const void* owner) {
    TQuorinListRow row;
    if (!r.fields.empty()) row.caption = toQ(r.fields[0]);
    for (size_t k = 1; k < r.fields.size(); ++k) row.subItems << toQ(r.fields[k]);
    row.imageIndex = r.image;
    row.checked = r.checked;
    auto fill = [&](TQuorinLvData& d) {
        d.CategoryId = categoryId;
        d.RecordIndex = recordIndex;
        d.Owner = owner;
    };
    if (type == kTypeWeb) {
        TQuorinLvData_WzCacheType d;
        fill(d);
        row.record = d;
    } else if (type == kTypeContact) {
        TQuorinLvData_AddrType d;
        fill(d);
        row.record = d;
    } else if (type == kTypeCdKey) {
        TQuorinLvData_SoftKeyType d;
        fill(d);
        row.record = d;
    }
    return row;
}
} // namespace

// Both functions add rows for the shown category through ShownType and ShownCategoryId, so they
// assume tvdataChange has already shown one.
void TDataPanel::AppendListRow(const RecordRow& r, int recordIndex) {
    lvdata->AddRow(MakeListRow(r, ShownType, ShownCategoryId, recordIndex, owner_));
}

void TDataPanel::InsertListRow(int position, const RecordRow& r, int recordIndex) {
    lvdata->InsertRow(position, MakeListRow(r, ShownType, ShownCategoryId, recordIndex, owner_));
}

// ---------------------------------------------------------------------------------------------
// Showing a category

void TDataPanel::tvdataChange(QTreeWidgetItem* node) {
    if (BusyFlag || !node || !DataFile) return;
    // A category chosen while the editor is open closes it; what was typed is not written.
    CloseEditor();
    SetScreenCursor(kCursorHourglass);
    const TQuorinTvData d = TvData(node);
    ShownCategoryId = d.CategoryId;
    // The flat position is saved as the last selection, except during a reload or while the file
    // is missing. A failed save is reported, but the category is still shown.
    const int position = TreePosition(node);
    if (!reloading_ && !DataFileGone()) {
        try {
            WriteLastSelInd(*DataFile, position);
        } catch (const std::exception& e) {
            MsgBox(toQ(e.what()), toQ(ApplicationTitle()), 2);
        }
    }
    // Records come through Document(), so a missing file shows its last snapshot; each row's index
    // in read order becomes its RecordIndex.
    const auto rows = ReadRecords(*Document(), d.CategoryId, d.CategoryType);
    lvdata->Clear();
    if (HasRecordKeys(d.CategoryType)) {
        // Columns are rebuilt only when the type changes or no columns exist; a type without
        // record keys gets an empty list.
        if (d.CategoryType != ShownType || lvdata->ColumnCount() == 0) SetColumns(d.CategoryType);
        std::vector<TQuorinListRow> listRows;
        listRows.reserve(rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            listRows.push_back(MakeListRow(rows[i], d.CategoryType, d.CategoryId, static_cast<int>(i), owner_));
        lvdata->AddRows(std::move(listRows));
    }
    lvdata->PrepareColumnSort();
    // In a hit window, the hit row is selected each time a category is shown, as long as its index
    // fits the list.
    if (owner_ && owner_->Kind == dkDataAtHit && owner_->HitRecordIndex >= 0 &&
        owner_->HitRecordIndex < lvdata->RowCount()) {
        lvdata->SetCurrentRow(owner_->HitRecordIndex);
        lvdata->SetRowSelected(owner_->HitRecordIndex, true);
    }
    // ShownType is set last, so the column check above compares against the previous category's
    // type.
    ShownType = d.CategoryType;
    SetScreenCursor(kCursorDefault);
}

