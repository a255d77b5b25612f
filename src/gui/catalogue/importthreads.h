#pragma once
// The two workers of a catalogue import: counting for the progress range, then the walk that
// writes the rows. Each runs the core routine on its own thread and hands its reports to the
// user-interface thread in batches, by queued signals, in the order it makes them.
#include "core/catalogue/cataloguestore.h"
#include "core/catalogue/importwalk.h"
#include "gui/common/workers.h"

#include <QMetaType>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

struct TImportBatch {
    std::vector<vantaro::CatalogueRow> rows; // appended rows, in order
    std::string lastPath;                    // the path looked at last ("showinfo")
    int steps = 0;                           // entries looked at since the last batch
};
Q_DECLARE_METATYPE(TImportBatch)


class TCountThread : public QThread {
    Q_OBJECT
public:
    TCountThread(vantaro::ImportOptions options, TStopFlag stop);

    int64_t FolderCount = 0;
    int64_t FileCount = 0;

signals:
    void countsChanged(qint64 folders, qint64 files);

protected:
    void run() override;

private:
    vantaro::ImportOptions options_;
    TStopFlag stop_;
};

class TImportThread : public QThread {
    Q_OBJECT
public:
    struct Job {
        std::string cataloguePath;
        vantaro::ImportOptions options;
        bool fileMode = false;
        std::vector<std::string> fileNames; // file mode: names in the folder, in list order
        bool clearFirst = false;
        // A new catalogue: the rows go to a temporary file that replaces cataloguePath only when
        // the import succeeds (a stopped or failed one keeps what it wrote only if no file was there).
        bool newFile = false;
        bool overwrite = false;
        vantaro::ImportTarget target;
    };
    TImportThread(Job job, TStopFlag stop);

    // Read after the thread has finished.
    int32_t LastAssocInd() const { return job_.target.lastAssocInd; }
    const std::string& Error() const { return error_; }
    // A new catalogue whose file was left as it was (the rows shown are in no file).
    bool FileKept() const { return fileKept_; }
    bool Stopped() const { return stopped_; }
    // Files left without a checksum: changed while read, unreadable, or no regular file.
    int64_t Unhashed() const { return unhashed_; }

signals:
    void cleared();
    void batchReady(const TImportBatch& batch);
    // Checksums: bytes read of those to read, and the file last done (at most every 50 ms).
    void hashing(qint64 done, qint64 total, const QString& path);

protected:
    void run() override;

private:
    void Import(vantaro::TCatalogueStore& store, vantaro::ImportObserver* reporter);

    Job job_;
    TStopFlag stop_;
    std::string error_;
    bool fileKept_ = false;
    bool stopped_ = false;
    int64_t unhashed_ = 0;
};
