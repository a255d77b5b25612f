#pragma once
// Worker threads of the catalogue batch search dialog. Each runs one core routine, reports by
// queued signals in the order it makes them, and deletes itself when it has finished. They hold
// no pointer to the dialog: a dialog that has gone simply stops receiving.
#include "catalogue/batchsearch.h"
#include "common/quorinlistmodel.h"
#include "common/workers.h"

#include <QMetaType>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

using TSearchRowBatch = std::shared_ptr<std::vector<TQuorinListRow>>;
Q_DECLARE_METATYPE(TSearchRowBatch)

class TCollectBatchFileThread : public QThread {
    Q_OBJECT
public:
    // Adds the files chosen in the file dialog, in its order.
    TCollectBatchFileThread(QStringList files, TStopFlag stop);
    // Adds every catalogue (or file of the given extension) under the folder (nothing for an
    // empty folder name).
    TCollectBatchFileThread(QString folder, TStopFlag stop, std::string extension = ".db");

signals:
    void looking(const QString& fileName); // the file being looked at, now and then
    void found(const QString& path);

protected:
    void run() override;

private:
    QStringList files_;
    QString folder_;
    std::string extension_;
    bool byFolder_;
    TStopFlag stop_;
};

class TSearchBatchFileThread : public QThread {
    Q_OBJECT
public:
    TSearchBatchFileThread(std::vector<vantaro::TBatchSearchLine> lines, vantaro::TBatchSearchCriteria criteria,
                           TStopFlag stop);

    // The row a hit becomes in the results view; `when` is the time it was found.
    static TQuorinListRow HitRow(vantaro::TBatchHit&& hit, const QString& when);
    // Date and time in the form of the captions and the first column.
    static QString NowText();

signals:
    void searchStarted(int lineCount);
    void catalogueOpened(qint64 rowCount);
    void rowsDone(qint64 rows);
    void hitsFound(TSearchRowBatch rows);
    void catalogueDone();
    // Messages about catalogues that could not be read; empty when there were none.
    void searchEnded(const QString& failureMessage);

protected:
    void run() override;

private:
    std::vector<vantaro::TBatchSearchLine> lines_;
    vantaro::TBatchSearchCriteria criteria_;
    TStopFlag stop_;
};
