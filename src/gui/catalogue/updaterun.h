#pragma once
// One "更新光盘数据" from the command to its end: runs TUpdateCatalogueThread with BusyFlag held
// and the window's close box off, shows the path being read in a box with "停止", and at the end
// has the window's tree reloaded (catalogueRewritten) and shows what changed (or why nothing did).
#include "gui/catalogue/rootrun.h"
#include "gui/common/appstate.h"

#include <memory>

class TDocumentWindow;
class TfrmUpdateResult;
class TUpdateCatalogueThread;

class TCatalogueUpdateRun : public TCatalogueRootRun {
    Q_OBJECT
public:
    TCatalogueUpdateRun(QWidget* owner, TDocumentWindow* window, QString cataloguePath, int32_t root,
                        std::string folder);
    ~TCatalogueUpdateRun() override;

    void Start();

    QPointer<TfrmUpdateResult> Result;

signals:
    // The catalogue file was written again: the tree on screen is out of date. Before the result shows.
    void catalogueRewritten();

private:
    void Finished(TUpdateCatalogueThread* thread);

    QPointer<TDocumentWindow> window_;
    std::unique_ptr<TBusyHold> busy_;
};
