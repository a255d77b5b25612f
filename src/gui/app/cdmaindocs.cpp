// Document operations of the main window: opening, finding, activating and closing windows.
#include "gui/app/cdchild.h"
#include "gui/app/cdmain.h"
#include "gui/catalogue/cataloguepanel.h"
#include "core/common/paths.h"
#include "gui/common/msgbox.h"
#include "gui/common/qtext.h"
#include "gui/common/uihelpers.h"
#include "gui/databook/datapanel.h"

#include <QAction>
#include <QDir>
#include <QMdiArea>
#include <QTabBar>

#include <cstdio>

namespace {

// An empty path counts as missing without asking the file system.
bool FileExists(const QString& path) { return !path.isEmpty() && vantaro::FileExists(fromQ(path)); }

// Both paths must be non-empty, so a window whose stored path is empty never matches, even when
// the query is also empty.
bool SameFile(const QString& a, const QString& b) {
    return !a.isEmpty() && !b.isEmpty() && vantaro::SamePath(fromQ(a), fromQ(b));
}

// A personal data file must be a regular file: reading a FIFO or a device would never end.
bool DataFileOpenable(const QString& path) {
    // A missing path returns false without a message; the message appears only when the path
    // exists but is not a regular file.
    if (!FileExists(path)) return false;
    if (vantaro::RegularFileExists(fromQ(path))) return true;
    MsgBox(QStringLiteral("“%1”不是一个文件").arg(path), toQ(vantaro::ApplicationTitle()), 2);
    return false;
}

// Paths are stored whole and normalised, so later look-ups and the history agree. Cleaned as
// text: QFileInfo takes a path with "." or ".." through Qt's own decoding of file names.
QString StoredPath(const QString& path) {
    // A relative path is joined onto the current folder with '/'. For example, folder /home/u and
    // path a/../b.qdf give /home/u/a/../b.qdf, which cleans to /home/u/b.qdf before NormalizePath.
    const QString whole =
        QDir::isAbsolutePath(path) ? path : toQ(vantaro::CurrentFolder()) + QLatin1Char('/') + path;
    return toQ(vantaro::NormalizePath(fromQ(QDir::cleanPath(whole))));
}

QString CaptionOf(const QString& path) { return toQ(vantaro::NameAfterLastBackslash(fromQ(path))); }

// Set VANTARO_TRACE_OPEN to have every catalogue the program goes on to load named on stderr.
void TraceOpen(const QString& path) {
    // The environment is read once, on the first call. Setting or clearing the variable later in
    // the same process changes nothing.
    static const bool on = !qEnvironmentVariableIsEmpty("VANTARO_TRACE_OPEN");
    if (!on) return;
    std::fprintf(stderr, "open-catalogue %s\n", PathBytes(path).constData());
    std::fflush(stderr);
}

} // namespace

// The list is in creation order and holds only TfrmCdChild windows that are not already closing.
// Every count and index below uses this list, so a window that is closing is never counted.
QList<TfrmCdChild*> TfrmCdMain::DocumentWindows() const {
    QList<TfrmCdChild*> out;
    for (QMdiSubWindow* w : mdiArea->subWindowList(QMdiArea::CreationOrder))
        if (auto* child = qobject_cast<TfrmCdChild*>(w); child && !child->IsClosing()) out << child;
    return out;
}

int TfrmCdMain::DocumentWindowCount() const { return static_cast<int>(DocumentWindows().size()); }

// Each call rebuilds the list. An index below zero or past the end gives nullptr.
TfrmCdChild* TfrmCdMain::DocumentWindowAt(int index) const {
    const auto windows = DocumentWindows();
    return index >= 0 && index < windows.size() ? windows.at(index) : nullptr;
}

bool TfrmCdMain::HasDocumentWindows() const { return DocumentWindowCount() > 0; }
bool TfrmCdMain::HasSeveralDocumentWindows() const { return DocumentWindowCount() > 1; }

// A null window is ignored. Otherwise the window is activated in the MDI area, raised and focused.
void TfrmCdMain::BringToFront(TDocumentWindow* window) {
    if (!window) return;
    mdiArea->setActiveSubWindow(window);
    window->raise();
    window->setFocus();
}

// The window comes from the tab bar's current tab, not from the MDI area's active subwindow.
// Finding it also brings it to the front. The result is nullptr when no tab maps to a window.
TfrmCdChild* TfrmCdMain::CurrentDocumentWindow() {
    TfrmCdChild* w = WindowOfTab(tc1->currentIndex());
    if (w) BringToFront(w);
    return w;
}

// The loop walks a copy of the list, so deleting a window does not disturb the iteration.
void TfrmCdMain::CloseAllDocumentWindows() {
    // A window whose close box is off (an import or search writes into it) refuses and stays.
    for (TfrmCdChild* w : DocumentWindows())
        if (w->close()) delete w;
}

void TfrmCdMain::SetWindowCommandsEnabled(bool enabled) {
    curwin->setEnabled(enabled);
    allwin->setEnabled(enabled);
    closeall->setEnabled(enabled);
}

TfrmCdChild* TfrmCdMain::CreateDocumentWindow(const QString& caption) {
    auto* w = new TfrmCdChild;
    // The window is added to the MDI area before its title is set and it is shown. The tab is then
    // made to match the window.
    mdiArea->addSubWindow(w);
    // The caption is a file name's bytes: shown decoded, and in the tab with "&" as itself.
    const QString shown = ShownText(caption);
    w->setWindowTitle(shown);
    w->show();
    const int tab = tc1->addTab(MnemonicFree(shown));
    // The tab's data holds the window's address as an integer. This value is the only link between
    // a tab and its window.
    tc1->setTabData(tab, QVariant::fromValue(reinterpret_cast<quintptr>(w)));
    tc1->setTabToolTip(tab, shown);
    // addTab appends, so the last index is the tab just made.
    SelectTab(tc1->count() - 1);
    return w;
}

// The member pointer chooses which stored path to compare, CataloguePath or DataFilePath. The
// first match in creation order wins.
TfrmCdChild* TfrmCdMain::WindowOfFile(QString TDocumentWindow::*file, const QString& path) {
    for (TfrmCdChild* w : DocumentWindows())
        if (SameFile(w->*file, path)) return w;
    return nullptr;
}

TfrmCdChild* TfrmCdMain::BringWindowOfFile(QString TDocumentWindow::*file, const QString& path) {
    TfrmCdChild* w = WindowOfFile(file, path);
    if (!w) return nullptr;
    BringToFront(w);
    // A window with no tab (index below zero) is still brought to the front. Only the tab
    // selection is skipped.
    if (const int tab = TabOfWindow(w); tab >= 0) SelectTab(tab);
    return w;
}

// The result says whether a window was found, not whether it agreed to close.
bool TfrmCdMain::CloseWindowOfFile(QString TDocumentWindow::*file, const QString& path) {
    TfrmCdChild* w = WindowOfFile(file, path);
    if (w) w->close();
    return w != nullptr;
}

bool TfrmCdMain::ActivateCatalogueWindow(const QString& path) {
    return BringWindowOfFile(&TDocumentWindow::CataloguePath, path) != nullptr;
}

bool TfrmCdMain::CloseCatalogueWindow(const QString& path) {
    return CloseWindowOfFile(&TDocumentWindow::CataloguePath, path);
}

TfrmCdChild* TfrmCdMain::FindDataWindow(const QString& path) {
    return BringWindowOfFile(&TDocumentWindow::DataFilePath, path);
}

bool TfrmCdMain::ActivateDataWindow(const QString& path) { return FindDataWindow(path) != nullptr; }

bool TfrmCdMain::CloseDataWindow(const QString& path) { return CloseWindowOfFile(&TDocumentWindow::DataFilePath, path); }

// A missing file does nothing. An already open catalogue is only activated. A new window is closed
// again if the load fails, and Kind becomes dkCatalogue only after a load succeeds.
void TfrmCdMain::OpenCatalogueDocument(const QString& path) {
    if (!FileExists(path)) return;
    const QString stored = StoredPath(path);
    if (ActivateCatalogueWindow(stored)) return;
    TraceOpen(stored);
    TfrmCdChild* w = CreateDocumentWindow(CaptionOf(stored));
    w->CataloguePath = stored;
    w->ShowCataloguePanel();
    if (!w->panelpi->LoadCatalogue(stored)) {
        w->close();
        return;
    }
    w->Kind = dkCatalogue;
}

void TfrmCdMain::OpenDataDocument(const QString& path) {
    if (!DataFileOpenable(path)) return;
    const QString stored = StoredPath(path);
    if (ActivateDataWindow(stored)) return;
    TfrmCdChild* w = CreateDocumentWindow(CaptionOf(stored));
    w->DataFilePath = stored;
    w->Kind = dkData;
    w->ShowDataPanel();
    w->Panelquorin->ShowRecordList();
    w->Panelquorin->OpenDataFile();
}

// A window already open on the file is given the new category and record and shown there. A new
// window only stores the two indexes before its data file is opened; ShowHit is not called on it
// here.
void TfrmCdMain::OpenDataDocumentAtHit(const QString& path, int category, int record) {
    if (!DataFileOpenable(path)) return;
    const QString stored = StoredPath(path);
    if (TfrmCdChild* w = FindDataWindow(stored)) {
        w->Kind = dkDataAtHit;
        w->HitNodeIndex = category;
        w->HitRecordIndex = record;
        w->Panelquorin->ShowHit(category, record);
        return;
    }
    TfrmCdChild* w = CreateDocumentWindow(CaptionOf(stored));
    w->DataFilePath = stored;
    w->Kind = dkDataAtHit;
    w->HitNodeIndex = category;
    w->HitRecordIndex = record;
    w->ShowDataPanel();
    w->Panelquorin->ShowRecordList();
    w->Panelquorin->OpenDataFile();
}

// An already open file is only activated, with no menu built. A new window opens the data file
// before its panel is shown, then builds its data submenu in the navigation menu.
void TfrmCdMain::OpenDataDocumentAndNavigate(const QString& path) {
    if (!DataFileOpenable(path)) return;
    const QString stored = StoredPath(path);
    if (ActivateDataWindow(stored)) return;
    TfrmCdChild* w = CreateDocumentWindow(CaptionOf(stored));
    w->DataFilePath = stored;
    w->Panelquorin->OpenDataFile();
    w->ShowDataPanel();
    w->Panelquorin->ShowRecordList();
    w->Kind = dkData;
    NavigateDocument(w, false);
}

void TfrmCdMain::NewDataDocument(const QString& path) {
    if (path.isEmpty()) return;
    // The default .qdf extension is added before the path is normalised, so the window, its
    // caption and DataFilePath all carry the extension.
    const QString stored = StoredPath(toQ(vantaro::AddDefaultExtension(fromQ(path), ".qdf")));
    TfrmCdChild* w = CreateDocumentWindow(CaptionOf(stored));
    w->DataFilePath = stored;
    w->Kind = dkNewData;
    w->Panelquorin->NewDataFile();
    w->ShowDataPanel();
    w->Panelquorin->ShowRecordList();
}
