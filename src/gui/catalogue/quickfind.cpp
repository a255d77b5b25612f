/*
 * The quick find window posts each text to a TQuickFindMailbox 120 ms after the last keystroke, or
 * at once on Enter. The worker answers with hitsFound batches and a queryDone, each tagged with
 * the query's number. Only reports for query_, the newest number, are taken, and the first of them
 * empties the list through TakeOver, so old hits stay on screen until new ones come. Opening a hit
 * goes through the search panel's catalogue kind; if the current document window shows that
 * catalogue file, LocateBatchHit finds the row and SelectRow brings it into view.
 */
#include "gui/catalogue/quickfind.h"

#include "core/catalogue/findindex.h"
#include "core/common/paths.h"
#include "gui/catalogue/cataloguelistmodel.h"
#include "gui/catalogue/cataloguepanel.h"
#include "gui/catalogue/quickfindthread.h"
#include "gui/common/documentwindow.h"
#include "gui/common/formstyle.h"
#include "gui/common/qtext.h"
#include "gui/common/quorinlistview.h"
#include "gui/common/searchpanel.h"
#include "gui/common/shellhost.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace {

// Compares device and inode, so two spellings of one file match. If either stat fails, the
// comparison falls back to SamePath.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return vantaro::SamePath(a, b);
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The quick find's rows carry more than the results window's; hint and open go through its kind.
TSearchResultKind QuickFindKind() {
    TSearchResultKind kind = TSearchPanel::CatalogueSearchKind();
    // Each record here is a TQuickFindHit, so it is unwrapped to the hint the panel's function
    // expects. Any other record type gives an empty hint.
    kind.hint = [base = kind.hint](const std::any& record) {
        const auto* hit = std::any_cast<TQuickFindHit>(&record);
        return hit ? base(std::any(hit->hint)) : QString();
    };
    kind.open = [](const std::any& record) {
        if (const auto* hit = std::any_cast<TQuickFindHit>(&record)) TfrmQuickFind::OpenHit(*hit);
    };
    return kind;
}

// A file is found through its folder's node (PAssocInd), a folder through its own node
// (SAssocInd). Setting the same current item again changes nothing, so for a file tvpiChange is
// called directly to fill the list.
void SelectRow(TCataloguePanel* panel, const vantaro::CatalogueRow& row) {
    QTreeWidgetItem* node = panel->FindNode(row.IsFile() ? row.PAssocInd : row.SAssocInd);
    if (!node) return;
    if (panel->tvpi->currentItem() != node) panel->tvpi->setCurrentItem(node); // fills the file list
    else if (row.IsFile()) panel->tvpiChange(node);
    panel->tvpi->scrollToItem(node);
    if (!row.IsFile()) {
        panel->tvpi->setFocus();
        return;
    }
    const TCatalogueListLine want = TCataloguePanel::FileLine(row.WholePath, row.FileSizeShow);
    TCatalogueListModel* model = panel->lvpiModel;
    // The file's line is matched field by field against a line built the same way as the panel's.
    // The first equal line is selected; with no match, only the folder stays selected.
    for (int i = 0; i < model->Count(); ++i) {
        const TCatalogueListLine& line = model->Line(i);
        if (line.image != want.image || line.name != want.name || line.extension != want.extension ||
            line.folder != want.folder || line.size != want.size)
            continue;
        const QModelIndex index = model->index(i, 0);
        panel->lvpi->setCurrentIndex(index);
        panel->lvpi->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        panel->lvpi->scrollTo(index);
        panel->lvpi->setFocus();
        return;
    }
}

} // namespace

TfrmQuickFind::TfrmQuickFind(QWidget* parent, std::vector<std::string> folders, std::string indexFile)
    : QWidget(parent, Qt::Window), mailbox_(std::make_shared<TQuickFindMailbox>()) {
    setObjectName("frmQuickFind");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("快速查找"));
    auto* layout = new QVBoxLayout(this);
    edtfind = new QLineEdit(this);
    edtfind->setObjectName("edtfind");
    edtfind->installEventFilter(this);
    layout->addWidget(edtfind);

    // The panel is created without a parent; the layout makes this window its parent.
    panelSearch = new TSearchPanel(nullptr);
    panelSearch->Panel1->hide(); // no progress strip: the list fills as the answer comes
    panelSearch->PrepareSearch(QuickFindKind());
    layout->addWidget(panelSearch, 1);
    lblstatus = new QLabel(this);
    lblstatus->setObjectName("lblstatus");
    layout->addWidget(lblstatus);

    TQuorinListView* list = panelSearch->elvsearch;
    list->SetCheckBoxes(false);
    connect(list, &QAbstractItemView::activated, this, [this, list](const QModelIndex& index) {
        // Activation makes the activated row the sole selection, since OpenSelectedHit opens
        // whatever is selected.
        if (index.isValid() && list->SelectedRows() != std::vector<int>{index.row()}) {
            list->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        OpenSelectedHit();
    });

    tmrquery = new QTimer(this);
    tmrquery->setSingleShot(true);
    tmrquery->setInterval(kDebounceMs);
    connect(tmrquery, &QTimer::timeout, this, &TfrmQuickFind::RunQuery);
    // Each user edit restarts the single shot. For example, three letters typed 50 ms apart send
    // one query, 120 ms after the third.
    connect(edtfind, &QLineEdit::textEdited, tmrquery, qOverload<>(&QTimer::start));
    // RunQuery stops the timer, so Enter followed by the pause does not send the text twice.
    connect(edtfind, &QLineEdit::returnPressed, this, &TfrmQuickFind::RunQuery);

    auto* worker = new TQuickFindThread(mailbox_, std::move(folders), std::move(indexFile));
    worker_ = worker;
    connect(worker, &TQuickFindThread::hitsFound, this, &TfrmQuickFind::HitsArrived);
    connect(worker, &TQuickFindThread::queryDone, this, &TfrmQuickFind::QueryDone);
    // worker_ is a QPointer, so it reads null once the finished worker has deleted itself.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // On quitting, the worker is stopped and waited for; it never outlives the application.
    connect(qApp, &QCoreApplication::aboutToQuit, worker, [mailbox = mailbox_, worker] {
        mailbox->Quit();
        worker->wait();
    });
    worker->start();
    resize(900, 480);
}

TfrmQuickFind::~TfrmQuickFind() {
    // The worker ends after its current query, which the quit stops, and frees itself.
    mailbox_->Quit();
}

void TfrmQuickFind::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Styling and placement happen on the first show only.
    if (styled_) return;
    styled_ = true;
    StyleForm(this);
    PlaceForm(this, 3, QStringLiteral("快速查找"));
    edtfind->setFocus();
}

void TfrmQuickFind::RunQuery() {
    tmrquery->stop();
    // From here on, reports carrying earlier numbers are dropped. The status text stays until
    // QueryDone.
    query_ = mailbox_->Post(fromQ(edtfind->text()));
    lblstatus->setText(QStringLiteral("正在查找……"));
}

void TfrmQuickFind::TakeOver(quint64 query) {
    // Only the first report of a new number clears the list; later batches append. For example,
    // query 4's hits stay while query 5 runs, until 5's first batch or its queryDone sets shown_
    // to 5.
    if (shown_ == query) return;
    shown_ = query;
    panelSearch->ClearHits();
}

void TfrmQuickFind::HitsArrived(quint64 query, TSearchRowBatch rows) {
    if (query != query_ || !rows) return; // superseded while it ran
    TakeOver(query);
    panelSearch->AppendHits(std::move(*rows));
}

void TfrmQuickFind::QueryDone(quint64 query, qint64 hits, bool limited, const QString& note) {
    if (query != query_) return;
    // Taking over here too means a query with no hits still empties the list.
    TakeOver(query);
    // limited means more hits exist than the worker sent, so hits is the number shown. Any note
    // follows a full-width space.
    QString text = limited ? QStringLiteral("只列出前 %1 个").arg(hits) : QStringLiteral("找到 %1 个").arg(hits);
    if (!note.isEmpty()) text += QStringLiteral("　") + note;
    lblstatus->setText(text);
    emit queryAnswered(query);
}

void TfrmQuickFind::OpenSelectedHit() { panelSearch->MnuOpenThisSearchDiscFileClick(); }

void TfrmQuickFind::OpenHit(const TQuickFindHit& hit) {
    // The catalogue opens first, whatever follows. The row is selected only when the shell's
    // current window is a catalogue window on the same file and the hit can be located again by
    // its criteria, ordinal and row.
    TSearchPanel::CatalogueSearchKind().open(std::any(hit.hint));
    TShellHost* shell = Shell();
    if (!shell) return;
    TDocumentWindow* window = shell->CurrentDocumentWindow();
    if (!window || window->Kind != dkCatalogue || !window->panelpi ||
        !SameFile(fromQ(window->CataloguePath), hit.hint.CataloguePath))
        return;
    vantaro::CatalogueRow row;
    if (vantaro::LocateBatchHit(hit.hint.CataloguePath, hit.criteria, hit.ordinal, hit.shown, row))
        SelectRow(window->panelpi, row);
}

bool TfrmQuickFind::eventFilter(QObject* watched, QEvent* event) {
    // Down in the text box goes on into the list.
    if (watched == edtfind && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down) {
        TQuorinListView* list = panelSearch->elvsearch;
        // With an empty list the key passes on to the base handler unchanged.
        if (list->RowCount() > 0) {
            list->setFocus();
            if (list->CurrentRow() < 0) list->SetCurrentRow(0);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
