#include "catalogue/batchfind.h"

#include "catalogue/batchcollect.h"
#include "catalogue/searchpanel.h"
#include "common/appstate.h"
#include "common/documentwindow.h"
#include "common/formstyle.h"
#include "common/historyaccess.h"
#include "common/msgbox.h"
#include "common/qtext.h"
#include "common/shellhost.h"
#include "platform/pickfolder.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

const QString kFilter = QStringLiteral("quorin批量光盘搜索保存文件(*.db)");
const QString kLooking = QStringLiteral("收集要找的对象： ");

QSpinBox* MakeSpin(QWidget* parent, const char* name) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(0, 2000000000);
    if (auto* edit = spin->findChild<QLineEdit*>()) edit->setMaxLength(10);
    spin->setMinimumWidth(110);
    return spin;
}

} // namespace

TfrmbatchFind::TfrmbatchFind(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      stop_(std::make_shared<std::atomic<bool>>(false)),
      collectStop_(std::make_shared<std::atomic<bool>>(false)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(QStringLiteral("光盘批量搜索"));
    BuildControls();
}

TfrmbatchFind::~TfrmbatchFind() {
    // Whatever still runs ends without this dialog.
    stop_->store(true);
    collectStop_->store(true);
}

void TfrmbatchFind::BuildControls() {
    auto* root = new QVBoxLayout(this);

    Label4 = new QLabel(QStringLiteral("收集要找的对象："), this);
    Label4->setObjectName("Label4");
    root->addWidget(Label4);

    lbbatchfile = new QListWidget(this);
    lbbatchfile->setObjectName("lbbatchfile");
    lbbatchfile->setMinimumHeight(140);
    root->addWidget(lbbatchfile, 1);

    auto* browse = new QHBoxLayout;
    Button1 = new QPushButton(QStringLiteral("文件方式浏览"), this);
    Button1->setObjectName("Button1");
    Button2 = new QPushButton(QStringLiteral("目录方式浏览"), this);
    Button2->setObjectName("Button2");
    browse->addWidget(Button1);
    browse->addWidget(Button2);
    browse->addStretch(1);
    root->addLayout(browse);

    auto* criteria = new QGridLayout;
    chkfoundfile = new QCheckBox(QStringLiteral("搜索文件名："), this);
    chkfoundfile->setObjectName("chkfoundfile");
    cbsearchfilename = new QComboBox(this);
    cbsearchfilename->setObjectName("cbsearchfilename");
    cbsearchfilename->setEditable(true);
    cbsearchfilename->setInsertPolicy(QComboBox::NoInsert);
    criteria->addWidget(chkfoundfile, 0, 0);
    criteria->addWidget(cbsearchfilename, 0, 1, 1, 5);

    chkfoundsize = new QCheckBox(QStringLiteral("搜索文件大小："), this);
    chkfoundsize->setObjectName("chkfoundsize");
    SpinEdit1 = MakeSpin(this, "SpinEdit1");
    SpinEdit2 = MakeSpin(this, "SpinEdit2");
    criteria->addWidget(chkfoundsize, 1, 0);
    criteria->addWidget(new QLabel(QStringLiteral("在"), this), 1, 1);
    criteria->addWidget(SpinEdit1, 1, 2);
    criteria->addWidget(new QLabel(QStringLiteral("字节 到 "), this), 1, 3);
    criteria->addWidget(SpinEdit2, 1, 4);
    criteria->addWidget(new QLabel(QStringLiteral("字节 之间"), this), 1, 5);
    root->addLayout(criteria);

    rbnewevery = new QRadioButton(QStringLiteral("每次搜索后都在新窗口打开查看结果"), this);
    rbnewevery->setObjectName("rbnewevery");
    rbshowincur = new QRadioButton(QStringLiteral("只在同一个窗口查看结果"), this);
    rbshowincur->setObjectName("rbshowincur");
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
    BitBtn2->setEnabled(false);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    root->addLayout(buttons);

    od1 = new QFileDialog(this);
    od1->setObjectName("od1");
    od1->setFileMode(QFileDialog::ExistingFiles);
    od1->setNameFilter(kFilter);

    connect(Button1, &QPushButton::clicked, this, &TfrmbatchFind::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TfrmbatchFind::Button2Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmbatchFind::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TfrmbatchFind::BitBtn2Click);
    connect(lbsearchchild, &QListWidget::itemClicked, this, &TfrmbatchFind::lbsearchchildClick);
    resize(560, 480);
}

void TfrmbatchFind::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Restoring a minimised dialog is not a new showing.
    if (!event->spontaneous()) FormShow();
}

void TfrmbatchFind::FormShow() {
    StyleForm(this);
    ClearFormInputs(this);
    FillCatalogueSearchCombo(cbsearchfilename);
    cbsearchfilename->setCurrentIndex(-1);
    for (auto& w : resultWindows_)
        if (w && w->CatalogueSearchOwner == this) w->CatalogueSearchOwner = nullptr;
    resultWindows_.clear();
    lbsearchchild->clear();
    stop_->store(false);
    BitBtn1->setEnabled(!searching_);
    BitBtn2->setEnabled(searching_);
    SpinEdit1->setValue(7000);
    SpinEdit2->setValue(200000);
}

void TfrmbatchFind::AddCatalogue(const QString& path) {
    const std::string p = fromQ(path);
    for (int i = 0; i < lbbatchfile->count(); ++i)
        if (vantaro::SameCataloguePath(fromQ(lbbatchfile->item(i)->text()), p)) return;
    // The search reads the file itself; a window showing it would hold it open.
    if (TShellHost* main = Shell()) main->CloseCatalogueWindow(path);
    auto* item = new QListWidgetItem(path, lbbatchfile);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
    lbbatchfile->setCurrentItem(item);
}

void TfrmbatchFind::Button1Click() {
    od1->selectFile(QString());
    od1->setNameFilter(kFilter);
    od1->setFileMode(QFileDialog::ExistingFiles);
    if (od1->exec() != QDialog::Accepted) return;
    const QStringList files = od1->selectedFiles();
    if (files.isEmpty()) return;
    raise();
    activateWindow();
    CollectByFiles(files);
}

void TfrmbatchFind::Button2Click() {
    const QString folder = toQ(vantaro::PickFolder(reinterpret_cast<void*>(winId())));
    raise();
    activateWindow();
    if (folder.isEmpty()) return;
    CollectFolder(folder);
}

void TfrmbatchFind::CollectByFiles(const QStringList& files) {
    auto* thread = new TCollectBatchFileThread(files, collectStop_);
    connect(thread, &TCollectBatchFileThread::found, this, &TfrmbatchFind::AddCatalogue);
    ++collecting_;
    BusyFlag = true;
    connect(thread, &QThread::finished, thread, [] { BusyFlag = false; });
    connect(thread, &QThread::finished, this, [this] { --collecting_; });
    StartWorker(thread, collectStop_);
}

void TfrmbatchFind::CollectFolder(const QString& folder) {
    auto* thread = new TCollectBatchFileThread(folder, collectStop_);
    connect(thread, &TCollectBatchFileThread::looking, this,
            [this](const QString& name) { Label4->setText(kLooking + name); });
    connect(thread, &TCollectBatchFileThread::found, this, &TfrmbatchFind::AddCatalogue);
    ++collecting_;
    BusyFlag = true;
    connect(thread, &QThread::finished, thread, [] { BusyFlag = false; });
    connect(thread, &QThread::finished, this, [this] { --collecting_; });
    StartWorker(thread, collectStop_);
}

TDocumentWindow* TfrmbatchFind::ResultWindowAt(int line) const {
    if (line < 0 || line >= static_cast<int>(resultWindows_.size())) return nullptr;
    return resultWindows_[static_cast<size_t>(line)];
}

TDocumentWindow* TfrmbatchFind::NewResultWindow() {
    TShellHost* main = Shell();
    if (!main) return nullptr;
    const QString caption = TSearchBatchFileThread::NowText() + QStringLiteral(" 开始查找");
    TDocumentWindow* window = main->CreateDocumentWindow(caption);
    window->Kind = dkCatalogueSearch;
    auto* item = new QListWidgetItem(caption);
    lbsearchchild->insertItem(0, item);
    resultWindows_.insert(resultWindows_.begin(), QPointer<TDocumentWindow>(window));
    lbsearchchild->setCurrentItem(item);
    window->panelSearch->ClearHits();
    window->CatalogueSearchOwner = this;
    return window;
}

void TfrmbatchFind::BitBtn1Click() {
    if (searching_) return;
    if (lbbatchfile->count() == 0) {
        MsgBox(QStringLiteral("没有搜索对象,无法为您服务"), QStringLiteral("呵呵"), 2);
        return;
    }
    const QString typed = cbsearchfilename->currentText().trimmed();
    if (!typed.isEmpty() && cbsearchfilename->findText(typed, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0) {
        cbsearchfilename->addItem(typed);
        RememberCatalogueSearchText(typed);
    }
    stop_ = std::make_shared<std::atomic<bool>>(false);
    BitBtn1->setEnabled(false);
    BitBtn2->setEnabled(true);

    TDocumentWindow* window = nullptr;
    if (rbnewevery->isChecked() || lbsearchchild->count() == 0) {
        window = NewResultWindow();
    } else {
        // With no line selected (its window was closed), the newest window takes the results.
        int line = lbsearchchild->currentRow();
        if (line < 0) line = 0;
        window = ResultWindowAt(line);
        if (!window) {
            window = NewResultWindow();
        } else {
            lbsearchchild->setCurrentRow(line);
            if (chkchearoriginal->isChecked()) window->panelSearch->ClearHits();
        }
    }
    if (!window) {
        BitBtn1->setEnabled(true);
        BitBtn2->setEnabled(false);
        return;
    }
    resultWindow_ = window;
    if (TShellHost* main = Shell()) main->BringToFront(window);
    window->ShowSearchPanel();
    TSearchPanel* panel = window->panelSearch;
    panel->PrepareSearch(TSearchPanel::CatalogueSearchKind());
    window->SetCloseBoxEnabled(false);

    std::vector<vantaro::TBatchSearchLine> lines;
    for (int i = 0; i < lbbatchfile->count(); ++i) {
        const QListWidgetItem* item = lbbatchfile->item(i);
        lines.push_back({fromQ(item->text()), item->checkState() == Qt::Checked});
    }
    vantaro::TBatchSearchCriteria criteria;
    criteria.searchName = chkfoundfile->isChecked();
    criteria.nameText = fromQ(cbsearchfilename->currentText());
    criteria.searchSize = chkfoundsize->isChecked();
    criteria.bound1 = SpinEdit1->value();
    criteria.bound2 = SpinEdit2->value();

    auto* thread = new TSearchBatchFileThread(std::move(lines), std::move(criteria), stop_);
    connect(thread, &TSearchBatchFileThread::searchStarted, panel, [panel](int count) {
        panel->StartAnimation();
        panel->SetFileRange(count);
    });
    connect(thread, &TSearchBatchFileThread::catalogueOpened, panel, &TSearchPanel::SetContentRange);
    connect(thread, &TSearchBatchFileThread::rowsDone, panel, &TSearchPanel::SetContentPosition);
    connect(thread, &TSearchBatchFileThread::hitsFound, panel,
            [panel](TSearchRowBatch rows) { panel->AppendHits(std::move(*rows)); });
    connect(thread, &TSearchBatchFileThread::catalogueDone, panel, &TSearchPanel::StepFile);
    // The window's part of the end runs even when the dialog has gone meanwhile.
    connect(thread, &TSearchBatchFileThread::searchEnded, window, [window] {
        window->panelSearch->StopAnimation();
        window->SetCloseBoxEnabled(true);
    });
    connect(thread, &TSearchBatchFileThread::searchEnded, this, &TfrmbatchFind::SearchFinished);
    connect(thread, &QThread::finished, thread, [] { BusyFlag = false; });
    searching_ = true;
    BusyFlag = true;
    StartWorker(thread, stop_);
}

void TfrmbatchFind::SearchFinished(const QString& failureMessage) {
    BusyFlag = false;
    searching_ = false;
    stop_->store(false);
    BitBtn1->setEnabled(true);
    BitBtn2->setEnabled(false);
    if (resultWindow_) resultWindow_->SetCloseBoxEnabled(true);
    resultWindow_ = nullptr;
    emit searchFinished();
    if (!failureMessage.isEmpty()) MsgBox(failureMessage, QStringLiteral("*_*"), 2);
}

void TfrmbatchFind::BitBtn2Click() {
    stop_->store(true);
    BitBtn1->setEnabled(true);
    BitBtn2->setEnabled(false);
}

void TfrmbatchFind::lbsearchchildClick() {
    TDocumentWindow* window = ResultWindowAt(lbsearchchild->currentRow());
    if (!window) return;
    if (TShellHost* main = Shell()) main->BringToFront(window);
    window->setFocus();
}

void TfrmbatchFind::SelectResultWindow(TDocumentWindow* window) {
    for (size_t i = 0; i < resultWindows_.size(); ++i)
        if (resultWindows_[i] == window) lbsearchchild->setCurrentRow(static_cast<int>(i));
}

void TfrmbatchFind::RemoveResultWindow(TDocumentWindow* window) {
    for (size_t i = 0; i < resultWindows_.size(); ++i) {
        if (resultWindows_[i] != window) continue;
        resultWindows_.erase(resultWindows_.begin() + static_cast<std::ptrdiff_t>(i));
        delete lbsearchchild->takeItem(static_cast<int>(i));
        return;
    }
}

void TfrmbatchFind::closeEvent(QCloseEvent* event) {
    for (auto& w : resultWindows_)
        if (w && w->CatalogueSearchOwner == this) w->CatalogueSearchOwner = nullptr;
    stop_->store(true);
    collectStop_->store(true);
    QDialog::closeEvent(event);
}
