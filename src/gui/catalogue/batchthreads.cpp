#include "catalogue/batchthreads.h"

#include "catalogue/batchcollect.h"
#include "common/qtext.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>

namespace {

// Hits and progress go to the window at most this often, so a long search does not flood it.
constexpr qint64 kHandOverMs = 50;

} // namespace

TCollectBatchFileThread::TCollectBatchFileThread(QStringList files, TStopFlag stop)
    : files_(std::move(files)), byFolder_(false), stop_(std::move(stop)) {}

TCollectBatchFileThread::TCollectBatchFileThread(QString folder, TStopFlag stop, std::string extension)
    : folder_(std::move(folder)), extension_(std::move(extension)), byFolder_(true), stop_(std::move(stop)) {}

void TCollectBatchFileThread::run() {
    if (!byFolder_) {
        for (const QString& f : files_) {
            if (stop_->load()) return;
            emit found(f);
        }
        return;
    }
    QElapsedTimer clock;
    clock.start();
    std::string last;
    bool shown = true;
    vantaro::CollectFolderFiles(
        fromQ(folder_), extension_, *stop_,
        [&](const std::string& name) {
            last = name;
            shown = false;
            if (clock.elapsed() >= kHandOverMs) {
                emit looking(toQ(name));
                shown = true;
                clock.restart();
            }
        },
        [&](const std::string& path) { emit found(toQ(path)); });
    if (!shown) emit looking(toQ(last));
}

TSearchBatchFileThread::TSearchBatchFileThread(std::vector<vantaro::TBatchSearchLine> lines,
                                               vantaro::TBatchSearchCriteria criteria, TStopFlag stop)
    : lines_(std::move(lines)), criteria_(std::move(criteria)), stop_(std::move(stop)) {}

QString TSearchBatchFileThread::NowText() {
    const QDateTime now = QDateTime::currentDateTime();
    return QLocale::system().toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           now.time().toString(QStringLiteral("HH:mm:ss"));
}

TQuorinListRow TSearchBatchFileThread::HitRow(vantaro::TBatchHit&& hit, const QString& when) {
    TQuorinListRow row;
    row.caption = when;
    row.subItems = {ShownText(hit.catalogueName), ShownText(hit.name), ShownText(hit.folder), toQ(hit.sizeShow)};
    row.imageIndex = hit.image;
    row.record = std::move(hit.hint);
    return row;
}

namespace {

class Reporter : public vantaro::TBatchSearchObserver {
public:
    explicit Reporter(TSearchBatchFileThread* thread) : thread_(thread) { clock_.start(); }

    void CatalogueOpened(std::size_t, const std::string&, std::int64_t rowCount) override {
        FlushRows();
        emit thread_->catalogueOpened(rowCount);
        rows_ = reportedRows_ = 0;
        sharedName_.clear();
    }
    void RowsDone(std::int64_t rows) override {
        rows_ = rows;
        if (clock_.elapsed() >= kHandOverMs) Flush();
    }
    void HitsFound(std::vector<vantaro::TBatchHit>& hits) override {
        if (!batch_) batch_ = std::make_shared<std::vector<TQuorinListRow>>();
        QString when = TSearchBatchFileThread::NowText();
        if (when != lastWhen_) lastWhen_ = when; // one shared text per second
        for (auto& hit : hits) {
            TQuorinListRow row = TSearchBatchFileThread::HitRow(std::move(hit), lastWhen_);
            // Hits of one catalogue share its name text.
            if (row.subItems.at(0) == sharedName_) row.subItems[0] = sharedName_;
            else sharedName_ = row.subItems.at(0);
            batch_->push_back(std::move(row));
        }
        if (clock_.elapsed() >= kHandOverMs) Flush();
    }
    void CatalogueDone(std::size_t) override {
        Flush();
        emit thread_->catalogueDone();
    }
    void Flush() {
        FlushRows();
        if (rows_ != reportedRows_) {
            emit thread_->rowsDone(rows_);
            reportedRows_ = rows_;
        }
        clock_.restart();
    }

private:
    void FlushRows() {
        if (batch_ && !batch_->empty()) emit thread_->hitsFound(std::move(batch_));
        batch_.reset();
    }

    TSearchBatchFileThread* thread_;
    QElapsedTimer clock_;
    TSearchRowBatch batch_;
    QString lastWhen_;
    QString sharedName_;
    std::int64_t rows_ = 0;
    std::int64_t reportedRows_ = 0;
};

} // namespace

void TSearchBatchFileThread::run() {
    emit searchStarted(static_cast<int>(lines_.size()));
    Reporter reporter(this);
    auto outcome = vantaro::SearchCatalogues(lines_, criteria_, *stop_, reporter);
    reporter.Flush();
    emit searchEnded(toQ(vantaro::BatchFailureMessage(outcome.failures)));
}
