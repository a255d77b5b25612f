#pragma once
// Personal data view of a document window (Panelquorin): category tree tvdata, record list
// lvdata (Panelvldata) and the record editor (panelsg) on top of each other.
#include "core/databook/datafile.h"

#include <QList>
#include <QIcon>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTreeWidgetItem;
class TDataListView;
class TDataTree;
class TDocumentWindow;
class TfrmThisProgress;

class TDataPanel : public QWidget {
    Q_OBJECT
public:
    explicit TDataPanel(TDocumentWindow* owner);
    ~TDataPanel() override;

    // Creates the owner's DataFilePath afresh with the three root categories; records it in the history.
    void NewDataFile();
    // Loads the owner's DataFilePath (the caller made sure it exists); records it in the history.
    void OpenDataFile();
    // Shows the category of that id and selects record recordIndex (a search hit); says so when
    // the category or record is gone. False when there is no such category.
    bool ShowHit(int categoryId, int recordIndex);
    // Brings the record list (Panelvldata) in front of the editor (panelsg).
    void ShowRecordList();

    TDocumentWindow* Owner() const { return owner_; }

    // Controls
    TDataTree* tvdata = nullptr;
    QStackedWidget* stack = nullptr; // Panelvldata and panelsg in the same place
    QWidget* Panelvldata = nullptr;
    TDataListView* lvdata = nullptr;
    QWidget* panelsg = nullptr;
    QWidget* paneladdedt = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QTableWidget* sg1 = nullptr;
    QMenu* popmtvquorin = nullptr;
    QMenu* popmlvquorin = nullptr;

    // Tree menu
    QAction *quorinfileinfo, *import1103, *webop, *export2fav, *export2bookmarks, *N6, *gerenInfo2word,
        *gerenInfo2excel, *N5, *tvnewweb, *tvnewaddr, *tvnewsoftware, *tvnewCDKEY, *tvdel, *tvedt, *Navigate2menu;
    // List menu
    QAction *browsealldata, *N17, *softwaresingleproduce, *N18, *SetIeFirstWeb, *BrowerInfo, *MSIE1,
        *SetYourBrowser, *send2fav, *BrowseInOneBrowser, *BrowseInManyBrowsers, *N22, *cdkeysingleproduce,
        *lvSelall, *lvSelNone, *lvselReverse, *lvDelSel, *lvDelNotSel, *lvAdd, *lvEdt;

    // File state
    std::unique_ptr<vantaro::TQuorinIniFile> DataFile;
    int LastCategoryId = -1;
    int ShownCategoryId = -1;
    int ShownType = -1;
    int EditorMode = 0; // 1 adding, 2 editing; each window keeps its own
    // False after a load that was stopped part-way or failed: "addrclass" is then not rewritten
    // from the partial tree until the file is opened again.
    bool TreeComplete = true;

    // Handlers
    void tvdataChange(QTreeWidgetItem* node);
    void popmtvquorinPopup();
    void popmlvquorinPopup();
    void tvnewwebClick();
    void tvnewaddrClick();
    void tvnewsoftwareClick();
    void tvnewCDKEYClick();
    void tvedtClick();
    void tvdataEdited(QTreeWidgetItem* node);
    void tvdelClick();
    void lvSelallClick();
    void lvSelNoneClick();
    void lvselReverseClick();
    void lvDelSelClick();
    void lvDelNotSelClick();
    void lvAddClick();
    void lvEdtClick();
    void BitBtn1Click();
    void BitBtn2Click();

    // Drag and drop. source is the tree or the record list where the drag started (of this
    // panel or of another one); target is the node under the pointer, targetRow the drop-target
    // row (-1: none).
    bool tvdataDragOver(QObject* source, QTreeWidgetItem* target);
    void tvdataDragDrop(QObject* source, QTreeWidgetItem* target);
    bool lvdataDragOver(QObject* source);
    void lvdataDragDrop(QObject* source, int targetRow);

    // True while the file has gone from disk (removed or moved away while the window is open):
    // what is shown is kept, and nothing is written until the file is back.
    bool DataFileGone() const;
    // What the file holds; while it is gone, what it held when last read.
    std::shared_ptr<const vantaro::IniDocument> Document();

    // Job 4 of the progress runner.
    void LoadCategoryTree(TfrmThisProgress& progress);
    // The file's writers; false (after telling the user and reloading) when the write failed.
    bool WriteCategoryTable();
    bool WriteShownCategory();

    // The tree in tree order; items receives the node of each entry when given.
    vantaro::CategoryList FlattenTree(std::vector<QTreeWidgetItem*>* items = nullptr) const;
    static vantaro::TQuorinTvData TvData(const QTreeWidgetItem* node);
    int TreePosition(const QTreeWidgetItem* node) const;

    static const QList<QIcon>& DataImages(); // ImageList2

private:
    void BuildControls();
    void BuildMenus();
    void NewCategory(int type);
    QTreeWidgetItem* MakeNode(const vantaro::CategoryNode& c) const;
    void FillTree(const vantaro::CategoryList& nodes);
    void SelectAndShow(int position);
    void SetColumns(int type);
    vantaro::RecordRow RowRecord(int row) const;
    void AppendListRow(const vantaro::RecordRow& r, int recordIndex);
    void InsertListRow(int position, const vantaro::RecordRow& r, int recordIndex);
    std::vector<vantaro::RecordRow> ListRecords() const;
    // Runs a write; on failure shows the error and reloads what the file holds.
    bool TryWrite(const std::function<void()>& write);
    bool RefuseTreeChange(); // true (after a message) when "addrclass" must not be rewritten
    void ReloadFromFile();
    void CloseEditor();

    TDocumentWindow* owner_;
    bool reloading_ = false; // showing what the file holds after a failed write: nothing is written
    std::shared_ptr<const vantaro::IniDocument> lastDocument_;
};
