/*
 * Shows one catalogue as a folder tree (tvpi) beside a list (lvpi) of the chosen folder's
 * subfolders and files. LoadCatalogue reads every folder row from the store and builds the tree.
 * Each node keeps its row's SAssocInd, which tvpiChange uses to fetch that folder's files and, for
 * catalogues that record them, their times. The tree's popup menu starts update and verify runs on
 * a root node; a rewritten catalogue is loaded again.
 */
#include "gui/catalogue/cataloguepanel.h"

#include "gui/catalogue/cataloguelistmodel.h"
#include "core/catalogue/cataloguestore.h"
#include "core/catalogue/cataloguetree.h"
#include "core/catalogue/catalogueupdate.h"
#include "core/catalogue/foldertimes.h"
#include "core/catalogue/sidetables.h"
#include "gui/catalogue/timetext.h"
#include "gui/catalogue/updaterun.h"
#include "gui/catalogue/verifyrun.h"
#include "core/catalogue/rootcaption.h"
#include "core/catalogue/rowtext.h"
#include "gui/common/appstate.h"
#include "gui/common/documentwindow.h"
#include "gui/common/historyaccess.h"
#include "gui/common/msgbox.h"
#include "core/common/paths.h"
#include "gui/common/qtext.h"
#include "gui/common/uihelpers.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QSplitter>
#include <QStyle>
#include <QTreeView>
#include <QTreeWidget>

#include <optional>
#include <unordered_map>

namespace {

// Each tree node keeps its row's SAssocInd under this role; NodeData reads it back.
constexpr int kDataRole = Qt::UserRole;

// The picture of a root node: its drive's kind as things are mounted now.
int RootPicture(const std::string& caption) {
    // The caption's drive part is mapped to a drive kind, then to an index into Images().
    return vantaro::catalogue::RootPictureFor(vantaro::catalogue::DriveKindFor(vantaro::SplitRootCaption(caption).drive));
}

} // namespace

// The panel has no parent widget; owner_ may be null, and every use checks it.
TCataloguePanel::TCataloguePanel(TDocumentWindow* owner) : QWidget(nullptr), owner_(owner) {
    setObjectName("panelpi");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName("Splitter1");
    layout->addWidget(Splitter1);

    tvpi = new QTreeWidget(Splitter1);
    tvpi->setObjectName("tvpi");
    tvpi->setHeaderHidden(true);
    tvpi->setIndentation(19);
    tvpi->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ShowTextsDecoded(tvpi); // a root caption keeps its mount point's bytes
    tvpi->setContextMenuPolicy(Qt::CustomContextMenu);
    popmtvpi = new QMenu(this);
    popmtvpi->setObjectName("popmtvpi");
    navigatecd = popmtvpi->addAction(QString::fromUtf8("导航"));
    navigatecd->setObjectName("navigatecd");
    updatecd = popmtvpi->addAction(QString::fromUtf8("更新光盘数据"));
    updatecd->setObjectName("updatecd");
    connect(updatecd, &QAction::triggered, this, &TCataloguePanel::updatecdClick);
    verifycd = popmtvpi->addAction(QString::fromUtf8("校验光盘"));
    verifycd->setObjectName("verifycd");
    connect(verifycd, &QAction::triggered, this, &TCataloguePanel::verifycdClick);
    // A right-click on empty space falls back to the current node; PreparePopup remembers the
    // chosen node for the menu's handlers.
    connect(tvpi, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QTreeWidgetItem* node = tvpi->itemAt(pos);
        PreparePopup(node ? node : tvpi->currentItem());
        popmtvpi->popup(tvpi->viewport()->mapToGlobal(pos));
    });

    lvpi = new QTreeView(Splitter1);
    lvpi->setObjectName("lvpi");
    lvpiModel = new TCatalogueListModel(lvpi);
    // The list shares the tree's icon order, so a line's image 0 is a closed folder and 2 a file.
    lvpiModel->SetImages(Images());
    lvpi->setModel(lvpiModel);
    lvpi->setRootIsDecorated(false);
    lvpi->setItemsExpandable(false);
    lvpi->setUniformRowHeights(true);
    lvpi->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvpi->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvpi->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvpi->setContextMenuPolicy(Qt::CustomContextMenu);
    popmlvpi = new QMenu(this); // empty, as it always was
    popmlvpi->setObjectName("popmlvpi");
    // Narrow enough that the time column, when the catalogue has one, is on screen at the
    // document window's first size.
    const int widths[] = {130, 50, 140, 110};
    // Only the four fixed columns get widths here; tvpiChange sizes the time column when it
    // appears.
    for (int c = 0; c < 4; ++c) lvpi->setColumnWidth(c, widths[c]);
    lvpi->header()->setSectionsClickable(true);
    // No indicator is shown; lvpiColumnClick sorts the model itself.
    lvpi->header()->setSortIndicatorShown(false);
    connect(lvpi->header(), &QHeaderView::sectionClicked, this, &TCataloguePanel::lvpiColumnClick);

    tvpi->setIconSize(QSize(16, 16));
    Splitter1->addWidget(tvpi);
    Splitter1->addWidget(lvpi);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({177, 597});

    connect(tvpi, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { tvpiChange(current); });
    // A click re-lists the folder even when it is already current, which currentItemChanged alone
    // would not report.
    connect(tvpi, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem*, int) { tvpiClick(); });
}

TCataloguePanel::~TCataloguePanel() = default;

// The order fixes the picture numbers: 0 closed folder, 1 open folder, 2 file, 3 to 6 drive kinds.
QList<QIcon> TCataloguePanel::Images() {
    QStyle* s = QApplication::style();
    return {s->standardIcon(QStyle::SP_DirClosedIcon), s->standardIcon(QStyle::SP_DirOpenIcon),
            s->standardIcon(QStyle::SP_FileIcon),      s->standardIcon(QStyle::SP_DriveCDIcon),
            s->standardIcon(QStyle::SP_DriveFDIcon),   s->standardIcon(QStyle::SP_DriveHDIcon),
            s->standardIcon(QStyle::SP_DriveNetIcon)};
}

// Copies every available size of the picture as the Normal icon, or one 16-pixel pixmap if it has
// none, and adds the selected picture at 16 pixels. A picture out of range gives a null icon.
QIcon TCataloguePanel::NodeIcon(int picture, int selectedPicture) {
    static const QList<QIcon> images = Images();
    if (picture < 0 || picture >= images.size()) return {};
    QIcon icon;
    for (QSize size : images.at(picture).availableSizes()) icon.addPixmap(images.at(picture).pixmap(size), QIcon::Normal);
    if (icon.isNull()) icon.addPixmap(images.at(picture).pixmap(16), QIcon::Normal);
    if (selectedPicture >= 0 && selectedPicture < images.size())
        icon.addPixmap(images.at(selectedPicture).pixmap(16), QIcon::Selected);
    return icon;
}

// A null node gives kNoAssocInd; a node whose data was never set reads as 0.
int32_t TCataloguePanel::NodeData(const QTreeWidgetItem* node) {
    return node ? node->data(0, kDataRole).toInt() : vantaro::kNoAssocInd;
}

// Inserted at position 0, so the newest root comes first.
QTreeWidgetItem* TCataloguePanel::AddRootNode(const QString& text, int32_t index) {
    auto* node = new QTreeWidgetItem({text});
    node->setData(0, kDataRole, index);
    const int picture = RootPicture(fromQ(text));
    node->setIcon(0, NodeIcon(picture, picture));
    tvpi->insertTopLevelItem(0, node);
    return node;
}

// With no parent the node is appended after the existing top-level nodes.
QTreeWidgetItem* TCataloguePanel::AddFolderNode(QTreeWidgetItem* parent, const QString& text, int32_t index) {
    auto* node = new QTreeWidgetItem({text});
    node->setData(0, kDataRole, index);
    static const QIcon folder = NodeIcon(0, 1);
    node->setIcon(0, folder);
    if (parent)
        parent->addChild(node);
    else
        tvpi->addTopLevelItem(node);
    return node;
}

// A linear walk in tree order returning the first node holding index, or null.
QTreeWidgetItem* TCataloguePanel::FindNode(int32_t index) const {
    for (QTreeWidgetItemIterator it(tvpi); *it; ++it)
        if (NodeData(*it) == index) return *it;
    return nullptr;
}

void TCataloguePanel::ClearTree() {
    tvpi->clear();
    lvpiModel->Clear();
    lvpiModel->SetShowTimes(false); // until a folder of a catalogue with times is listed
}

// A file line: image 2, data -1 and an empty time that AddTimes may fill.
TCatalogueListLine TCataloguePanel::FileLine(const std::string& wholePath, const std::string& sizeShow) {
    using namespace vantaro::catalogue;
    return {ShownText(ListName(wholePath)), ShownText(ExtensionPart(wholePath)), ShownText(ListFolder(wholePath)),
            toQ(sizeShow), 2, -1, {}};
}

void TCataloguePanel::AddFileLines(std::vector<TCatalogueListLine> lines) { lvpiModel->Append(std::move(lines)); }

bool TCataloguePanel::LoadCatalogue(const QString& path) {
    if (owner_) owner_->ShowCataloguePanel();
    path_ = path;
    LastAssocInd = -1;
    {
        // An optional, so the error path can end the busy hold before its message box.
        std::optional<TBusyHold> busy(std::in_place);
        ClearTree();
        tvpi->setUpdatesEnabled(false);
        try {
            vantaro::TCatalogueStore store =
                vantaro::TCatalogueStore::Open(fromQ(path), vantaro::TCatalogueStore::Access::ReadOnly);
            // Parent = first node in tree order holding the index, worked out without searching the tree.
            vantaro::TCatalogueTreeBuilder builder;
            std::vector<QTreeWidgetItem*> nodes;
            std::vector<QTreeWidgetItem*> top;
            std::optional<std::string> firstCaption;
            store.ScanFolders([&](const vantaro::CatalogueRow& row) {
                // Every row pushes exactly one node, so a position the builder returns indexes
                // nodes directly.
                const int parentNode = builder.Add(row.SAssocInd, row.PAssocInd);
                QTreeWidgetItem* parent =
                    parentNode == vantaro::TCatalogueTreeBuilder::kTopLevel ? nullptr : nodes[static_cast<size_t>(parentNode)];
                // A root row shows its whole path, any other row only its last part.
                const std::string text = row.PAssocInd == vantaro::kNoAssocInd
                                             ? row.WholePath
                                             : vantaro::catalogue::LastPathPart(row.WholePath);
                LastAssocInd = std::max(LastAssocInd, row.SAssocInd);
                // The raw caption of the first top-level row, kept for its drive picture.
                if (!parent && !firstCaption) firstCaption = text;
                // A root's caption keeps its bytes (the window reads its drive back); a folder's name is only shown.
                auto* node = new QTreeWidgetItem({row.PAssocInd == vantaro::kNoAssocInd ? toQ(text) : ShownText(text)});
                node->setData(0, kDataRole, row.SAssocInd);
                static const QIcon folder = NodeIcon(0, 1);
                node->setIcon(0, folder);
                if (parent)
                    parent->addChild(node);
                else
                    top.push_back(node);
                nodes.push_back(node);
                return true;
            });
            QList<QTreeWidgetItem*> items(top.begin(), top.end());
            // Top-level nodes are added together, once the whole tree is built.
            tvpi->addTopLevelItems(items);
            if (!items.isEmpty()) {
                QTreeWidgetItem* first = items.first();
                // Taken from the row, not read back out of the node's text.
                const int picture = RootPicture(firstCaption.value_or(fromQ(first->text(0))));
                first->setIcon(0, NodeIcon(picture, picture));
            }
        } catch (const vantaro::CatalogueError& e) {
            tvpi->setUpdatesEnabled(true);
            busy.reset();
            MsgBox(QString::fromUtf8(e.what()), toQ(vantaro::ApplicationTitle()), 2);
            // A failed open leaves the tree empty and the catalogue unremembered.
            return false;
        }
        tvpi->setUpdatesEnabled(true);
    }
    // Selects the first top-level node and lists its contents once the busy hold has ended.
    if (tvpi->topLevelItemCount() > 0) {
        tvpi->setCurrentItem(tvpi->topLevelItem(0));
        tvpiChange(tvpi->topLevelItem(0));
    }
    RememberCatalogueFile(path);
    return true;
}

void TCataloguePanel::tvpiClick() { tvpiChange(tvpi->currentItem()); }

// While busy, or without a node, the list is left as it was, not even cleared.
void TCataloguePanel::tvpiChange(QTreeWidgetItem* node) {
    if (BusyFlag || !node) return;
    lvpiModel->Clear();
    std::vector<TCatalogueListLine> lines;
    if (node->childCount() > 0) {
        // Each subfolder line carries its node's position in the whole tree, counted in tree order.
        int position = 0;
        int found = 0;
        // Example: with A holding B and C, followed by D, choosing A visits A at 0, B at 1 and C
        // at 2. The walk stops once both children are found, giving B data 1 and C data 2.
        for (QTreeWidgetItemIterator it(tvpi); *it && found < node->childCount(); ++it, ++position) {
            if ((*it)->parent() != node) continue;
            ++found;
            lines.push_back({(*it)->text(0), {}, {}, {}, 0, position, {}});
        }
    }
    const QString path = CurrentPath();
    bool times = false;
    try {
        vantaro::TCatalogueStore store =
            vantaro::TCatalogueStore::Open(fromQ(path), vantaro::TCatalogueStore::Access::ReadOnly);
        // File lines start after the folder lines; AddTimes relies on this split.
        const size_t folderLines = lines.size();
        store.FilesOf(NodeData(node), [&](const vantaro::CatalogueRow& row) {
            lines.push_back(FileLine(row.WholePath, row.FileSizeShow));
            return true;
        });
        // Times are shown only when the catalogue's side tables record them.
        times = vantaro::SideTablesOf(store).times;
        if (times) AddTimes(store, node, lines, folderLines);
    } catch (const vantaro::CatalogueError&) {
        // The folder lines stand; a catalogue that went away since loading has no files to show.
    }
    lvpiModel->SetShowTimes(times);
    if (times) {
        // Room for a sample time stamp plus 12 pixels; the column is only ever widened.
        const int timeWidth = lvpi->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 12;
        if (lvpi->columnWidth(4) < timeWidth) lvpi->setColumnWidth(4, timeWidth);
    }
    lvpiModel->Append(std::move(lines));
}

void TCataloguePanel::AddTimes(const vantaro::TCatalogueStore& store, QTreeWidgetItem* node,
                               std::vector<TCatalogueListLine>& lines, size_t folderLines) {
    // Times that cannot be read leave their cells empty: the rows are what the list is for.
    std::string problem;
    const auto folderTimes = vantaro::FolderTimesOf(store, NodeData(node), problem);
    // Folder line i stands for child i, since the walk above meets the children in order.
    for (size_t i = 0; i < folderLines && i < static_cast<size_t>(node->childCount()); ++i) {
        const auto it = folderTimes.find(NodeData(node->child(static_cast<int>(i))));
        if (it != folderTimes.end()) lines[i].time = ShownTime(it->second);
    }
    const std::vector<std::int64_t> fileTimes = vantaro::FileTimesOf(store, NodeData(node), problem);
    // File times are used only when there is exactly one per file line; otherwise every file time
    // cell stays empty.
    if (fileTimes.size() != lines.size() - folderLines) return;
    for (size_t i = 0; i < fileTimes.size(); ++i) lines[folderLines + i].time = ShownTime(fileTimes[i]);
}

void TCataloguePanel::lvpiColumnClick(int column) {
    // Every click flips the direction, also when the column changes.
    ListSortDirection = -ListSortDirection;
    ListSortColumn = column;
    lvpiModel->SortBy(ListSortColumn, ListSortDirection);
}

QString TCataloguePanel::CurrentPath() const {
    // The owner's CataloguePath wins when it is set; otherwise the path last loaded is used.
    return owner_ && !owner_->CataloguePath.isEmpty() ? owner_->CataloguePath : path_;
}

std::string TCataloguePanel::UpdatableFolder(QTreeWidgetItem* node) const {
    // Only a root node can be updated. Its recorded folder is returned only if that folder still
    // exists; any failure gives an empty string.
    if (!node || node->parent()) return {};
    try {
        const vantaro::TCatalogueStore store =
            vantaro::TCatalogueStore::Open(fromQ(CurrentPath()), vantaro::TCatalogueStore::Access::ReadOnly);
        for (const auto& root : vantaro::CatalogueRoots(store))
            if (root.index == NodeData(node)) return vantaro::FolderExists(root.folder) ? root.folder : std::string();
    } catch (const vantaro::CatalogueError&) {
    }
    return {};
}

void TCataloguePanel::PreparePopup(QTreeWidgetItem* node) {
    menuNode_ = node;
    // Opens the store each time the menu is shown, to check that the root's folder exists.
    updatecd->setEnabled(!BusyFlag && !UpdateRun && !UpdatableFolder(node).empty());
    verifycd->setEnabled(!BusyFlag && !VerifyRun && node && !node->parent());
}

void TCataloguePanel::updatecdClick() {
    QTreeWidgetItem* node = menuNode_;
    // Checks again at click time: the remembered node must still be a top-level item, and nothing
    // may be running.
    if (!node || tvpi->indexOfTopLevelItem(node) < 0 || BusyFlag || UpdateRun) return;
    const std::string folder = UpdatableFolder(node);
    if (folder.empty()) return;
    UpdateRun = new TCatalogueUpdateRun(this, owner_, CurrentPath(), NodeData(node), folder);
    // The path is captured when the run starts, and the catalogue is loaded again once the run
    // rewrites it.
    connect(UpdateRun, &TCatalogueUpdateRun::catalogueRewritten, this,
            [this, path = CurrentPath()] { LoadCatalogue(path); });
    connect(UpdateRun, &TCatalogueUpdateRun::finished, UpdateRun, &QObject::deleteLater);
    UpdateRun->Start();
}

void TCataloguePanel::verifycdClick() {
    QTreeWidgetItem* node = menuNode_;
    if (!node || tvpi->indexOfTopLevelItem(node) < 0 || BusyFlag || VerifyRun) return;
    const int32_t root = NodeData(node);
    const QString path = CurrentPath();
    const std::string folder = VerifyFolderAsker(this);
    // An empty folder from the asker means nothing was chosen, so no run starts.
    if (folder.empty()) return;
    VerifyRun = new TCatalogueVerifyRun(this, path, root, folder);
    connect(VerifyRun, &TCatalogueVerifyRun::finished, VerifyRun, &QObject::deleteLater);
    VerifyRun->Start();
}
