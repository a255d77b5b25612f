/*
 * Builds the catalogue batch search dialog's criteria controls and turns them into work. A search
 * or a duplicate scan gathers the listed catalogues and their ticks, takes a results window and
 * starts a worker thread that shares the dialog's stop flag. It wires the thread's signals to that
 * window's search panel before handing both to RunSearch. FormShow resets every control each time
 * the dialog is shown, so each search starts from the defaults set there.
 */
#include "gui/catalogue/batchfind.h"

#include "gui/common/documentwindow.h"
#include "gui/common/shellhost.h"
#include "core/catalogue/batchcollect.h"
#include "gui/catalogue/dupesthread.h"
#include "gui/catalogue/timetext.h"
#include "gui/common/searchpanel.h"
#include "gui/common/appstate.h"
#include "gui/common/formstyle.h"
#include "gui/common/historyaccess.h"
#include "gui/common/qtext.h"
#include "core/platform/pickfolder.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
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

// A date box shown as year-month-day with a popup calendar; BuildControls ties its enabled state
// to a tick box.
QDateEdit* MakeDate(QWidget* parent, const char* name) {
    auto* date = new QDateEdit(parent);
    date->setObjectName(name);
    date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    date->setCalendarPopup(true);
    date->setMinimumWidth(110);
    return date;
}

QSpinBox* MakeSpin(QWidget* parent, const char* name) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    // Ten digits fit the line edit, and SpinValue clamps anything above the maximum, e.g.
    // 9999999999 becomes 2000000000.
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

// The grid rows are: 0 name, 1 size bounds between labels, 2 modification-time ends, 3 duplicate
// search. BuildFrame creates BitBtn2 along with the frame, so the stop button can only be
// connected after that call.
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
    chkfoundmodified = new QCheckBox(QStringLiteral("搜索修改时间："), this);
    chkfoundmodified->setObjectName("chkfoundmodified");
    chkmodifiedfrom = new QCheckBox(QStringLiteral("从"), this);
    chkmodifiedfrom->setObjectName("chkmodifiedfrom");
    chkmodifiedto = new QCheckBox(QStringLiteral("到"), this);
    chkmodifiedto->setObjectName("chkmodifiedto");
    DateEdit1 = MakeDate(this, "DateEdit1");
    DateEdit2 = MakeDate(this, "DateEdit2");
    // Each date box is usable only while its end is ticked; an unticked end leaves that side of
    // the range open.
    connect(chkmodifiedfrom, &QCheckBox::toggled, DateEdit1, &QWidget::setEnabled);
    connect(chkmodifiedto, &QCheckBox::toggled, DateEdit2, &QWidget::setEnabled);
    criteria->addWidget(chkfoundmodified, 2, 0);
    criteria->addWidget(chkmodifiedfrom, 2, 1);
    criteria->addWidget(DateEdit1, 2, 2);
    criteria->addWidget(chkmodifiedto, 2, 3);
    criteria->addWidget(DateEdit2, 2, 4);

    btndupes = new QPushButton(QStringLiteral("查找重复文件"), this);
    btndupes->setObjectName("btndupes");
    btndupes->setToolTip(QStringLiteral("列出各光盘目录中重复的文件，大的在前"));
    rbdupesname = new QRadioButton(QStringLiteral("名称和大小相同"), this);
    rbdupesname->setObjectName("rbdupesname");
    rbdupescontent = new QRadioButton(QStringLiteral("内容相同"), this);
    rbdupescontent->setObjectName("rbdupescontent");
    rbdupescontent->setToolTip(QStringLiteral("校验和与大小都相同；只比较导入时计算了校验和的文件"));
    rbdupesname->setChecked(true);
    auto* dupesKind = new QButtonGroup(this); // apart from the results window choice
    dupesKind->addButton(rbdupesname);
    dupesKind->addButton(rbdupescontent);
    criteria->addWidget(btndupes, 3, 0);
    criteria->addWidget(rbdupesname, 3, 1, 1, 2);
    criteria->addWidget(rbdupescontent, 3, 3, 1, 2);
    connect(btndupes, &QPushButton::clicked, this, &TfrmbatchFind::btndupesClick);

    BuildFrame(lbbatchfile, criteria);
    connect(BitBtn2, &QPushButton::clicked, this, &TfrmbatchFind::BitBtn2Click);
    resize(560, 480);
}

// Runs on every show. After the inputs are cleared, the search-text history is refilled with
// nothing selected and earlier result windows are forgotten. The size range starts at 7000 to
// 200000 bytes, and both time ends are ticked at today's date.
void TfrmbatchFind::FormShow() {
    StyleForm(this);
    ClearFormInputs(this);
    FillCatalogueSearchCombo(cbsearchfilename);
    cbsearchfilename->setCurrentIndex(-1);
    ForgetResultWindows();
    SpinEdit1->setValue(7000);
    SpinEdit2->setValue(200000);
    const QDate today = QDate::currentDate();
    DateEdit1->setDate(today);
    DateEdit2->setDate(today);
    chkmodifiedfrom->setChecked(true);
    chkmodifiedto->setChecked(true);
}

void TfrmbatchFind::CloseWindowShowing(const QString& path) {
    if (TShellHost* main = Shell()) main->CloseCatalogueWindow(path);
}

// Unlinking clears the owner only while it is still this dialog, so a window taken over by another
// owner keeps that owner.
void TfrmbatchFind::LinkResultWindow(TDocumentWindow* window, bool linked) {
    if (linked) window->CatalogueSearchOwner = this;
    else if (window->CatalogueSearchOwner == this) window->CatalogueSearchOwner = nullptr;
}

// Example: "" or "abc" gives 0, " 500 " gives 500 once trimmed, and a value past the range is
// clamped into 0..2000000000.
qint64 TfrmbatchFind::SpinValue(const QSpinBox* box) {
    // The box's text, not its last valid value: a cleared box (or one holding no number) counts as 0.
    bool ok = false;
    const qint64 v = box->cleanText().trimmed().toLongLong(&ok);
    if (!ok) return 0;
    return std::clamp<qint64>(v, box->minimum(), box->maximum());
}

// Only ticked ends are set, and an unticked end keeps the criteria's default. With both ends
// ticked, days entered as 10 to 3 become 3 to 10 before the from day goes through DayStartNs and
// the to day through DayEndNs.
void TfrmbatchFind::ModifiedCriteria(vantaro::TBatchSearchCriteria& criteria) const {
    criteria.searchModified = chkfoundmodified->isChecked();
    QDate from = DateEdit1->date(), to = DateEdit2->date();
    // The days may come in either order, as the sizes may.
    if (chkmodifiedfrom->isChecked() && chkmodifiedto->isChecked() && from > to) std::swap(from, to);
    if (chkmodifiedfrom->isChecked()) criteria.modifiedFrom = DayStartNs(from);
    if (chkmodifiedto->isChecked()) criteria.modifiedTo = DayEndNs(to);
}

// Appends every listed catalogue in list order, ticked or not, with its tick state. It returns
// false, leaving lines untouched, when HasSearchObjects finds nothing to search.
bool TfrmbatchFind::ListedLines(std::vector<vantaro::TBatchSearchLine>& lines) {
    if (!HasSearchObjects()) return false;
    for (int i = 0; i < lbbatchfile->count(); ++i) {
        const QListWidgetItem* item = lbbatchfile->item(i);
        lines.push_back({fromQ(ListedPath(item)), item->checkState() == Qt::Checked});
    }
    return true;
}

void TfrmbatchFind::BitBtn1Click() {
    // One search at a time: a click while a search runs does nothing.
    if (Searching()) return;
    std::vector<vantaro::TBatchSearchLine> lines;
    if (!ListedLines(lines)) return;
    const QString typed = cbsearchfilename->currentText().trimmed();
    // A typed name joins the history only if no item matches it exactly, case included; the
    // criteria take the untrimmed text.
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
    ModifiedCriteria(criteria);

    // The thread takes over the lines and criteria and shares stop_ with the dialog, which is how
    // BitBtn2Click reaches it.
    auto* thread = new TSearchBatchFileThread(std::move(lines), std::move(criteria), stop_);
    // Each connection uses the panel as its context, so the slots run on the panel's thread and
    // are dropped if the panel is destroyed first.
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
    // Only asks the worker to stop; the buttons flip back at once, without waiting for the thread
    // to end.
    stop_->store(true);
    BitBtn1->setEnabled(true);
    BitBtn2->setEnabled(false);
}

// Works like BitBtn1Click but ignores the criteria. The worker groups duplicates by checksum and
// size when rbdupescontent is checked, otherwise by name and size. The first column is captioned
// for groups, and no per-catalogue row progress is connected.
void TfrmbatchFind::btndupesClick() {
    if (Searching()) return;
    std::vector<vantaro::TBatchSearchLine> lines;
    if (!ListedLines(lines)) return;
    TSearchResultKind kind = TSearchPanel::CatalogueSearchKind();
    kind.columnCaptions[0] = QStringLiteral("重复文件组");
    TDocumentWindow* window = TakeResultWindow(dkCatalogueSearch, kind);
    if (!window) return;
    TSearchPanel* panel = window->panelSearch;
    auto* thread = new TDupesThread(std::move(lines), stop_, rbdupescontent->isChecked());
    connect(thread, &TDupesThread::searchStarted, panel, [panel](int count) {
        panel->StartAnimation();
        panel->SetFileRange(count);
    });
    connect(thread, &TDupesThread::hitsFound, panel, [panel](TSearchRowBatch rows) { panel->AppendHits(std::move(*rows)); });
    connect(thread, &TDupesThread::catalogueDone, panel, &TSearchPanel::StepFile);
    RunSearch(thread, window);
}
