#pragma once
// Worker threads of the personal data batch search dialog. Like the catalogue search's workers
// they report by queued signals in the order they make them, hold no pointer to the dialog and
// delete themselves when they have finished.
#include "gui/common/collectthread.h"
#include "core/databook/datasearch.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <vector>

// Mode 0 (the files chosen in the file dialog) or mode 1 (every ".qdf" under a folder, the
// subfolders' files before the folder's own).
class TCollectQuorinFileThread : public TCollectBatchFileThread {
    Q_OBJECT
public:
    TCollectQuorinFileThread(QStringList files, TStopFlag stop) : TCollectBatchFileThread(std::move(files), std::move(stop)) {}
    TCollectQuorinFileThread(QString folder, TStopFlag stop)
        : TCollectBatchFileThread(std::move(folder), std::move(stop), ".qdf") {}
};

class TSearchQuorinFileThread : public QThread {
    Q_OBJECT
public:
    TSearchQuorinFileThread(std::vector<vantaro::TDataSearchLine> lines, QString text, TStopFlag stop);

    // The row a hit of the file at `path` becomes in the results view; `fileName` is the name
    // shown for the file, `when` the time its search began.
    static TQuorinListRow HitRow(const vantaro::TDataHit& hit, const std::string& path, const QString& fileName,
                                 const QString& when);

signals:
    void searchStarted(int lineCount);
    void fileOpened(int categoryCount);
    void categoriesDone(int done);
    void hitsFound(TSearchRowBatch rows);
    void fileDone();
    // The files that could not be searched; empty when there were none.
    void searchEnded(const QString& failureMessage);

protected:
    void run() override;

private:
    std::vector<vantaro::TDataSearchLine> lines_;
    QString text_;
    TStopFlag stop_;
};
