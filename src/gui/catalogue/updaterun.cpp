/*
 * Drives one update of a catalogue root. Start takes a busy hold and turns off the window's close
 * box before starting the worker. Finished undoes both before looking at the summary, so both are
 * released whatever the outcome. window_ is a QPointer, so both steps are skipped if the window
 * has gone.
 */
#include "gui/catalogue/updaterun.h"

#include "gui/catalogue/updateresult.h"
#include "gui/catalogue/updatethread.h"
#include "gui/common/documentwindow.h"
#include "gui/common/qtext.h"

TCatalogueUpdateRun::TCatalogueUpdateRun(QWidget* owner, TDocumentWindow* window, QString cataloguePath,
                                         int32_t root, std::string folder)
    : TCatalogueRootRun(owner, std::move(cataloguePath), root, std::move(folder)), window_(window) {}

TCatalogueUpdateRun::~TCatalogueUpdateRun() = default;

void TCatalogueUpdateRun::Start() {
    busy_ = std::make_unique<TBusyHold>();
    if (window_) window_->SetCloseBoxEnabled(false);
    auto* thread = new TUpdateCatalogueThread(fromQ(cataloguePath_), root_, folder_, stop_);
    Run(thread,
        {"frmUpdateProgress", QStringLiteral("更新光盘数据"), QStringLiteral("正在读取 "),
         QStringLiteral("已读取 %1 项： ")},
        [this, thread] { Finished(thread); });
}

void TCatalogueUpdateRun::Finished(TUpdateCatalogueThread* thread) {
    // Released before Ended() can open a message box, so the views work again while the box is up.
    busy_.reset();
    if (window_) window_->SetCloseBoxEnabled(true);
    const vantaro::TUpdateSummary& summary = thread->Summary();
    if (Ended(*thread, summary.stopped, QStringLiteral("更新已停止，光盘目录没有改变"))) {
        // Reached only when there was no error and no stop, and only if the core rewrote the file.
        if (summary.rewritten) emit catalogueRewritten();
        Result = new TfrmUpdateResult(cataloguePath_, summary, Window());
        Result->setWindowFlag(Qt::Window);
        Result->show();
    }
    // Emitted on every path through Finished, after any result dialog is shown.
    emit finished();
}
