#pragma once
// The worker of the batch search dialog's "查找重复文件": reads the ticked catalogues with the
// duplicate finder (by name and size, or by content) and hands the groups to the results view,
// largest first, one row per file.
#include "core/catalogue/batchsearch.h"
#include "gui/catalogue/batchthreads.h"

#include <QString>
#include <QThread>

#include <vector>

class TDupesThread : public QThread {
    Q_OBJECT
public:
    // byContent: the same checksum and size (catalogues imported with checksums), names aside.
    TDupesThread(std::vector<vantaro::TBatchSearchLine> lines, TStopFlag stop, bool byContent = false);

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
    bool byContent_;
};
