/*
 * Runs a verification of one catalogue root against a folder. Start builds a
 * TVerifyCatalogueThread, which calls the core verify with the shared stop flag and reports
 * progress through the base thread. Finished runs after the thread ends and either reports an
 * error or a stop, or opens the result dialog. VerifyFolderAsker is a replaceable function object;
 * by default it opens the platform folder picker.
 */
#include "gui/catalogue/verifyrun.h"

#include "gui/catalogue/verifyresult.h"
#include "gui/common/qtext.h"
#include "core/platform/pickfolder.h"

#include <QWidget>

std::function<std::string(QWidget* owner)> VerifyFolderAsker = [](QWidget* owner) {
    // The top-level window's native handle lets the picker sit over that window; with no owner the
    // picker gets null.
    return vantaro::PickFolder(owner ? reinterpret_cast<void*>(owner->window()->winId()) : nullptr);
};

TVerifyCatalogueThread::TVerifyCatalogueThread(std::string cataloguePath, int32_t root, std::string folder,
                                               TStopFlag stop)
    : TCatalogueRootThread("TVerifyCatalogueThread", std::move(cataloguePath), root, std::move(folder),
                           std::move(stop)) {}

void TVerifyCatalogueThread::Work() {
    // `this` is the observer, so Step and Hashing run on the worker thread and reach the UI only
    // as signals.
    result_ = vantaro::VerifyCatalogueRoot(cataloguePath_, root_, folder_, *stop_, this);
}

TCatalogueVerifyRun::TCatalogueVerifyRun(QWidget* owner, QString cataloguePath, int32_t root, std::string folder)
    : TCatalogueRootRun(owner, std::move(cataloguePath), root, std::move(folder)) {}

void TCatalogueVerifyRun::Start() {
    auto* thread = new TVerifyCatalogueThread(fromQ(cataloguePath_), root_, folder_, stop_);
    Run(thread,
        {"frmVerifyProgress", QStringLiteral("校验光盘"), QStringLiteral("正在校验 "),
         QStringLiteral("已检查 %1 项： ")},
        [this, thread] { Finished(thread); });
}

void TCatalogueVerifyRun::Finished(TVerifyCatalogueThread* thread) {
    const vantaro::TVerifyResult& result = thread->Result();
    // A stop counts if either the core reports it or the flag was set, so a stop pressed near the
    // end shows the stop note instead of a partial result.
    if (Ended(*thread, result.stopped || stop_->load(), QStringLiteral("校验已停止"))) {
        Result = new TfrmVerifyResult(cataloguePath_, toQ(folder_), result, Window());
        Result->setWindowFlag(Qt::Window);
        Result->show();
    }
    // Emitted on every path through Finished, after any result dialog is shown.
    emit finished();
}
