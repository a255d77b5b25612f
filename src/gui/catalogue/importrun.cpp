/*
 * Drives one import on the user-interface thread. Start either counts the tree on a TCountThread
 * or, in file mode, reports the counts at once; either way StartImport then runs a TImportThread.
 * Each batch that thread sends grows the target window's tree through nodes_, which maps
 * association indexes to tree items and is seeded with the node the new rows hang under. When the
 * import thread finishes, ImportFinished builds the error and note texts, CloseTarget hands the
 * window back, and the object deletes itself. Both workers get the one stop_ flag, so Stop reaches
 * whichever is running.
 */
#include "gui/catalogue/importrun.h"

#include "gui/catalogue/cataloguelistmodel.h"
#include "gui/catalogue/cataloguepanel.h"
#include "core/catalogue/rowtext.h"
#include "core/catalogue/batchsearch_reader.h"
#include "gui/common/appstate.h"
#include "gui/common/documentwindow.h"
#include "gui/common/qtext.h"

#include <QTimer>
#include <QTreeWidget>

// The stop flag exists from construction, so Stop can be called even before Start.
TImportRun::TImportRun(Setup setup)
    : setup_(std::move(setup)), stop_(std::make_shared<std::atomic<bool>>(false)) {}

TImportRun::~TImportRun() = default;

void TImportRun::Start() {
    running_ = true;
    // The busy hold lasts until ImportFinished, or until CloseTarget releases it before reloading
    // a catalogue.
    busy_ = std::make_unique<TBusyHold>();
    if (setup_.target) setup_.target->SetCloseBoxEnabled(false);
    // The dialog sees 0 and 0 first in both modes.
    emit countsChanged(0, 0);
    // File mode needs no count: there is one folder and one file per name. For example, three
    // names give counts of 1 and 3, and importStarted later reports 4 steps. The single shot runs
    // StartImport from the event loop, after Start has returned to its caller.
    if (setup_.fileMode) {
        const auto files = static_cast<int64_t>(setup_.fileNames.size());
        emit countsChanged(1, files);
        QTimer::singleShot(0, this, [this, files] { StartImport(1, files); });
        return;
    }
    auto* thread = new TCountThread(setup_.options, stop_);
    connect(thread, &TCountThread::countsChanged, this, &TImportRun::countsChanged);
    // The counts are read from the thread's fields only after finished, once run has written them.
    // A stopped count still leads to StartImport, with the stop flag still set.
    connect(thread, &QThread::finished, this, [this, thread] { StartImport(thread->FolderCount, thread->FileCount); });
    StartWorker(thread, stop_);
}

void TImportRun::StartImport(int64_t folders, int64_t files) {
    emit importStarted(folders + files);
    TImportThread::Job job;
    job.cataloguePath = fromQ(setup_.cataloguePath);
    job.options = setup_.options;
    job.fileMode = setup_.fileMode;
    job.fileNames = setup_.fileNames;
    job.clearFirst = setup_.clearFirst;
    job.newFile = setup_.newFile;
    job.overwrite = setup_.overwrite;
    if (TDocumentWindow* w = setup_.target) {
        TCataloguePanel* panel = w->panelpi;
        // The import gets the panel's highest index so far. CloseTarget later takes the larger of
        // the panel's value and the one the thread hands back through this field.
        job.target.lastAssocInd = panel->LastAssocInd;
        // Rows hang under an existing node only when the tree is kept and not empty. Otherwise no
        // parent is set, and the rows get a root caption built from the start folder.
        if (!setup_.clearFirst && panel->tvpi->topLevelItemCount() > 0) {
            // Into the selected folder; with none selected, into the first root.
            parentNode_ = panel->tvpi->currentItem() ? panel->tvpi->currentItem() : panel->tvpi->topLevelItem(0);
            job.target.parent = TCataloguePanel::NodeData(parentNode_);
            // Seeding nodes_ with the parent lets OnBatch find it when the first imported folder
            // names it as its PAssocInd.
            nodes_.insert(*job.target.parent, parentNode_);
        }
    }
    if (!job.target.parent) job.target.rootCaption = vantaro::RootCaptionFor(job.options.startFolder);

    auto* thread = new TImportThread(std::move(job), stop_);
    connect(thread, &TImportThread::cleared, this, &TImportRun::OnCleared);
    connect(thread, &TImportThread::batchReady, this, &TImportRun::OnBatch);
    connect(thread, &TImportThread::hashing, this,
            [this](qint64 done, qint64 total, const QString& path) { emit hashing(done, total, ShownText(path)); });
    connect(thread, &QThread::finished, this, [this, thread] { ImportFinished(thread); });
    StartWorker(thread, stop_);
}

// The thread emits cleared just after emptying the store, so the tree is emptied to match. nodes_
// and parentNode_ are dropped with it, so later rows are looked up only among nodes this import
// adds.
void TImportRun::OnCleared() {
    nodes_.clear();
    parentNode_ = nullptr;
    if (TDocumentWindow* w = setup_.target) w->panelpi->ClearTree();
}

// Folder rows become tree nodes in the order they arrive, each under the node nodes_ holds for its
// PAssocInd. Each is then recorded under its own SAssocInd, so a folder's row must come before its
// children's. File rows reach the file list only in file mode. Progress is emitted even when the
// target window is gone.
void TImportRun::OnBatch(const TImportBatch& batch) {
    if (TDocumentWindow* w = setup_.target) {
        TCataloguePanel* panel = w->panelpi;
        QTreeWidgetItem* last = nullptr;
        std::vector<TCatalogueListLine> lines;
        for (const auto& row : batch.rows) {
            if (row.IsFile()) {
                if (setup_.fileMode) lines.push_back(TCataloguePanel::FileLine(row.WholePath, row.FileSizeShow));
                continue;
            }
            // LastAssocInd rises as rows come, so it never falls behind the nodes already shown.
            panel->LastAssocInd = std::max(panel->LastAssocInd, row.SAssocInd);
            QTreeWidgetItem* node;
            // A row without a parent index is a root and is shown with its whole path; other
            // folders show only their last path part.
            if (row.PAssocInd == vantaro::kNoAssocInd) {
                node = panel->AddRootNode(toQ(row.WholePath), row.SAssocInd);
            } else {
                QTreeWidgetItem* parent = nodes_.value(row.PAssocInd, nullptr);
                node = panel->AddFolderNode(parent, ShownText(vantaro::catalogue::LastPathPart(row.WholePath)),
                                            row.SAssocInd);
            }
            nodes_.insert(row.SAssocInd, node);
            last = node;
        }
        // Making the newest folder current keeps the view following the walk.
        if (last) panel->tvpi->setCurrentItem(last);
        panel->AddFileLines(std::move(lines));
    }
    emit advanced(batch.steps, ShownText(batch.lastPath));
}

// Runs whatever the outcome, and does nothing once the window is gone. When a new catalogue's file
// was kept, the tree shows rows that are in no file. The window then reloads the catalogue still
// on disk, with the busy hold already released, or closes if there is none.
void TImportRun::CloseTarget(TImportThread* thread) {
    TDocumentWindow* w = setup_.target;
    if (!w) return;
    w->panelpi->LastAssocInd = std::max(w->panelpi->LastAssocInd, thread->LastAssocInd());
    w->SetCloseBoxEnabled(true);
    if (!setup_.newFile || !thread->FileKept()) return;
    // The rows on screen went into no file: show the catalogue that is still there, or nothing.
    if (vantaro::CatalogueFileExists(fromQ(setup_.cataloguePath))) {
        busy_.reset();
        w->panelpi->LoadCatalogue(setup_.cataloguePath);
    } else {
        w->close();
    }
}

// For example, a stopped new-file import over an existing file, with 3 unhashed files, ends with
// the note "导入已停止，…保持不变" followed by a line for the 3 files. With no kept file and no error, the
// note starts with "导入完毕" instead.
void TImportRun::ImportFinished(TImportThread* thread) {
    QString error = ShownText(thread->Error());
    QString note;
    // A kept file with the catalogue still on disk means the old catalogue is unchanged. With an
    // error this is one more error line; otherwise it reads as a stopped import.
    if (setup_.newFile && thread->FileKept() && vantaro::CatalogueFileExists(fromQ(setup_.cataloguePath))) {
        const QString kept = QStringLiteral("原有的光盘目录文件“%1”保持不变").arg(ShownText(setup_.cataloguePath));
        if (error.isEmpty()) note = QStringLiteral("导入已停止，") + kept;
        else error += QLatin1Char('\n') + kept;
    }
    if (thread->Unhashed() > 0) {
        const QString unhashed =
            QStringLiteral("%1 个文件无法读取、读取时被改动或不是普通文件，没有记录校验和").arg(thread->Unhashed());
        if (!error.isEmpty()) error += QLatin1Char('\n') + unhashed;
        else note = (note.isEmpty() ? QStringLiteral("导入完毕") : note) + QLatin1Char('\n') + unhashed;
    }
    // The window is handed back, and Running() is false, before the dialog hears ended.
    // deleteLater comes last because slots of these signals may still use this object.
    CloseTarget(thread);
    busy_.reset();
    running_ = false;
    emit ended(error, note);
    emit finished(error);
    deleteLater();
}
