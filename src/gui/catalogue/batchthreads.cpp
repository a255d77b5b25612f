/*
 * Runs a catalogue batch search off the user interface thread and passes its findings on in
 * batches. SearchCatalogues calls the Reporter observer, which turns hits into result rows. Rows
 * and progress are handed over at catalogue boundaries, or once kHandOverMs have passed since the
 * last hand-over. Afterwards run flushes what is left and emits searchEnded with the failures and
 * notes joined by newlines.
 */
#include "gui/catalogue/batchthreads.h"

#include "gui/common/qtext.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>

TSearchBatchFileThread::TSearchBatchFileThread(std::vector<vantaro::TBatchSearchLine> lines,
                                               vantaro::TBatchSearchCriteria criteria, TStopFlag stop)
    : lines_(std::move(lines)), criteria_(std::move(criteria)), stop_(std::move(stop)) {}

// The caption is the time found; the sub-items are catalogue name, file name, folder and size, and
// the hit's hint moves into the record.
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

    // The previous catalogue's rows are handed over before the new one is announced, then the
    // per-catalogue counters start again.
    void CatalogueOpened(std::size_t, const std::string&, std::int64_t rowCount) override {
        FlushRows();
        emit thread_->catalogueOpened(rowCount);
        rows_ = reportedRows_ = 0;
        sharedName_.clear();
    }
    // Only records the count; Flush emits rowsDone at most once per hand-over, and only when the
    // count changed.
    void RowsDone(std::int64_t rows) override {
        rows_ = rows;
        if (clock_.elapsed() >= kHandOverMs) Flush();
    }
    void HitsFound(std::vector<vantaro::TBatchHit>& hits) override {
        if (!batch_) batch_ = std::make_shared<std::vector<TQuorinListRow>>();
        QString when = SearchTimeText();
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
        // Moving the pointer out leaves the worker a fresh batch next time; an empty batch is
        // never emitted.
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
    // Without this, the rows and counts found since the last timed hand-over would never reach the
    // panel.
    reporter.Flush();
    // Catalogues searched by time that have none are named too: no hits there is not "none found".
    std::string message = vantaro::BatchFailureMessage(outcome.failures);
    for (const auto& note : outcome.notes) message += (message.empty() ? "" : "\n") + note.message;
    emit searchEnded(toQ(message));
}
