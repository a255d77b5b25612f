#pragma once
// One "更新光盘数据" from the command to its end: runs TUpdateCatalogueThread with BusyFlag held
// and the window's close box off, shows the path being read in a box with "停止", and at the end
// has the window's tree reloaded (catalogueRewritten) and shows what changed (or why nothing did).
#include "gui/common/appstate.h"
#include "gui/common/workers.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <string>

class QProgressDialog;
class QWidget;
class TDocumentWindow;
class TfrmUpdateResult;
class TUpdateCatalogueThread;

class TCatalogueUpdateRun : public QObject {
    Q_OBJECT
public:
    // `owner`: the widget whose window the progress box and the result sit over.
    TCatalogueUpdateRun(QWidget* owner, TDocumentWindow* window, QString cataloguePath, int32_t root,
                        std::string folder);
    ~TCatalogueUpdateRun() override;

    void Start();
    void Stop() { *stop_ = true; }

    QPointer<QProgressDialog> Progress;
    QPointer<TfrmUpdateResult> Result;

signals:
    // The catalogue file was written again: the tree on screen is out of date. Before the result shows.
    void catalogueRewritten();
    void finished();

private:
    void Finished(TUpdateCatalogueThread* thread);

    QPointer<QWidget> owner_;
    QPointer<TDocumentWindow> window_;
    QString cataloguePath_;
    int32_t root_;
    std::string folder_;
    TStopFlag stop_;
    std::unique_ptr<TBusyHold> busy_;
};
