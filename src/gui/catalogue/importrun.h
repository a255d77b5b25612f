#pragma once
// One catalogue import from the dialog's press of "导入" to its end: runs TCountThread then
// TImportThread, grows the target window's tree from their batches, and always ends by giving the
// window its close box back and clearing BusyFlag. The dialog follows it through its signals; it
// outlives the dialog if that closes meanwhile, and touches the target window only while it exists.
#include "gui/catalogue/importthreads.h"
#include "gui/common/appstate.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>

class QTreeWidgetItem;
class TDocumentWindow;

class TImportRun : public QObject {
    Q_OBJECT
public:
    struct Setup {
        QPointer<TDocumentWindow> target;
        QString cataloguePath;
        vantaro::ImportOptions options;
        bool fileMode = false;
        std::vector<std::string> fileNames;
        bool clearFirst = false;
        bool newFile = false;   // a new catalogue at cataloguePath (see TImportThread::Job)
        bool overwrite = false; // the new catalogue may replace an existing file
    };
    explicit TImportRun(Setup setup);
    ~TImportRun() override;

    // Starting TCountThread: BusyFlag set, the target's close box off.
    void Start();
    void Stop() { *stop_ = true; }
    bool Running() const { return running_; }

signals:
    // The folders and files counted so far (at the start 0 and 0).
    void countsChanged(qint64 folders, qint64 files);
    // The import proper begins: this many steps to go.
    void importStarted(qint64 steps);
    void advanced(int steps, const QString& path);
    // Checksums after the walk: bytes read of those to read, the file last done.
    void hashing(qint64 done, qint64 total, const QString& path);
    // The end as the dialog shows it: the error, or a note on a stopped import.
    void ended(const QString& error, const QString& note);
    // After the closing steps; error is empty unless the table store failed.
    void finished(const QString& error);

private:
    void StartImport(int64_t folders, int64_t files);
    void OnCleared();
    void OnBatch(const TImportBatch& batch);
    void ImportFinished(TImportThread* thread);

    void CloseTarget(TImportThread* thread);

    Setup setup_;
    TStopFlag stop_;
    std::unique_ptr<TBusyHold> busy_;
    bool running_ = false;
    QHash<int32_t, QTreeWidgetItem*> nodes_; // nodes of this import and its parent, by index
    QTreeWidgetItem* parentNode_ = nullptr;
};
