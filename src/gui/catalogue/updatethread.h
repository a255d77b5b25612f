#pragma once
// The worker of "更新光盘数据": runs the core update of one root on its own thread.
#include "core/catalogue/catalogueupdate.h"
#include "gui/catalogue/rootrun.h"

class TUpdateCatalogueThread : public TCatalogueRootThread, private vantaro::ImportObserver {
    Q_OBJECT
public:
    TUpdateCatalogueThread(std::string cataloguePath, int32_t root, std::string folder, TStopFlag stop);

    // Read after the thread has finished.
    const vantaro::TUpdateSummary& Summary() const { return summary_; }

private:
    void Work() override;
    void Step(const std::string& path) override { ReportStep(path); }
    void Hashing(int64_t done, int64_t total, const std::string& path) override { ReportHashing(done, total, path); }

    vantaro::TUpdateSummary summary_;
};
