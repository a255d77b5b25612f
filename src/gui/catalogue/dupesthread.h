#pragma once
// The worker of the batch search dialog's "查找重复文件": reads the ticked catalogues with the
// duplicate finder and hands the groups to the results view, largest first, one row per file.
#include "core/catalogue/batchsearch.h"
#include "gui/catalogue/batchthreads.h"

#include <QString>
#include <QThread>

#include <vector>

class TDupesThread : public QThread {
    Q_OBJECT
public:
    TDupesThread(std::vector<vantaro::TBatchSearchLine> lines, TStopFlag stop);

signals:
    void searchStarted(int lineCount);
    void catalogueDone();
    void hitsFound(TSearchRowBatch rows);
    // Messages about catalogues that could not be read; empty when there were none.
    void searchEnded(const QString& failureMessage);

protected:
    void run() override;

private:
    std::vector<vantaro::TBatchSearchLine> lines_;
    TStopFlag stop_;
};
