/*
 * Implements the frame shared by the two batch search dialogs. A derived dialog passes its own
 * file list and criteria layout to BuildFrame, which adds the browse buttons, the choice of
 * results window, the list of results windows and start and stop. Files reach the list from
 * TCollectBatchFileThread workers, whose found signal calls AddListedFile. A search takes its
 * window from TakeResultWindow, runs under RunSearch and ends in SearchFinished. resultWindows_
 * and the rows of lbsearchchild are kept at matching indexes, newest first, so a row number is
 * also an index into the vector.
 */
#include "gui/common/batchsearchframe.h"

#include "core/catalogue/batchcollect.h"
#include "gui/common/shellhost.h"
#include "gui/common/filechooser.h"
#include "gui/common/msgbox.h"
#include "core/common/paths.h"
#include "gui/common/qtext.h"
#include "core/platform/pickfolder.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

namespace {
// Prefix for Label4 while a collection runs; the trailing space separates it from the file name
// that StartCollect appends.
const QString kLooking = QStringLiteral("收集要找的对象： ");
} // namespace

// Both stop flags are shared atomics, so a worker holding its copy can still read it after the
// dialog is gone. extension goes to the folder walk and filter goes to od1.
TBatchSearchDialog::TBatchSearchDialog(QWidget* parent, std::string extension, QString filter)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      stop_(std::make_shared<std::atomic<bool>>(false)),
      collectStop_(std::make_shared<std::atomic<bool>>(false)),
      extension_(std::move(extension)),
      filter_(std::move(filter)) {
    // Closing frees the dialog, so the destructor follows closeEvent. The dialog is not modal, so
    // the document windows stay usable while it is open.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
}

TBatchSearchDialog::~TBatchSearchDialog() {
    // Whatever still runs ends without this dialog.
    stop_->store(true);
    collectStop_->store(true);
}

// Must run once, before anything else touches the controls: every control pointer starts null, and
// the handlers and ForgetResultWindows use them. fileList is reparented to the dialog and kept in
// fileList_ for HasSearchObjects and AddListedFile.
void TBatchSearchDialog::BuildFrame(QListWidget* fileList, QLayout* criteria) {
    fileList_ = fileList;
    auto* root = new QVBoxLayout(this);

    Label4 = new QLabel(QStringLiteral("收集要找的对象："), this);
    Label4->setObjectName("Label4");
    root->addWidget(Label4);
    fileList->setParent(this);
    fileList->setMinimumHeight(140);
    root->addWidget(fileList, 1);

    auto* browse = new QHBoxLayout;
    Button1 = new QPushButton(QStringLiteral("文件方式浏览"), this);
    Button1->setObjectName("Button1");
    Button2 = new QPushButton(QStringLiteral("目录方式浏览"), this);
    Button2->setObjectName("Button2");
    browse->addWidget(Button1);
    browse->addWidget(Button2);
    browse->addStretch(1);
    root->addLayout(browse);
    root->addLayout(criteria);

    rbnewevery = new QRadioButton(QStringLiteral("每次搜索后都在新窗口打开查看结果"), this);
    rbnewevery->setObjectName("rbnewevery");
    rbshowincur = new QRadioButton(QStringLiteral("只在同一个窗口查看结果"), this);
    rbshowincur->setObjectName("rbshowincur");
    // Same window is the default, so the first search creates a window and later searches reuse
    // the selected one.
    rbshowincur->setChecked(true);
    chkchearoriginal = new QCheckBox(QStringLiteral("先清空原来的查找结果"), this);
    chkchearoriginal->setObjectName("chkchearoriginal");
    root->addWidget(rbnewevery);
    auto* same = new QHBoxLayout;
    same->addWidget(rbshowincur);
    same->addWidget(chkchearoriginal);
    same->addStretch(1);
    root->addLayout(same);

    lbsearchchild = new QListWidget(this);
    lbsearchchild->setObjectName("lbsearchchild");
    lbsearchchild->setMaximumHeight(90);
    root->addWidget(lbsearchchild);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogContentsView), QStringLiteral("开始查找"), this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_BrowserStop), QStringLiteral("停止"), this);
    BitBtn2->setObjectName("BitBtn2");
    // Stop starts disabled. TakeResultWindow enables it and SearchFinished disables it again.
    BitBtn2->setEnabled(false);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    root->addLayout(buttons);

    od1 = new TFileChooser(this);
    od1->setObjectName("od1");
    // od1 is set up again in Button1Click before each use.
    od1->setFileMode(QFileDialog::ExistingFiles);
    od1->setNameFilter(filter_);

    connect(Button1, &QPushButton::clicked, this, &TBatchSearchDialog::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TBatchSearchDialog::Button2Click);
    // Starting a search is left to the derived dialog's BitBtn1Click.
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(lbsearchchild, &QListWidget::itemClicked, this, &TBatchSearchDialog::lbsearchchildClick);
}

// Unlinks each results window that still exists; a QPointer to a deleted window is null and is
// skipped. It then empties the vector and lbsearchchild together, which keeps them parallel. The
// buttons follow searching_, so a search that is still running when the dialog is shown again
// keeps Stop enabled.
void TBatchSearchDialog::ForgetResultWindows() {
    for (auto& w : resultWindows_)
        if (w) LinkResultWindow(w, false);
    resultWindows_.clear();
    lbsearchchild->clear();
    stop_->store(false);
    BitBtn1->setEnabled(!searching_);
    BitBtn2->setEnabled(searching_);
}

QString TBatchSearchDialog::ListedPath(const QListWidgetItem* item) { return item->data(Qt::UserRole).toString(); }

// Counts every line, ticked or not, so a list whose lines are all unticked still passes.
bool TBatchSearchDialog::HasSearchObjects() {
    if (fileList_->count() > 0) return true;
    MsgBox(QStringLiteral("没有搜索对象,无法为您服务"), QStringLiteral("呵呵"), 2);
    return false;
}

// Called once per found signal. The duplicate check is a linear SamePath scan over the byte forms,
// so collecting n files costs on the order of n² comparisons. A new line is ticked and becomes the
// current line.
void TBatchSearchDialog::AddListedFile(const QString& path) {
    const std::string p = fromQ(path);
    for (int i = 0; i < fileList_->count(); ++i)
        if (vantaro::SamePath(fromQ(ListedPath(fileList_->item(i))), p)) return;
    // The search reads the file itself; a window showing it would hold it or change it meanwhile.
    CloseWindowShowing(path);
    auto* item = new QListWidgetItem(ShownText(path), fileList_);
    item->setData(Qt::UserRole, path);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
    fileList_->setCurrentItem(item);
}

// od1 is shared, so its title, name box, filter and mode are reset on each use. exec blocks in a
// nested event loop; a cancel or an empty choice adds nothing. The dialog is raised again before
// the collector starts.
void TBatchSearchDialog::Button1Click() {
    od1->setWindowTitle(Button1->text());
    od1->selectFile(QString());
    od1->setNameFilter(filter_);
    od1->setFileMode(QFileDialog::ExistingFiles);
    if (od1->exec() != QDialog::Accepted) return;
    const QStringList files = od1->selectedFiles();
    if (files.isEmpty()) return;
    raise();
    activateWindow();
    CollectByFiles(files);
}

void TBatchSearchDialog::Button2Click() {
    raise();
    activateWindow();
    // The native window id is passed as an untyped handle. An empty result adds nothing.
    const QString folder = toQ(vantaro::PickFolder(reinterpret_cast<void*>(winId())));
    if (folder.isEmpty()) return;
    CollectFolder(folder);
}

// collecting_ counts the collectors still running, so Collecting() stays true while any of several
// overlapping ones runs. For example, two folder walks started back to back give 2, and the count
// drops to 0 only after both finished signals. The handlers are connected before StartWorker, so
// no early signal is missed.
void TBatchSearchDialog::StartCollect(TCollectBatchFileThread* thread) {
    connect(thread, &TCollectBatchFileThread::looking, this,
            [this](const QString& name) { Label4->setText(kLooking + ShownText(name)); });
    connect(thread, &TCollectBatchFileThread::found, this, &TBatchSearchDialog::AddListedFile);
    ++collecting_;
    HoldBusyUntilFinished(thread);
    connect(thread, &QThread::finished, this, [this] { --collecting_; });
    StartWorker(thread, collectStop_);
}

void TBatchSearchDialog::CollectByFiles(const QStringList& files) {
    StartCollect(new TCollectBatchFileThread(files, collectStop_));
}

void TBatchSearchDialog::CollectFolder(const QString& folder) {
    StartCollect(new TCollectBatchFileThread(folder, collectStop_, extension_));
}

// Out-of-range rows give null, and so does a row whose window has been deleted, because the vector
// holds QPointers.
TDocumentWindow* TBatchSearchDialog::ResultWindowAt(int line) const {
    if (line < 0 || line >= static_cast<int>(resultWindows_.size())) return nullptr;
    return resultWindows_[static_cast<size_t>(line)];
}

// Returns null without a shell host. The SearchTimeText caption is used both as the window's title
// and as the row's text. The row and the pointer both go in at the front, which keeps them
// parallel: with A at row 0 and B at row 1, a new window C becomes row 0, and A and B move to rows
// 1 and 2.
TDocumentWindow* TBatchSearchDialog::NewResultWindow(int kind) {
    TShellHost* main = Shell();
    if (!main) return nullptr;
    const QString caption = SearchTimeText() + QStringLiteral(" 开始查找");
    TDocumentWindow* window = main->CreateDocumentWindow(caption);
    window->Kind = kind;
    auto* item = new QListWidgetItem(caption);
    lbsearchchild->insertItem(0, item);
    resultWindows_.insert(resultWindows_.begin(), QPointer<TDocumentWindow>(window));
    lbsearchchild->setCurrentItem(item);
    window->panelSearch->ClearHits();
    LinkResultWindow(window, true);
    return window;
}

// Each search gets a fresh flag, so a worker still holding the previous flag is unaffected by this
// reset. The buttons switch to the running state first and are restored if no window can be had.
TDocumentWindow* TBatchSearchDialog::TakeResultWindow(int kind, const TSearchResultKind& view) {
    stop_ = std::make_shared<std::atomic<bool>>(false);
    BitBtn1->setEnabled(false);
    BitBtn2->setEnabled(true);
    TDocumentWindow* window = nullptr;
    // Example: in same-window mode with rows [C, A] and nothing selected, line becomes 0 and C
    // takes the results. If C has been deleted, ResultWindowAt gives null and a new window is
    // inserted at row 0.
    if (rbnewevery->isChecked() || lbsearchchild->count() == 0) {
        window = NewResultWindow(kind);
    } else {
        // With no line selected (its window was closed), the newest window takes the results.
        int line = lbsearchchild->currentRow();
        if (line < 0) line = 0;
        window = ResultWindowAt(line);
        if (!window) {
            window = NewResultWindow(kind);
        } else {
            lbsearchchild->setCurrentRow(line);
            // Without the tick, new hits are added to the ones already in the window.
            if (chkchearoriginal->isChecked()) window->panelSearch->ClearHits();
        }
    }
    if (!window) {
        BitBtn1->setEnabled(true);
        BitBtn2->setEnabled(false);
        return nullptr;
    }
    // resultWindow_ is a QPointer, so CurrentResultWindow becomes null if the window is deleted
    // during the search.
    resultWindow_ = window;
    if (TShellHost* main = Shell()) main->BringToFront(window);
    window->ShowSearchPanel();
    window->panelSearch->PrepareSearch(view);
    // The close box stays off until the searchEnded handler from RunSearch or SearchFinished turns
    // it back on.
    window->SetCloseBoxEnabled(false);
    return window;
}

// Runs on searchEnded. It resets the idle state and emits searchFinished before any message box,
// so listeners update before the modal box blocks. An empty failureMessage shows nothing.
void TBatchSearchDialog::SearchFinished(const QString& failureMessage) {
    searching_ = false;
    stop_->store(false);
    BitBtn1->setEnabled(true);
    BitBtn2->setEnabled(false);
    if (resultWindow_) resultWindow_->SetCloseBoxEnabled(true);
    resultWindow_ = nullptr;
    emit searchFinished();
    if (!failureMessage.isEmpty()) MsgBox(ShownText(failureMessage), QStringLiteral("*_*"), 2);
}

void TBatchSearchDialog::lbsearchchildClick() {
    TDocumentWindow* window = ResultWindowAt(lbsearchchild->currentRow());
    if (!window) return;
    if (TShellHost* main = Shell()) main->BringToFront(window);
    window->setFocus();
}

// The selection is left unchanged for a window the dialog did not make.
void TBatchSearchDialog::SelectResultWindow(TDocumentWindow* window) {
    for (size_t i = 0; i < resultWindows_.size(); ++i)
        if (resultWindows_[i] == window) lbsearchchild->setCurrentRow(static_cast<int>(i));
}

// Removes index i from both the vector and the list, which keeps them parallel. takeItem only
// detaches the row, so the delete frees it. An unknown window is a no-op.
void TBatchSearchDialog::RemoveResultWindow(TDocumentWindow* window) {
    for (size_t i = 0; i < resultWindows_.size(); ++i) {
        if (resultWindows_[i] != window) continue;
        resultWindows_.erase(resultWindows_.begin() + static_cast<std::ptrdiff_t>(i));
        delete lbsearchchild->takeItem(static_cast<int>(i));
        return;
    }
}

void TBatchSearchDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Restoring a minimised dialog is not a new showing.
    if (!event->spontaneous()) FormShow();
}

// Unlinks the windows so they no longer refer to the dialog, which WA_DeleteOnClose is about to
// free. It then sets both flags so the running search and the collectors stop. The event is passed
// on unchanged, so the close is never refused here.
void TBatchSearchDialog::closeEvent(QCloseEvent* event) {
    for (auto& w : resultWindows_)
        if (w) LinkResultWindow(w, false);
    stop_->store(true);
    collectStop_->store(true);
    QDialog::closeEvent(event);
}
