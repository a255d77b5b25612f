/*
 * Runs the data search on a worker thread and turns the core search's observer callbacks into
 * queued signals. Reporter collects hit rows and category progress and hands them over at file
 * boundaries, or once kHandOverMs has passed since the last hand-over, so the GUI gets batches
 * rather than one signal per hit. run emits the line count, searches, flushes what is left and
 * ends with the failure message.
 */
#include "gui/databook/quorinfindthreads.h"

#include "gui/common/qtext.h"

#include <QElapsedTimer>

namespace {

class Reporter : public vantaro::TDataSearchObserver {
public:
    explicit Reporter(TSearchQuorinFileThread* thread) : thread_(thread) { clock_.start(); }

    // The previous file's leftovers are flushed before the new file's count, so no hits or
    // progress are shown under the wrong file.
    void FileOpened(std::size_t, const std::string&, int count) override {
        Flush();
        emit thread_->fileOpened(count);
        // Every row of one file carries the time its search began.
        when_ = SearchTimeText();
        done_ = reported_ = 0;
    }
    void CategoriesDone(int done) override {
        done_ = done;
        if (clock_.elapsed() >= kHandOverMs) Flush();
    }
    void HitsFound(const std::string& path, const std::string& fileName, const vantaro::TDataHits& hits) override {
        if (!batch_) batch_ = std::make_shared<std::vector<TQuorinListRow>>();
        const QString shownName = toQ(fileName);
        for (const auto& hit : hits) batch_->push_back(TSearchQuorinFileThread::HitRow(hit, path, shownName, when_));
        if (clock_.elapsed() >= kHandOverMs) Flush();
    }
    void FileDone(std::size_t) override {
        Flush();
        emit thread_->fileDone();
    }
    void Flush() {
        // Moving the batch out leaves the reporter nothing shared with the receiver; progress is
        // emitted only when it changed since the last report.
        if (batch_ && !batch_->empty()) emit thread_->hitsFound(std::move(batch_));
        batch_.reset();
        if (done_ != reported_) emit thread_->categoriesDone(done_);
        reported_ = done_;
        clock_.restart();
    }

private:
    TSearchQuorinFileThread* thread_;
    QElapsedTimer clock_;
    TSearchRowBatch batch_;
    QString when_;
    int done_ = 0;
    int reported_ = 0;
};

} // namespace

TSearchQuorinFileThread::TSearchQuorinFileThread(std::vector<vantaro::TDataSearchLine> lines, QString text,
                                                 TStopFlag stop)
    : lines_(std::move(lines)), text_(std::move(text)), stop_(std::move(stop)) {}

TQuorinListRow TSearchQuorinFileThread::HitRow(const vantaro::TDataHit& hit, const std::string& path,
                                               const QString& fileName, const QString& when) {
    TQuorinListRow row;
    row.caption = when;
    row.subItems = {fileName, toQ(hit.text)};
    row.imageIndex = hit.image;
    row.record = vantaro::DataHitHint(hit, path);
    return row;
}

void TSearchQuorinFileThread::run() {
    emit searchStarted(static_cast<int>(lines_.size()));
    Reporter reporter(this);
    const auto outcome = vantaro::SearchDataFiles(lines_, fromQ(text_), *stop_, reporter);
    // Sends anything collected since the last hand-over before searchEnded is emitted.
    reporter.Flush();
    emit searchEnded(toQ(vantaro::DataSearchFailureMessage(outcome.failures)));
}
