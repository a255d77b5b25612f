// The main window's menus: the Start menu, the tab bar's window commands and the navigation menu.
#include "gui/app/cdchild.h"
#include "gui/app/cdmain.h"
#include "gui/app/navmenubuild.h"
#include "gui/catalogue/batchfind.h"
#include "gui/catalogue/cdnewtable.h"
#include "gui/catalogue/quickfind.h"
#include "gui/common/filechooser.h"
#include "gui/common/historywindow.h"
#include "gui/databook/oldimportrun.h"
#include "gui/databook/quorinfilefind.h"
#include "gui/tools/smalltoolmenu.h"

#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>

namespace {
// Filters for the catalogue and personal data file choosers. The Open and New handlers below pass
// them to od1 and sd1.
const QString kCatalogueFilter = QStringLiteral("quorin批量光盘搜索保存文件(*.db)");
const QString kDataFilter = QStringLiteral("quorin个人数据文件(*.qdf)");

// Gives the action an object name matching its member, so it can be looked up by name.
QAction* AddEntry(QMenu* menu, const char* name, const QString& caption) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

// Separators get names too, and two of them (erinsert1, erinsert2) are kept as members.
QAction* AddSeparator(QMenu* menu, const char* name) {
    QAction* a = menu->addSeparator();
    a->setObjectName(QString::fromLatin1(name));
    return a;
}
} // namespace

// Builds three menus: the Start menu in the menu bar, PopupMenu1 with the window commands, and
// TBPopupMenu1 with the navigation entries. It must run before SetWindowCommandsEnabled or the
// navigation code uses curwin, allwin, closeall, cdpi, TBPopupMenu1 or erinsert2.
void TfrmCdMain::BuildMenus() {
    openstart = new QMenu(QStringLiteral("开始"), this);
    openstart->setObjectName(QStringLiteral("openstart"));
    importpidata = AddEntry(openstart, "importpidata", QStringLiteral("导入光盘批量数据"));
    openpidata = AddEntry(openstart, "openpidata", QStringLiteral("打开已经有的光盘批量数据"));
    findpidata = AddEntry(openstart, "findpidata", QStringLiteral("批量搜索光盘批量数据"));
    quickfind = AddEntry(openstart, "quickfind", QStringLiteral("快速查找"));
    // With WindowShortcut, Ctrl+F fires while any widget of the main window has focus.
    quickfind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    quickfind->setShortcutContext(Qt::WindowShortcut);
    addAction(quickfind); // the shortcut works while the Start menu is not on screen
    AddSeparator(openstart, "N5");
    ImportOldQuorinFile = AddEntry(openstart, "ImportOldQuorinFile", QStringLiteral("直接导入旧版本Pellory文件(1.1.0.3)"));
    newquorin = AddEntry(openstart, "newquorin", QStringLiteral("新建QUORIN个人数据(1.1.1.3)"));
    openquorin = AddEntry(openstart, "openquorin", QStringLiteral("打开QUORIN个人数据(1.1.1.3)"));
    mutilfindQuorinFileData = AddEntry(openstart, "mutilfindQuorinFileData", QStringLiteral("批量搜索QUORIN个人数据1.1.1.3"));
    AddSeparator(openstart, "N6");
    openhistory = AddEntry(openstart, "openhistory", QStringLiteral("打开历史"));
    AddSeparator(openstart, "N2");
    // The helper adds its own entries at this point of the Start menu, between separators N2 and
    // N1.
    smalltools::AddHiddenToolEntries(openstart, this);
    mnugeina = AddEntry(openstart, "mnugeina", QStringLiteral("以后归纳一下"));
    AddSeparator(openstart, "N1");
    mnuAbout = AddEntry(openstart, "mnuAbout", QStringLiteral("关于"));
    AddSeparator(openstart, "N9");
    exitApp1 = AddEntry(openstart, "exitApp1", QStringLiteral("退出软件"));
    menuBar()->addMenu(openstart);

    connect(importpidata, &QAction::triggered, this, &TfrmCdMain::importpidataClick);
    connect(openpidata, &QAction::triggered, this, &TfrmCdMain::openpidataClick);
    connect(findpidata, &QAction::triggered, this, &TfrmCdMain::findpidataClick);
    connect(quickfind, &QAction::triggered, this, &TfrmCdMain::quickfindClick);
    connect(newquorin, &QAction::triggered, this, &TfrmCdMain::newquorinClick);
    connect(openquorin, &QAction::triggered, this, &TfrmCdMain::openquorinClick);
    connect(openhistory, &QAction::triggered, this, &TfrmCdMain::openhistoryClick);
    connect(mnuAbout, &QAction::triggered, this, &TfrmCdMain::ShowAbout);
    connect(mnugeina, &QAction::triggered, this, [this] { smalltools::ShowToolsPanel(this); });
    connect(exitApp1, &QAction::triggered, this, &QWidget::close);
    // The menu entry's text becomes the chooser's title. A cancelled chooser passes an empty list
    // to ImportOldQuorinFiles.
    connect(ImportOldQuorinFile, &QAction::triggered, this,
            [this] { ImportOldQuorinFiles(ChooseFiles(OldAddressBookFilter(), ImportOldQuorinFile->text())); });
    connect(mutilfindQuorinFileData, &QAction::triggered, this, &TfrmCdMain::mutilfindQuorinFileDataClick);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QMenu* cur = PopupMenu1->addMenu(QStringLiteral("当前窗口"));
    // The submenu's own action is kept so the whole submenu can be enabled or disabled at once.
    curwin = cur->menuAction();
    curwin->setObjectName(QStringLiteral("curwin"));
    curmin = AddEntry(cur, "curmin", QStringLiteral("最小化"));
    curmax = AddEntry(cur, "curmax", QStringLiteral("最大化"));
    curyuan = AddEntry(cur, "curyuan", QStringLiteral("恢复原状"));
    closecur = AddEntry(cur, "closecur", QStringLiteral("关闭当前窗口"));
    QMenu* all = PopupMenu1->addMenu(QStringLiteral("全部窗口"));
    allwin = all->menuAction();
    allwin->setObjectName(QStringLiteral("allwin"));
    allmin = AddEntry(all, "allmin", QStringLiteral("最小化"));
    allmax = AddEntry(all, "allmax", QStringLiteral("最大化"));
    allyuan = AddEntry(all, "allyuan", QStringLiteral("恢复原状"));
    closeall = AddEntry(PopupMenu1, "closeall", QStringLiteral("关闭全部"));
    AddSeparator(PopupMenu1, "N8");
    mnuAbout2 = AddEntry(PopupMenu1, "mnuAbout2", QStringLiteral("关于"));
    // The enabled state is refreshed each time the menu opens. The commands are on only while at
    // least one window that is not closing exists.
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { SetWindowCommandsEnabled(HasDocumentWindows()); });

    // Makes a slot that calls the given QWidget member on the current tab's window. When no tab
    // maps to a window, the slot does nothing.
    auto onCurrent = [this](void (QWidget::*act)()) {
        return [this, act] {
            if (TfrmCdChild* w = WindowOfTab(tc1->currentIndex())) (w->*act)();
        };
    };
    connect(curmin, &QAction::triggered, this, onCurrent(&QWidget::showMinimized));
    connect(curmax, &QAction::triggered, this, onCurrent(&QWidget::showMaximized));
    connect(curyuan, &QAction::triggered, this, onCurrent(&QWidget::showNormal));
    connect(closecur, &QAction::triggered, this, [this] {
        if (TfrmCdChild* w = WindowOfTab(tc1->currentIndex())) w->close();
    });
    // Same as onCurrent, but applied to every document window, in creation order.
    auto onAll = [this](void (QWidget::*act)()) {
        return [this, act] {
            for (TfrmCdChild* w : DocumentWindows()) (w->*act)();
        };
    };
    connect(allmin, &QAction::triggered, this, onAll(&QWidget::showMinimized));
    connect(allmax, &QAction::triggered, this, onAll(&QWidget::showMaximized));
    connect(allyuan, &QAction::triggered, this, onAll(&QWidget::showNormal));
    connect(closeall, &QAction::triggered, this, &TfrmCdMain::CloseAllDocumentWindows);
    connect(mnuAbout2, &QAction::triggered, this, &TfrmCdMain::ShowAbout);

    // Catalogue submenus go into cdpi. Personal data submenus are inserted before erinsert2, so
    // the two separators mark where those submenus live.
    TBPopupMenu1 = new QMenu(this);
    TBPopupMenu1->setObjectName(QStringLiteral("TBPopupMenu1"));
    TBPopupMenu1->setToolTipsVisible(true);
    cdpi = TBPopupMenu1->addMenu(QStringLiteral("cd数据的菜单浏览"));
    cdpi->setObjectName(QStringLiteral("cdpi"));
    cdpi->setToolTipsVisible(true);
    TNavMenuBuild::ShowSubmenuHints(TBPopupMenu1);
    TNavMenuBuild::ShowSubmenuHints(cdpi);
    erinsert1 = AddSeparator(TBPopupMenu1, "erinsert1");
    erinsert2 = AddSeparator(TBPopupMenu1, "erinsert2");
    OpenQuorinAndNavigate = AddEntry(TBPopupMenu1, "OpenQuorinAndNavigate", QStringLiteral("打开QUORIN数据并导航"));
    CloseNavigate = AddEntry(TBPopupMenu1, "CloseNavigate", QStringLiteral("关闭导航窗口"));
    ShowHistory = AddEntry(TBPopupMenu1, "ShowHistory", QStringLiteral("历史文件浏览"));
    showmainform = AddEntry(TBPopupMenu1, "showmainform", QStringLiteral("显示主窗口"));
    // The check mark tracks whether the main window is shown; showmainformClick reads it after Qt
    // has flipped it.
    showmainform->setCheckable(true);
    AddSeparator(TBPopupMenu1, "TBSeparatorItem2");
    About3 = AddEntry(TBPopupMenu1, "About3", QStringLiteral("关于"));
    AddSeparator(TBPopupMenu1, "TBSeparatorItem1");
    exitApp2 = AddEntry(TBPopupMenu1, "exitApp2", QStringLiteral("退出软件"));
    // The entry is on only while SpriteWindow is not null. This is checked each time the menu
    // opens.
    connect(TBPopupMenu1, &QMenu::aboutToShow, this, [this] { CloseNavigate->setEnabled(!SpriteWindow.isNull()); });
    connect(OpenQuorinAndNavigate, &QAction::triggered, this, &TfrmCdMain::OpenQuorinAndNavigateClick);
    connect(CloseNavigate, &QAction::triggered, this, [this] {
        if (SpriteWindow) SpriteWindow->close();
    });
    connect(ShowHistory, &QAction::triggered, this, &TfrmCdMain::openhistoryClick);
    connect(showmainform, &QAction::triggered, this, &TfrmCdMain::showmainformClick);
    connect(About3, &QAction::triggered, this, &TfrmCdMain::ShowAbout);
    connect(exitApp2, &QAction::triggered, this, &QWidget::close);
}

// Show, raise and activate together, so a dialog that is reused and lies hidden or behind other
// windows comes to the front.
void TfrmCdMain::ShowModeless(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

// od1 is reused for every chooser, so title, filter, mode and selection are reset on each call.
// Cancel returns an empty list, and the callers' loops then do nothing.
QStringList TfrmCdMain::ChooseFiles(const QString& filter, const QString& caption) {
    od1->setWindowTitle(caption);
    od1->setNameFilter(filter);
    od1->setFileMode(QFileDialog::ExistingFiles);
    // An empty name clears whatever file was picked last time.
    od1->selectFile(QString());
    if (od1->exec() != QDialog::Accepted) return {};
    return od1->selectedFiles();
}

// The dialog is made once and kept. SetCurrentOneEnabled is called only when an existing dialog is
// shown again, not on the first creation.
void TfrmCdMain::importpidataClick() {
    if (ImportDialog) {
        ImportDialog->SetCurrentOneEnabled(HasDocumentWindows());
    } else {
        ImportDialog = new TfrmCdNewTable(this);
    }
    ShowModeless(ImportDialog);
}

void TfrmCdMain::openpidataClick() {
    for (const QString& path : ChooseFiles(kCatalogueFilter, openpidata->text())) OpenCatalogueDocument(path);
}

void TfrmCdMain::findpidataClick() {
    // Each of these dialogs is created on first use and reused afterwards.
    if (!CatalogueSearchDialog) CatalogueSearchDialog = new TfrmbatchFind(this);
    ShowModeless(CatalogueSearchDialog);
}

void TfrmCdMain::quickfindClick() {
    if (!QuickFindWindow) QuickFindWindow = new TfrmQuickFind(this);
    ShowModeless(QuickFindWindow);
}

void TfrmCdMain::mutilfindQuorinFileDataClick() {
    // The dialog belongs to the desktop, so it can lie behind the main window as well.
    if (!DataSearchDialog) DataSearchDialog = new TfrmQuorinFileFind(nullptr);
    ShowModeless(DataSearchDialog);
}

void TfrmCdMain::newquorinClick() {
    sd1->setWindowTitle(newquorin->text());
    sd1->setNameFilter(kDataFilter);
    sd1->selectFile(QString());
    if (sd1->exec() != QDialog::Accepted) return;
    const QStringList chosen = sd1->selectedFiles();
    if (!chosen.isEmpty()) NewDataDocument(chosen.first());
}

void TfrmCdMain::openquorinClick() {
    for (const QString& path : ChooseFiles(kDataFilter, openquorin->text())) OpenDataDocument(path);
}

// The two signals are connected only when the window is made, so opening the history again does
// not connect them twice.
void TfrmCdMain::openhistoryClick() {
    if (!HistoryWindow) {
        HistoryWindow = new TfrmHistory(this, History.get());
        connect(HistoryWindow, &TfrmHistory::openCatalogueRequested, this, &TfrmCdMain::OpenCatalogueDocument);
        connect(HistoryWindow, &TfrmHistory::openDataRequested, this, &TfrmCdMain::OpenDataDocument);
    }
    ShowModeless(HistoryWindow);
}

// Each chosen file is opened and navigated in turn; a file already open is only activated.
void TfrmCdMain::OpenQuorinAndNavigateClick() {
    for (const QString& path : ChooseFiles(kDataFilter, OpenQuorinAndNavigate->text())) OpenDataDocumentAndNavigate(path);
}

void TfrmCdMain::showmainformClick(bool checked) {
    // The check mark has already flipped: set now means the window was hidden before.
    if (checked) RestoreApplication();
    else MinimiseApplication();
}
