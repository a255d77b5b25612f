#pragma once
// The main window: MDI frame of the document windows with a bottom bar of a start button,
// one button-style tab per document window and a picture; Start menu, window commands,
// tray icon, and the operations through which every other part opens, finds, activates and
// closes document windows.
#include "gui/app/cdchild.h"
#include "gui/common/shellhost.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QAction;
class TFileChooser;
class QLabel;
class QMdiArea;
class QMenu;
class QPlainTextEdit;
class QSystemTrayIcon;
class QTabBar;
class QTimer;
class QToolBar;
class QToolButton;
class TfrmCdNewTable;
class TfrmbatchFind;
class TfrmHistory;
struct TNavItem;
namespace vantaro {
class THistory;
}

class TfrmCdMain : public QMainWindow, public TShellHost {
    Q_OBJECT
public:
    explicit TfrmCdMain(QWidget* parent = nullptr);
    ~TfrmCdMain() override;

    // Document operations. Paths name the same file when equal after normalising.
    bool ActivateCatalogueWindow(const QString& path);
    bool CloseCatalogueWindow(const QString& path) override;
    bool ActivateDataWindow(const QString& path);
    TfrmCdChild* FindDataWindow(const QString& path);
    bool CloseDataWindow(const QString& path) override;
    void OpenCatalogueDocument(const QString& path) override;
    void OpenDataDocument(const QString& path) override;
    void OpenDataDocumentAtHit(const QString& path, int category, int record) override;
    void OpenDataDocumentAndNavigate(const QString& path) override;
    void NewDataDocument(const QString& path);

    // Creates a document window with its caption and a selected tab that stores it; the caller
    // sets the paths and kind and loads the content.
    TfrmCdChild* CreateDocumentWindow(const QString& caption) override;

    // Document windows in creation order, without those already closing.
    QList<TfrmCdChild*> DocumentWindows() const;
    int DocumentWindowCount() const;
    TfrmCdChild* DocumentWindowAt(int index) const;
    bool HasDocumentWindows() const override;
    bool HasSeveralDocumentWindows() const;
    // The window of the selected tab, brought to the front; none when the tab holds none.
    TfrmCdChild* CurrentDocumentWindow() override;
    void CloseAllDocumentWindows();
    void SetWindowCommandsEnabled(bool enabled);
    void BringToFront(TDocumentWindow* window) override;

    // Tab bar bookkeeping used by the document windows.
    int TabOfWindow(const TfrmCdChild* window) const;
    TfrmCdChild* WindowOfTab(int index) const;
    void SelectTab(int index); // without the turn-back of a user's change
    void RemoveTabOf(TfrmCdChild* window);

    // Navigation menu (navmenu.cpp). The document submenus are found by their window.
    QMenu* EnsureCatalogueMenu(TDocumentWindow* window);
    QMenu* EnsureDataMenu(TDocumentWindow* window);
    void RemoveCatalogueMenu(TDocumentWindow* window);
    void RemoveDataMenu(TDocumentWindow* window);
    // The navigate command of a catalogue (or personal data) window: builds its submenu behind
    // the progress dialog, then shows the sprite.
    void NavigateDocument(TDocumentWindow* window, bool catalogue);
    void ShowSprite();
    // A record item of a document submenu was clicked.
    void NavItemClick(const TNavItem& item);

    // A text handed over by a second start: "$PARA" texts open catalogues, others become the caption.
    void HandOffText(const QByteArray& text);
    // The paths of the program's own command line; the start-up timer waits for them.
    void OpenCommandLine(const QStringList& paths);
    void OpenCommandLinePath(const QString& path);

    vantaro::THistory* FileHistory() override { return History.get(); }
    bool Busy() const override;
    std::shared_ptr<vantaro::Launcher> ProgramLauncher() override;

    void RestoreApplication();
    void MinimiseApplication();
    void ShowAbout();

    // Controls and components (the names are the program's).
    QMdiArea* mdiArea = nullptr;
    QPlainTextEdit* edit1 = nullptr;
    QWidget* Panel1 = nullptr;
    QWidget* Panel2 = nullptr;
    QWidget* Panel3 = nullptr;
    QWidget* Panel4 = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QToolButton* startbutton = nullptr;
    QTabBar* tc1 = nullptr;
    QLabel* Image1 = nullptr;
    TFileChooser* od1 = nullptr;
    TFileChooser* sd1 = nullptr;
    QTimer* Timer1 = nullptr;
    QSystemTrayIcon* RzTrayIcon1 = nullptr;

    QMenu* openstart = nullptr;
    QAction* importpidata = nullptr;
    QAction* openpidata = nullptr;
    QAction* findpidata = nullptr;
    QAction* quickfind = nullptr; // "快速查找", also Ctrl+F
    QAction* ImportOldQuorinFile = nullptr;
    QAction* newquorin = nullptr;
    QAction* openquorin = nullptr;
    QAction* mutilfindQuorinFileData = nullptr;
    QAction* openhistory = nullptr;
    QAction* mnugeina = nullptr;
    QAction* mnuAbout = nullptr;
    QAction* exitApp1 = nullptr;

    QMenu* PopupMenu1 = nullptr;
    QAction* curwin = nullptr;
    QAction* curmin = nullptr;
    QAction* curmax = nullptr;
    QAction* curyuan = nullptr;
    QAction* closecur = nullptr;
    QAction* allwin = nullptr;
    QAction* allmin = nullptr;
    QAction* allmax = nullptr;
    QAction* allyuan = nullptr;
    QAction* closeall = nullptr;
    QAction* mnuAbout2 = nullptr;

    QMenu* TBPopupMenu1 = nullptr;
    QMenu* cdpi = nullptr;
    QAction* erinsert1 = nullptr;
    QAction* erinsert2 = nullptr;
    QAction* OpenQuorinAndNavigate = nullptr;
    QAction* CloseNavigate = nullptr;
    QAction* ShowHistory = nullptr;
    QAction* showmainform = nullptr;
    QAction* About3 = nullptr;
    QAction* exitApp2 = nullptr;

    // The process-wide history of opened files, made by InitMainWindow.
    std::unique_ptr<vantaro::THistory> History;

    int TickCount = 0;
    int MouseTabIndex = -1;

    // Single instances of the modeless tool windows; empty while the window does not exist.
    QPointer<TfrmCdNewTable> ImportDialog;
    QPointer<TfrmbatchFind> CatalogueSearchDialog;
    QPointer<QWidget> DataSearchDialog;
    QPointer<TfrmHistory> HistoryWindow;
    QPointer<QWidget> QuickFindWindow;
    QPointer<QWidget> SpriteWindow;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The first document window whose `file` (CataloguePath or DataFilePath) names path.
    TfrmCdChild* WindowOfFile(QString TDocumentWindow::*file, const QString& path);
    // The same, brought to the front with its tab selected.
    TfrmCdChild* BringWindowOfFile(QString TDocumentWindow::*file, const QString& path);
    bool CloseWindowOfFile(QString TDocumentWindow::*file, const QString& path);
    void BuildControls();
    void BuildMenus();
    void InitMainWindow();
    void Timer1Timer();
    void tc1Change(int index);
    void ShowModeless(QWidget* window);
    // The open dialog, titled with the caption of the command that shows it.
    QStringList ChooseFiles(const QString& filter, const QString& caption);

    void importpidataClick();
    void openpidataClick();
    void findpidataClick();
    void quickfindClick();
    void mutilfindQuorinFileDataClick();
    void newquorinClick();
    void openquorinClick();
    void openhistoryClick();
    void OpenQuorinAndNavigateClick();
    void showmainformClick(bool checked);

    bool syncingTabs_ = false; // the tab bar is changed by the program, not the user
    int lastTabIndex_ = -1;
    bool openingCommandLine_ = false;
};

// The one main window of the process (none before it is created and after it is gone).
TfrmCdMain* MainForm();
