/*
 * Implements the main window. On construction it registers itself as the process-wide MainForm,
 * shell host and message box owner, and on destruction it withdraws each registration only if it
 * still points here. BuildMenus and BuildControls make the menus and an MDI area over a bottom bar
 * holding the start button, the tab bar and a picture. InitMainWindow then sizes that bar, creates
 * the file history and starts a one-millisecond timer that, a few ticks later, reopens the
 * remembered data files and minimises the program. Each tab stores its document window's address
 * as tab data, and a guard flag tells the program's own tab changes from the user's.
 */
#include "gui/app/cdmain.h"
#include "gui/app/weblaunchhost.h"

#include "gui/app/aboutbox.h"
#include "gui/app/cdchild.h"
#include "gui/app/handoff.h"
#include "gui/app/pictures.h"
#include "gui/catalogue/batchfind.h"
#include "gui/catalogue/cdnewtable.h"
#include "gui/common/appstate.h"
#include "gui/common/filechooser.h"
#include "gui/common/formstyle.h"
#include "core/common/history.h"
#include "gui/common/historyaccess.h"
#include "gui/common/historywindow.h"
#include "gui/common/msgbox.h"
#include "gui/common/qtext.h"
#include "core/platform/launcher.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {
TfrmCdMain* g_mainForm = nullptr;
}

TfrmCdMain* MainForm() { return g_mainForm; }

TfrmCdMain::TfrmCdMain(QWidget* parent) : QMainWindow(parent) {
    g_mainForm = this;
    SetShell(this);
    // Boxes belong to the main window, also while it lives in the tray.
    SetMsgBoxOwner(this);
    setObjectName(QStringLiteral("frmCdMain"));
    setWindowIcon(ProgramIcon());
    // Menus come first: BuildControls attaches openstart to the start button and TBPopupMenu1 to
    // several context menus and the tray icon, so both must already exist.
    BuildMenus();
    BuildControls();
    StyleForm(this);
    InitMainWindow();
}

bool TfrmCdMain::Busy() const { return BusyFlag; }
std::shared_ptr<vantaro::Launcher> TfrmCdMain::ProgramLauncher() { return vantaro::CurrentLauncher(); }

TfrmCdMain::~TfrmCdMain() {
    // Document windows go with the program; their close handling does not run then.
    const auto windows = mdiArea->subWindowList();
    for (QMdiSubWindow* w : windows) delete w;
    // The tool windows go before the history they may still write to.
    delete ImportDialog.data();
    delete CatalogueSearchDialog.data();
    delete DataSearchDialog.data();
    delete HistoryWindow.data();
    delete SpriteWindow.data();
    // Each global is cleared only if it still refers to this window, so a registration made by
    // some later object is left alone.
    if (g_mainForm == this) g_mainForm = nullptr;
    if (Shell() == this) SetShell(nullptr);
    SetMsgBoxOwner(nullptr);
    if (::History() == History.get()) SetHistory(nullptr);
}

void TfrmCdMain::BuildControls() {
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    mdiArea = new QMdiArea(central);
    mdiArea->setObjectName(QStringLiteral("mdiArea"));
    mdiArea->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mdiArea, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { TBPopupMenu1->popup(mdiArea->mapToGlobal(pos)); });
    // Activating a subwindow that is a document window runs its FormActivate, which selects its
    // tab; any other subwindow is ignored.
    connect(mdiArea, &QMdiArea::subWindowActivated, this, [](QMdiSubWindow* w) {
        if (auto* child = qobject_cast<TfrmCdChild*>(w)) child->FormActivate();
    });
    column->addWidget(mdiArea, 1);

    edit1 = new QPlainTextEdit(central);
    edit1->setObjectName(QStringLiteral("edit1"));
    // Kept hidden; it only holds the last handed-over text (see HandOffText).
    edit1->hide();

    Panel2 = new QWidget(central);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* bar = new QHBoxLayout(Panel2);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);

    Panel3 = new QWidget(Panel2);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto* startBox = new QHBoxLayout(Panel3);
    startBox->setContentsMargins(1, 1, 1, 1);
    ToolBar1 = new QToolBar(Panel3);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    startbutton = new QToolButton(ToolBar1);
    startbutton->setObjectName(QStringLiteral("startbutton"));
    startbutton->setText(QStringLiteral("开始"));
    startbutton->setIcon(ProgramIcon());
    startbutton->setMenu(openstart);
    startbutton->setPopupMode(QToolButton::InstantPopup);
    startbutton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    startbutton->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(startbutton, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { TBPopupMenu1->popup(startbutton->mapToGlobal(pos)); });
    ToolBar1->addWidget(startbutton);
    startBox->addWidget(ToolBar1);
    bar->addWidget(Panel3);

    Panel1 = new QWidget(Panel2);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* tabBox = new QHBoxLayout(Panel1);
    tabBox->setContentsMargins(2, 1, 2, 1);
    tc1 = new QTabBar(Panel1);
    tc1->setObjectName(QStringLiteral("tc1"));
    tc1->setExpanding(false);
    tc1->setDrawBase(false);
    tc1->setUsesScrollButtons(true);
    tc1->setElideMode(Qt::ElideRight);
    tc1->setFocusPolicy(Qt::NoFocus);
    tc1->setStyleSheet(QStringLiteral(
        "QTabBar::tab { border: 2px outset palette(mid); background: palette(button); "
        "padding: 2px 10px; margin: 1px 2px; min-width: 60px; max-width: 160px; }"
        "QTabBar::tab:selected { border-style: inset; background: palette(midlight); font-weight: bold; }"));
    tc1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tc1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(tc1->mapToGlobal(pos)); });
    // The filter records which tab the mouse pressed before currentChanged fires; tc1Change relies
    // on that to accept only the pressed tab.
    tc1->installEventFilter(this);
    connect(tc1, &QTabBar::currentChanged, this, &TfrmCdMain::tc1Change);
    tabBox->addWidget(tc1, 1);
    bar->addWidget(Panel1, 1);

    Panel4 = new QWidget(Panel2);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Image1 = new QLabel(Panel4);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(DiscPicture(36));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Image1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { TBPopupMenu1->popup(Image1->mapToGlobal(pos)); });
    // A left press on the picture opens the Start popup (see eventFilter).
    Image1->installEventFilter(this);
    bar->addWidget(Panel4);

    column->addWidget(Panel2);
    setCentralWidget(central);

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { TBPopupMenu1->popup(mapToGlobal(pos)); });

    od1 = new TFileChooser(this);
    od1->setObjectName(QStringLiteral("od1"));
    od1->setAcceptMode(QFileDialog::AcceptOpen);
    sd1 = new TFileChooser(this);
    sd1->setObjectName(QStringLiteral("sd1"));
    sd1->setAcceptMode(QFileDialog::AcceptSave);
    sd1->setFileMode(QFileDialog::AnyFile);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // The start-up delay comes from the tick count in Timer1Timer, not from this interval.
    Timer1->setInterval(1);
    connect(Timer1, &QTimer::timeout, this, &TfrmCdMain::Timer1Timer);

    // Without a system tray, RzTrayIcon1 stays null, and minimising keeps the window minimised
    // instead of hiding it.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        RzTrayIcon1 = new QSystemTrayIcon(ProgramIcon(), this);
        RzTrayIcon1->setObjectName(QStringLiteral("RzTrayIcon1"));
        RzTrayIcon1->setContextMenu(TBPopupMenu1);
        connect(RzTrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::DoubleClick) RestoreApplication();
        });
        RzTrayIcon1->show();
    }
}

void TfrmCdMain::InitMainWindow() {
    // The start button sits flush on the bar.
    ToolBar1->setStyleSheet(QStringLiteral("QToolBar { border: none; padding: 0px; spacing: 0px; }"));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    startbutton->setText(QStringLiteral("开始"));
    startbutton->adjustSize();

    // The bar is 2 higher than the start button, its panel 2 wider; the picture's panel is as
    // wide as the picture.
    const QSize start = startbutton->sizeHint();
    startbutton->setFixedSize(start);
    ToolBar1->setContentsMargins(0, 0, 0, 0);
    ToolBar1->layout()->setContentsMargins(0, 0, 0, 0);
    ToolBar1->layout()->setSpacing(0);
    Panel3->layout()->setContentsMargins(1, 1, 1, 1);
    Panel2->setFixedHeight(start.height() + 2);
    Panel3->setFixedWidth(start.width() + 2);
    // Panel4 has no layout, so this fixed geometry holds; y = -5 lifts the picture five pixels
    // above the panel's top.
    Image1->setGeometry(14, -5, 36, 36);
    Panel4->setFixedWidth(36);

    mdiArea->setBackground(QColor(58, 110, 165));

    ListSortDirection = 1;
    ListSortColumn = 0;
    PlaceForm(this, 2, QStringLiteral("Vantaro"));

    // The history is created and registered before the timer starts, because Timer1Timer reads the
    // remembered data files from it.
    History = std::make_unique<vantaro::THistory>();
    SetHistory(History.get());
    ShowHistoryError();
    InstallWebLauncher(this);

    TickCount = 0;
    Timer1->start();
}

// TickCount starts at 0, ticks one to three raise it to 3, and the fourth tick does the work.
// Ticks arriving while command-line files are opening are skipped without counting.
void TfrmCdMain::Timer1Timer() {
    if (openingCommandLine_) return;
    if (TickCount != 3) {
        ++TickCount;
        return;
    }
    // Stopped first: the opening below runs modal progress loops in which the timer would fire again.
    Timer1->stop();
    // A copy: opening a file records it in the same list.
    const std::vector<std::string> remembered = History->DataFiles();
    for (const std::string& path : remembered) OpenDataDocumentAndNavigate(toQ(path));
    // This goes to the tray when the icon is visible, and to a minimised window otherwise.
    MinimiseApplication();
}

void TfrmCdMain::OpenCommandLine(const QStringList& paths) {
    // The flag holds off Timer1Timer while command-line files open, since opening runs progress
    // loops in which the timer can fire.
    openingCommandLine_ = true;
    for (const QString& p : paths) OpenCommandLinePath(p);
    openingCommandLine_ = false;
}

// A file manager hands over personal data files as well as catalogues (the desktop entry claims
// ".qdf"); everything else stays a catalogue, as before.
void TfrmCdMain::OpenCommandLinePath(const QString& path) {
    if (path.endsWith(QStringLiteral(".qdf"), Qt::CaseInsensitive))
        OpenDataDocument(path);
    else
        OpenCatalogueDocument(path);
}

void TfrmCdMain::HandOffText(const QByteArray& text) {
    // Text that ParseHandOffText does not recognise only becomes the window title. A recognised
    // hand-off opens each of its paths, as a .qdf data file or as a catalogue depending on the
    // extension.
    RestoreApplication();
    const THandOffText handOff = ParseHandOffText(text);
    // The hidden field shows the text; the bytes themselves are what is parsed.
    edit1->setPlainText(PathFromBytes(text));
    if (!handOff.isHandOff) {
        setWindowTitle(PathFromBytes(text));
        return;
    }
    for (const QByteArray& path : handOff.paths) OpenCommandLinePath(PathFromBytes(path));
}

void TfrmCdMain::RestoreApplication() {
    // showNormal runs only when the window is minimised or hidden, so a visible maximised window
    // keeps its state.
    if (isMinimized() || isHidden()) showNormal();
    raise();
    activateWindow();
}

void TfrmCdMain::MinimiseApplication() {
    if (RzTrayIcon1 && RzTrayIcon1->isVisible()) hide();
    else showMinimized();
}

void TfrmCdMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // With a tray icon, a minimised program lives in the tray only; without one it stays reachable.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && RzTrayIcon1 && RzTrayIcon1->isVisible())
        QTimer::singleShot(0, this, [this] {
            if (isMinimized()) hide();
        });
}

void TfrmCdMain::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    // Closing the main window ends the program, whatever tool windows are still open.
    if (event->isAccepted()) QCoreApplication::quit();
}

void TfrmCdMain::ShowAbout() {
    // Modal and on the stack: the box is gone when exec returns.
    TAboutBox box(this);
    box.exec();
}

// ---- tab bar

int TfrmCdMain::TabOfWindow(const TfrmCdChild* window) const {
    // Only stored addresses are compared and the pointer is never dereferenced; the result is -1
    // when no tab holds the window.
    for (int i = 0; i < tc1->count(); ++i)
        if (tc1->tabData(i).value<quintptr>() == reinterpret_cast<quintptr>(window)) return i;
    return -1;
}

TfrmCdChild* TfrmCdMain::WindowOfTab(int index) const {
    if (index < 0 || index >= tc1->count()) return nullptr;
    const quintptr stored = tc1->tabData(index).value<quintptr>();
    // Only a live document window counts; a stale pointer is never followed.
    for (QMdiSubWindow* w : mdiArea->subWindowList())
        if (reinterpret_cast<quintptr>(w) == stored) return qobject_cast<TfrmCdChild*>(w);
    return nullptr;
}

void TfrmCdMain::SelectTab(int index) {
    // The guard is saved and restored rather than cleared, so a call nested in another guarded
    // change leaves it set.
    const bool old = syncingTabs_;
    syncingTabs_ = true;
    tc1->setCurrentIndex(index);
    lastTabIndex_ = tc1->currentIndex();
    syncingTabs_ = old;
}

void TfrmCdMain::RemoveTabOf(TfrmCdChild* window) {
    const int tab = TabOfWindow(window);
    if (tab < 0) return;
    const bool old = syncingTabs_;
    syncingTabs_ = true;
    tc1->removeTab(tab);
    lastTabIndex_ = tc1->currentIndex();
    // A remembered pressed tab that now lies past the last tab is forgotten.
    if (MouseTabIndex >= tc1->count()) MouseTabIndex = -1;
    syncingTabs_ = old;
}

void TfrmCdMain::tc1Change(int index) {
    if (syncingTabs_) return;
    // Only the tab last pressed with the mouse may be selected; other changes are turned back.
    int wanted = (MouseTabIndex >= 0 && MouseTabIndex < tc1->count()) ? MouseTabIndex : lastTabIndex_;
    // When neither remembered index is valid, the new index is accepted.
    if (wanted < 0 || wanted >= tc1->count()) wanted = index;
    SelectTab(wanted);
    if (TfrmCdChild* w = WindowOfTab(wanted)) BringToFront(w);
}

bool TfrmCdMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (watched == tc1) {
            // tabAt gives -1 for a press away from any tab, which makes tc1Change fall back to the
            // last selected tab.
            MouseTabIndex = tc1->tabAt(mouse->position().toPoint());
        } else if (watched == Image1 && mouse->button() == Qt::LeftButton) {
            TBPopupMenu1->popup(mouse->globalPosition().toPoint());
            // Returning true consumes the press, so the picture gets no press of its own.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
