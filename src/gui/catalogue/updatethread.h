#pragma once
// The worker of "更新光盘数据": runs the core update of one root on its own thread and reports the
// path being read, at most every 50 ms, by a queued signal.
#include "core/catalogue/catalogueupdate.h"
#include "gui/common/workers.h"

#include <QString>
#include <QThread>

#include <string>

class TUpdateCatalogueThread : public QThread {
    Q_OBJECT
public:
    TUpdateCatalogueThread(std::string cataloguePath, int32_t root, std::string folder, TStopFlag stop);

    // Read after the thread has finished.
    const vantaro::TUpdateSummary& Summary() const { return summary_; }
    const std::string& Error() const { return error_; }

signals:
    void stepped(qint64 steps, const QString& path);

protected:
    void run() override;

private:
    std::string cataloguePath_;
    int32_t root_;
    std::string folder_;
    TStopFlag stop_;
    vantaro::TUpdateSummary summary_;
    std::string error_;
};
