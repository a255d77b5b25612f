#pragma once
// Worker threads of the catalogue batch search dialog. Each runs one core routine, reports by
// queued signals in the order it makes them, and deletes itself when it has finished. They hold
// no pointer to the dialog: a dialog that has gone simply stops receiving.
#include "core/catalogue/batchsearch.h"
#include "gui/common/quorinlistmodel.h"
#include "gui/common/collectthread.h"
#include "gui/common/workers.h"

#include <QMetaType>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class TSearchBatchFileThread : public QThread {
    Q_OBJECT
public:
    TSearchBatchFileThread(std::vector<vantaro::TBatchSearchLine> lines, vantaro::TBatchSearchCriteria criteria,
                           TStopFlag stop);

    // The row a hit becomes in the results view; `when` is the time it was found.
    static TQuorinListRow HitRow(vantaro::TBatchHit&& hit, const QString& when);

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
