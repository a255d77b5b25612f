#include "gui/catalogue/batchfind.h"

#include "gui/common/documentwindow.h"
#include "gui/common/shellhost.h"
#include "core/catalogue/batchcollect.h"
#include "gui/catalogue/dupesthread.h"
#include "gui/common/searchpanel.h"
#include "gui/common/appstate.h"
#include "gui/common/formstyle.h"
#include "gui/common/historyaccess.h"
#include "gui/common/qtext.h"
#include "core/platform/pickfolder.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kFilter = QStringLiteral("quorin批量光盘搜索保存文件(*.db)");

QSpinBox* MakeSpin(QWidget* parent, const char* name) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(0, 2000000000);
    if (auto* edit = spin->findChild<QLineEdit*>()) edit->setMaxLength(10);
    spin->setMinimumWidth(110);
    // A cleared box is 0, also after it loses the focus (Qt would put the last value back).
    spin->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    return spin;
}

} // namespace

TfrmbatchFind::TfrmbatchFind(QWidget* parent) : TBatchSearchDialog(parent, ".db", kFilter) {
    setWindowTitle(QStringLiteral("光盘批量搜索"));
    BuildControls();
}

void TfrmbatchFind::BuildControls() {
    lbbatchfile = new QListWidget(this);
    lbbatchfile->setObjectName("lbbatchfile");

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
    btndupes = new QPushButton(QStringLiteral("查找重复文件"), this);
    btndupes->setObjectName("btndupes");
    btndupes->setToolTip(QStringLiteral("列出各光盘目录中名称和大小都相同的文件，大的在前"));
    criteria->addWidget(btndupes, 2, 0);
    connect(btndupes, &QPushButton::clicked, this, &TfrmbatchFind::btndupesClick);

    BuildFrame(lbbatchfile, criteria);
    connect(BitBtn2, &QPushButton::clicked, this, &TfrmbatchFind::BitBtn2Click);
    resize(560, 480);
}

void TfrmbatchFind::FormShow() {
    StyleForm(this);
    ClearFormInputs(this);
    FillCatalogueSearchCombo(cbsearchfilename);
    cbsearchfilename->setCurrentIndex(-1);
    ForgetResultWindows();
    SpinEdit1->setValue(7000);
    SpinEdit2->setValue(200000);
}

void TfrmbatchFind::CloseWindowShowing(const QString& path) {
    if (TShellHost* main = Shell()) main->CloseCatalogueWindow(path);
}

void TfrmbatchFind::LinkResultWindow(TDocumentWindow* window, bool linked) {
    if (linked) window->CatalogueSearchOwner = this;
    else if (window->CatalogueSearchOwner == this) window->CatalogueSearchOwner = nullptr;
}

qint64 TfrmbatchFind::SpinValue(const QSpinBox* box) {
    // The box's text, not its last valid value: a cleared box (or one holding no number) counts as 0.
    bool ok = false;
    const qint64 v = box->cleanText().trimmed().toLongLong(&ok);
    if (!ok) return 0;
    return std::clamp<qint64>(v, box->minimum(), box->maximum());
}

bool TfrmbatchFind::ListedLines(std::vector<vantaro::TBatchSearchLine>& lines) {
    if (!HasSearchObjects()) return false;
    for (int i = 0; i < lbbatchfile->count(); ++i) {
        const QListWidgetItem* item = lbbatchfile->item(i);
        lines.push_back({fromQ(ListedPath(item)), item->checkState() == Qt::Checked});
    }
    return true;
}

void TfrmbatchFind::BitBtn1Click() {
    if (Searching()) return;
    std::vector<vantaro::TBatchSearchLine> lines;
    if (!ListedLines(lines)) return;
    const QString typed = cbsearchfilename->currentText().trimmed();
    if (!typed.isEmpty() && cbsearchfilename->findText(typed, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0) {
        cbsearchfilename->addItem(typed);
        RememberCatalogueSearchText(typed);
    }
    TDocumentWindow* window = TakeResultWindow(dkCatalogueSearch, TSearchPanel::CatalogueSearchKind());
    if (!window) return;
    TSearchPanel* panel = window->panelSearch;

    vantaro::TBatchSearchCriteria criteria;
    criteria.searchName = chkfoundfile->isChecked();
    criteria.nameText = fromQ(cbsearchfilename->currentText());
    criteria.searchSize = chkfoundsize->isChecked();
    criteria.bound1 = SpinValue(SpinEdit1);
    criteria.bound2 = SpinValue(SpinEdit2);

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
    RunSearch(thread, window);
}

void TfrmbatchFind::BitBtn2Click() {
    stop_->store(true);
    BitBtn1->setEnabled(true);
    BitBtn2->setEnabled(false);
}

void TfrmbatchFind::btndupesClick() {
    if (Searching()) return;
    std::vector<vantaro::TBatchSearchLine> lines;
    if (!ListedLines(lines)) return;
    TSearchResultKind kind = TSearchPanel::CatalogueSearchKind();
    kind.columnCaptions[0] = QStringLiteral("重复文件组");
    TDocumentWindow* window = TakeResultWindow(dkCatalogueSearch, kind);
    if (!window) return;
    TSearchPanel* panel = window->panelSearch;
    auto* thread = new TDupesThread(std::move(lines), stop_);
    connect(thread, &TDupesThread::searchStarted, panel, [panel](int count) {
        panel->StartAnimation();
        panel->SetFileRange(count);
    });
    connect(thread, &TDupesThread::hitsFound, panel, [panel](TSearchRowBatch rows) { panel->AppendHits(std::move(*rows)); });
    connect(thread, &TDupesThread::catalogueDone, panel, &TSearchPanel::StepFile);
    RunSearch(thread, window);
}
