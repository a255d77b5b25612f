/*
 * Personal data batch search dialog, built on the shared batch-search frame; a start click becomes
 * a search thread. The start handler normalises the combo's text, takes a result window, packs
 * every listed file with its check state, and connects the thread's signals to that window's
 * search panel before RunSearch runs it. The result kind's hint and open callbacks read the
 * TQuorinFindHint stored in each result row. The stop button only sets the shared stop flag each
 * thread is given.
 */
#include "gui/databook/quorinfilefind.h"

#include "gui/common/shellhost.h"
#include "gui/common/formstyle.h"
#include "gui/common/historyaccess.h"
#include "core/common/paths.h"
#include "gui/common/qtext.h"
#include "gui/databook/datapanel.h"
#include "gui/databook/quorinfindthreads.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

// The base frame gets the data file extension and the file dialog filter; the file list and the
// text row are built first because BuildFrame takes them as arguments.
TfrmQuorinFileFind::TfrmQuorinFileFind(QWidget* parent)
    : TBatchSearchDialog(parent, ".qdf", QStringLiteral("quorin私人文件数据(*.qdf)")) {
    setObjectName("frmQuorinFileFind");
    setWindowTitle(QStringLiteral("Quorin数据批量搜索"));
    lbquorinfile = new QListWidget(this);
    lbquorinfile->setObjectName("lbquorinfile");
    auto* text = new QHBoxLayout;
    Label1 = new QLabel(QStringLiteral("要找的内容： "), this);
    Label1->setObjectName("Label1");
    cbsearchfilename = new QComboBox(this);
    cbsearchfilename->setObjectName("cbsearchfilename");
    cbsearchfilename->setEditable(true);
    cbsearchfilename->setInsertPolicy(QComboBox::NoInsert);
    text->addWidget(Label1);
    text->addWidget(cbsearchfilename, 1);
    BuildFrame(lbquorinfile, text);
    connect(BitBtn2, &QPushButton::clicked, this, &TfrmQuorinFileFind::BitBtn2Click);
    resize(560, 440);
}

TSearchResultKind TfrmQuorinFileFind::DataSearchKind() {
    TSearchResultKind kind;
    kind.columnCaptions = {QStringLiteral("当前查找时间"), QStringLiteral("数据所属光盘"), QStringLiteral("查找到的内容是")};
    kind.columnWidths = {180, 140, 460};
    kind.images = TDataPanel::DataImages();
    // A row whose record holds no TQuorinFindHint gets an empty hint; otherwise the hint gives the
    // source file, then the category id and the record index on lines of their own.
    kind.hint = [](const std::any& record) {
        const auto* hint = std::any_cast<vantaro::TQuorinFindHint>(&record);
        if (!hint) return QString();
        return toQ(hint->SourceFile) + QStringLiteral("\r\n数据节点分类索引： ") + QString::number(hint->CategoryId) +
               QStringLiteral("\r\n数据列表索引： ") + QString::number(hint->RecordIndex);
    };
    kind.open = [](const std::any& record) {
        const auto* hint = std::any_cast<vantaro::TQuorinFindHint>(&record);
        if (!hint) return;
        if (TShellHost* main = Shell())
            main->OpenDataDocumentAtHit(toQ(hint->SourceFile), hint->CategoryId, hint->RecordIndex);
    };
    return kind;
}

void TfrmQuorinFileFind::FormShow() {
    StyleForm(this);
    // Each show refills the combo from the remembered texts and leaves it with no current item, so
    // the box opens empty.
    FillDataSearchCombo(cbsearchfilename);
    cbsearchfilename->setCurrentIndex(-1);
    ForgetResultWindows();
    Label1->setText(QStringLiteral("要找的内容： "));
}

void TfrmQuorinFileFind::CloseWindowShowing(const QString& path) {
    if (TShellHost* main = Shell()) main->CloseDataWindow(path);
}

// Unlinking clears only this dialog's own link, so a window that now names another owner keeps it.
void TfrmQuorinFileFind::LinkResultWindow(TDocumentWindow* window, bool linked) {
    if (linked) window->DataSearchOwner = this;
    else if (window->DataSearchOwner == this) window->DataSearchOwner = nullptr;
}

void TfrmQuorinFileFind::BitBtn1Click() {
    if (Searching()) return;
    if (!HasSearchObjects()) return;
    // The text as it is searched for: trimmed, A-Z lower-cased; a text of blanks is not remembered.
    const QString text = toQ(vantaro::LowerTrim(fromQ(cbsearchfilename->currentText())));
    // The exact, case-sensitive text is added once, to the combo and to the remembered history;
    // e.g. "Abc " becomes "abc" and is not added again if "abc" is already listed.
    if (!text.isEmpty() && cbsearchfilename->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0) {
        cbsearchfilename->addItem(text);
        RememberDataSearchText(text);
    }
    TDocumentWindow* window = TakeResultWindow(dkDataSearch, DataSearchKind());
    if (!window) return;
    TSearchPanel* panel = window->panelSearch;

    std::vector<vantaro::TDataSearchLine> lines;
    // Unchecked files are passed too, with their flag false.
    for (int i = 0; i < lbquorinfile->count(); ++i) {
        const QListWidgetItem* item = lbquorinfile->item(i);
        lines.push_back({fromQ(ListedPath(item)), item->checkState() == Qt::Checked});
    }
    auto* thread = new TSearchQuorinFileThread(std::move(lines), text, stop_);
    // With the panel as context, the connections end when the result window's panel is destroyed;
    // the slots run in the order the thread emits: the file count, then per file its category
    // count, progress, hits and the file step.
    connect(thread, &TSearchQuorinFileThread::searchStarted, panel, [panel](int count) {
        panel->StartAnimation();
        panel->SetFileRange(count);
    });
    connect(thread, &TSearchQuorinFileThread::fileOpened, panel, [panel](int count) { panel->SetContentRange(count); });
    connect(thread, &TSearchQuorinFileThread::categoriesDone, panel, [panel](int done) { panel->SetContentPosition(done); });
    connect(thread, &TSearchQuorinFileThread::hitsFound, panel,
            [panel](TSearchRowBatch rows) { panel->AppendHits(std::move(*rows)); });
    connect(thread, &TSearchQuorinFileThread::fileDone, panel, &TSearchPanel::StepFile);
    RunSearch(thread, window);
}

// The search ends before its next file; start becomes usable again when it has ended.
void TfrmQuorinFileFind::BitBtn2Click() { stop_->store(true); }
