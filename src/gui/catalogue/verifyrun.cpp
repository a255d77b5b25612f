#include "gui/catalogue/verifyrun.h"

#include "gui/catalogue/verifyresult.h"
#include "gui/common/msgbox.h"
#include "gui/common/qtext.h"
#include "core/platform/pickfolder.h"

#include <QProgressDialog>
#include <QWidget>

#include <chrono>

std::function<std::string(QWidget* owner)> VerifyFolderAsker = [](QWidget* owner) {
    return vantaro::PickFolder(owner ? reinterpret_cast<void*>(owner->window()->winId()) : nullptr);
};

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kInterval = std::chrono::milliseconds(50);

class VerifyReporter : public vantaro::TVerifyObserver {
public:
    explicit VerifyReporter(TVerifyCatalogueThread* thread) : thread_(thread) {}
    void Step(const std::string& path) override {
        ++steps_;
        if (Clock::now() - last_ < kInterval) return;
        last_ = Clock::now();
        emit thread_->stepped(steps_, toQ(path));
    }
    void Hashing(std::int64_t done, std::int64_t total, const std::string& path) override {
        if (done < total && Clock::now() - last_ < kInterval) return;
        last_ = Clock::now();
        emit thread_->hashing(done, total, toQ(path));
    }

private:
    TVerifyCatalogueThread* thread_;
    qint64 steps_ = 0;
    Clock::time_point last_{};
};

QString Megabytes(qint64 bytes) {
    return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral("MB");
}

} // namespace

TVerifyCatalogueThread::TVerifyCatalogueThread(std::string cataloguePath, int32_t root, std::string folder,
                                               TStopFlag stop)
    : cataloguePath_(std::move(cataloguePath)), root_(root), folder_(std::move(folder)), stop_(std::move(stop)) {
    setObjectName("TVerifyCatalogueThread");
}

void TVerifyCatalogueThread::run() {
    VerifyReporter reporter(this);
    try {
        result_ = vantaro::VerifyCatalogueRoot(cataloguePath_, root_, folder_, *stop_, &reporter);
    } catch (const vantaro::CatalogueError& e) {
        error_ = e.what();
    }
}

TCatalogueVerifyRun::TCatalogueVerifyRun(QWidget* owner, QString cataloguePath, int32_t root, std::string folder)
    : owner_(owner), cataloguePath_(std::move(cataloguePath)), root_(root), folder_(std::move(folder)),
      stop_(std::make_shared<std::atomic<bool>>(false)) {}

TCatalogueVerifyRun::~TCatalogueVerifyRun() {
    if (Progress) delete Progress.data();
}

void TCatalogueVerifyRun::Start() {
    Progress = new QProgressDialog(QStringLiteral("正在校验 ") + ShownText(folder_), QStringLiteral("停止"), 0, 0,
                                   owner_ ? owner_->window() : nullptr);
    Progress->setObjectName("frmVerifyProgress");
    Progress->setWindowTitle(QStringLiteral("校验光盘"));
    Progress->setWindowModality(Qt::NonModal);
    Progress->setMinimumDuration(0);
    Progress->setAutoClose(false);
    Progress->setAutoReset(false);
    connect(Progress, &QProgressDialog::canceled, this, &TCatalogueVerifyRun::Stop);
    Progress->show();

    auto* thread = new TVerifyCatalogueThread(fromQ(cataloguePath_), root_, folder_, stop_);
    connect(thread, &TVerifyCatalogueThread::stepped, this, [this](qint64 steps, const QString& path) {
        if (Progress) Progress->setLabelText(QStringLiteral("已检查 %1 项： ").arg(steps) + ShownText(path));
    });
    connect(thread, &TVerifyCatalogueThread::hashing, this, [this](qint64 done, qint64 total, const QString& path) {
        if (!Progress) return;
        // Bytes overflow the bar's int: it counts thousandths.
        Progress->setRange(0, 1000);
        Progress->setValue(total > 0 ? static_cast<int>(std::min<qint64>(1000, done * 1000 / total)) : 1000);
        Progress->setLabelText(QStringLiteral("校验和： %1 / %2  ").arg(Megabytes(done), Megabytes(total)) +
                               ShownText(path));
    });
    connect(thread, &QThread::finished, this, [this, thread] { Finished(thread); });
    StartWorker(thread, stop_);
}

void TCatalogueVerifyRun::Finished(TVerifyCatalogueThread* thread) {
    if (Progress) Progress->hide();
    const vantaro::TVerifyResult& result = thread->Result();
    if (!thread->Error().empty()) {
        MsgBox(ShownText(thread->Error()), QStringLiteral("*_*"), 2);
    } else if (result.stopped || stop_->load()) {
        MsgBox(QStringLiteral("校验已停止"), QStringLiteral("提示"), 0);
    } else {
        Result = new TfrmVerifyResult(cataloguePath_, toQ(folder_), result, owner_ ? owner_->window() : nullptr);
        Result->setWindowFlag(Qt::Window);
        Result->show();
    }
    emit finished();
}
