#include "gui/catalogue/updaterun.h"

#include "gui/catalogue/updateresult.h"
#include "gui/catalogue/updatethread.h"
#include "gui/common/documentwindow.h"
#include "gui/common/msgbox.h"
#include "gui/common/qtext.h"

#include <QProgressDialog>
#include <QWidget>

TCatalogueUpdateRun::TCatalogueUpdateRun(QWidget* owner, TDocumentWindow* window, QString cataloguePath,
                                         int32_t root, std::string folder)
    : owner_(owner), window_(window), cataloguePath_(std::move(cataloguePath)), root_(root),
      folder_(std::move(folder)), stop_(std::make_shared<std::atomic<bool>>(false)) {}

TCatalogueUpdateRun::~TCatalogueUpdateRun() {
    if (Progress) delete Progress.data();
}

void TCatalogueUpdateRun::Start() {
    busy_ = std::make_unique<TBusyHold>();
    if (window_) window_->SetCloseBoxEnabled(false);
    Progress = new QProgressDialog(QStringLiteral("正在读取 ") + toQ(folder_), QStringLiteral("停止"), 0, 0,
                                   owner_ ? owner_->window() : nullptr);
    Progress->setObjectName("frmUpdateProgress");
    Progress->setWindowTitle(QStringLiteral("更新光盘数据"));
    Progress->setWindowModality(Qt::NonModal);
    Progress->setMinimumDuration(0);
    Progress->setAutoClose(false);
    Progress->setAutoReset(false);
    connect(Progress, &QProgressDialog::canceled, this, &TCatalogueUpdateRun::Stop);
    Progress->show();

    auto* thread = new TUpdateCatalogueThread(fromQ(cataloguePath_), root_, folder_, stop_);
    connect(thread, &TUpdateCatalogueThread::stepped, this, [this](qint64 steps, const QString& path) {
        if (Progress) Progress->setLabelText(QStringLiteral("已读取 %1 项： ").arg(steps) + path);
    });
    connect(thread, &QThread::finished, this, [this, thread] { Finished(thread); });
    StartWorker(thread, stop_);
}

void TCatalogueUpdateRun::Finished(TUpdateCatalogueThread* thread) {
    if (Progress) Progress->hide();
    busy_.reset();
    if (window_) window_->SetCloseBoxEnabled(true);
    const vantaro::TUpdateSummary& summary = thread->Summary();
    if (!thread->Error().empty()) {
        MsgBox(QString::fromUtf8(thread->Error().c_str()), QStringLiteral("*_*"), 2);
    } else if (summary.stopped) {
        MsgBox(QStringLiteral("更新已停止，光盘目录没有改变"), QStringLiteral("提示"), 0);
    } else {
        if (summary.rewritten) emit catalogueRewritten();
        Result = new TfrmUpdateResult(cataloguePath_, summary, owner_ ? owner_->window() : nullptr);
        Result->setWindowFlag(Qt::Window);
        Result->show();
    }
    emit finished();
}
