#pragma once
// Catalogue view of a document window (panelpi): folder tree tvpi, splitter, file list lvpi.
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QSplitter;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class TDocumentWindow;
class TCatalogueListModel;
class TCatalogueUpdateRun;
class TCatalogueVerifyRun;
struct TCatalogueListLine;
namespace vantaro {
class TCatalogueStore;
}

class TCataloguePanel : public QWidget {
    Q_OBJECT
public:
    explicit TCataloguePanel(TDocumentWindow* owner);
    ~TCataloguePanel() override;

    // Loads the catalogue at the owner's CataloguePath into the tree, records it in the history.
    // Returns false (after telling the user) when the file cannot be read as a catalogue.
    bool LoadCatalogue(const QString& path);

    // The catalogue's index counter: the last index given, -1 before any row is known.
    int32_t LastAssocInd = -1;

    QTreeWidget* tvpi = nullptr;
    QSplitter* Splitter1 = nullptr;
    QTreeView* lvpi = nullptr;
    TCatalogueListModel* lvpiModel = nullptr;
    QMenu* popmtvpi = nullptr;
    QAction* navigatecd = nullptr;
    QAction* updatecd = nullptr;
    QAction* verifycd = nullptr;
    QMenu* popmlvpi = nullptr;

    // Pictures: 0 closed folder, 1 open folder, 2 file, 3 CD-ROM, 4 removable, 5 fixed, 6 network.
    static QList<QIcon> Images();
    static QIcon NodeIcon(int picture, int selectedPicture);

    // Tree building, shared by loading and the import.
    QTreeWidgetItem* AddRootNode(const QString& text, int32_t index);
    QTreeWidgetItem* AddFolderNode(QTreeWidgetItem* parent, const QString& text, int32_t index);
    QTreeWidgetItem* FindNode(int32_t index) const; // first node in tree order with that data
    void ClearTree();
    static int32_t NodeData(const QTreeWidgetItem* node);
    // Lines added to the file list from outside (the import's file mode).
    void AddFileLines(std::vector<TCatalogueListLine> lines);
    // A file line of the list for a file row's path and size text.
    static TCatalogueListLine FileLine(const std::string& wholePath, const std::string& sizeShow);

    // Fills the file list with the subfolders and files of node (nothing while BusyFlag is set).
    void tvpiChange(QTreeWidgetItem* node);
    void tvpiClick();
    // Heading click: flips the shared sort direction, remembers the column and sorts.
    void lvpiColumnClick(int column);

    // The tree's pop-up menu is about node (the one under the mouse, else the selected one):
    // "更新光盘数据" is enabled for a root whose folder exists now and when nothing else runs;
    // "校验光盘" for any root while no other check of this window runs.
    void PreparePopup(QTreeWidgetItem* node);
    // The folder a root node's rows were read from, when the node is a root and that folder
    // exists now; empty otherwise.
    std::string UpdatableFolder(QTreeWidgetItem* node) const;
    // Walks the root's folder again on a worker and puts its rows in place (see TCatalogueUpdateRun).
    void updatecdClick();
    QPointer<TCatalogueUpdateRun> UpdateRun;
    // "校验光盘" on a root: asks for the folder and compares it with the root's rows on a worker
    // (see TCatalogueVerifyRun); the catalogue is only read.
    void verifycdClick();
    QPointer<TCatalogueVerifyRun> VerifyRun;

private:
    QString CurrentPath() const;
    // The "修改时间" of the folder lines (the first folderLines, the node's children in order) and
    // of the file lines after them.
    void AddTimes(const vantaro::TCatalogueStore& store, QTreeWidgetItem* node, std::vector<TCatalogueListLine>& lines,
                  size_t folderLines);

    TDocumentWindow* owner_;
    QString path_;
    QTreeWidgetItem* menuNode_ = nullptr; // compared only, never read: the tree may have been rebuilt
};
