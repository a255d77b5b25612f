/*
 * TQuickFindMailbox is the one channel between the window and the worker. Post stores the newest
 * text under a new number and raises the stop flag, Take waits for a number other than the last
 * one taken, and Quit ends all waiting. Each pass of TQuickFindThread::run takes the latest text,
 * collects the catalogues and searches them through the find index. A Reporter turns the hits into
 * list rows, sent in batches tagged with the query's number. Texts posted while a query runs are
 * not queued: only the newest is taken next.
 */
#include "gui/catalogue/quickfindthread.h"

#include "core/catalogue/findindex.h"
#include "core/common/paths.h"
#include "gui/catalogue/batchthreads.h"
#include "gui/common/qtext.h"

#include <QElapsedTimer>

#include <algorithm>
#include <unordered_map>

quint64 TQuickFindMailbox::Post(const std::string& text) {
    std::lock_guard lock(mutex_);
    ++number_;
    text_ = text;
    // Raising stop under the lock cancels the running search; the notify wakes a waiting Take.
    stop_->store(true);
    posted_.notify_all();
    return number_;
}

void TQuickFindMailbox::Quit() {
    std::lock_guard lock(mutex_);
    quit_ = true;
    stop_->store(true);
    posted_.notify_all();
}

bool TQuickFindMailbox::Take(quint64 after, quint64& number, std::string& text) {
    std::unique_lock lock(mutex_);
    // Only the newest post counts. For example, with after at 3 and two posts giving 4 and 5, Take
    // returns 5 with its text and 4 is never run.
    posted_.wait(lock, [&] { return quit_ || number_ != after; });
    if (quit_) return false;
    number = number_;
    text = text_;
    // Under the lock: a Post from now on stops this query, not the one before.
    stop_->store(false);
    return true;
}

bool TQuickFindMailbox::Superseded(quint64 number) const {
    std::lock_guard lock(mutex_);
    // A search stopped by a newer post or by Quit has its results left unreported.
    return quit_ || number_ != number;
}

TQuickFindThread::TQuickFindThread(std::shared_ptr<TQuickFindMailbox> mailbox, std::vector<std::string> folders,
                                   std::string indexFile)
    : mailbox_(std::move(mailbox)), folders_(std::move(folders)), indexFile_(std::move(indexFile)) {}

namespace {

// Turns one query's hits into rows, hands them over about every 50 ms, and stops the query at
// the limit.
class Reporter : public vantaro::TBatchSearchObserver {
public:
    Reporter(TQuickFindThread* thread, TQuickFindMailbox& mailbox, quint64 query,
             const vantaro::TBatchSearchCriteria& criteria)
        : thread_(thread), mailbox_(mailbox), query_(query), criteria_(criteria) {
        clock_.start();
    }

    bool WantsRowCount() const override { return false; }
    void HitsFound(std::vector<vantaro::TBatchHit>& hits) override {
        // Once limited_ is set, later calls are ignored. The search is asked for one hit past
        // kHitLimit, so reaching that hit proves more exist.
        if (limited_) return;
        if (!batch_) batch_ = std::make_shared<std::vector<TQuorinListRow>>();
        const QString when = SearchTimeText();
        for (auto& hit : hits) {
            if (count_ == TQuickFindThread::kHitLimit) {
                limited_ = true; // the search gives one hit more than is shown
                break;
            }
            TQuickFindHit found;
            found.hint = hit.hint;
            found.criteria = criteria_;
            // Hits are numbered per catalogue in the order found; with the criteria, this lets
            // OpenHit locate the same hit again.
            found.ordinal = ordinals_[hit.hint.CataloguePath]++;
            found.shown = hit;
            TQuorinListRow row = TSearchBatchFileThread::HitRow(std::move(hit), when);
            row.record = std::move(found);
            batch_->push_back(std::move(row));
            ++count_;
        }
        if (clock_.elapsed() >= kHandOverMs) Flush();
    }
    void Flush() {
        // Empty batches are not sent, and the clock restarts either way.
        if (batch_ && !batch_->empty()) emit thread_->hitsFound(query_, std::move(batch_));
        batch_.reset();
        clock_.restart();
    }
    std::size_t Count() const { return count_; }
    bool Limited() const { return limited_; }

private:
    TQuickFindThread* thread_;
    TQuickFindMailbox& mailbox_;
    quint64 query_;
    // A reference: run declares the criteria before the Reporter, so they outlive it.
    const vantaro::TBatchSearchCriteria& criteria_;
    QElapsedTimer clock_;
    TSearchRowBatch batch_;
    std::unordered_map<std::string, std::size_t> ordinals_;
    std::size_t count_ = 0;
    bool limited_ = false;
};

} // namespace

void TQuickFindThread::run() {
    std::string folderError;
    std::vector<std::string> folders = folders_;
    if (folders.empty()) {
        // A failure to find the program folder is kept as folderError and becomes each query's
        // note, unless unreadable catalogues replace it.
        const std::string home = vantaro::ProgramFolder(false, &folderError);
        if (!home.empty()) folders.push_back(home);
    }
    // Without an index the scan still answers, only slower.
    vantaro::TFindIndex index;
    const std::string indexFile = indexFile_.empty() ? vantaro::DefaultFindIndexPath() : indexFile_;
    std::string indexError;
    // The index is opened once for the whole run; if opening fails, the searches run without it.
    if (!indexFile.empty()) index.Open(indexFile, indexError);

    // last starts at 0, so the first Take waits for the first posted number.
    quint64 last = 0;
    quint64 query = 0;
    std::string text;
    while (mailbox_->Take(last, query, text)) {
        last = query;
        // An empty fragment is found nowhere; nothing to read.
        if (std::all_of(text.begin(), text.end(), [](unsigned char c) { return c <= 32; })) {
            emit queryDone(query, 0, false, {});
            continue;
        }
        vantaro::TBatchSearchCriteria criteria;
        criteria.searchName = true;
        criteria.nameText = text;
        Reporter reporter(this, *mailbox_, query, criteria);
        std::vector<std::string> catalogues;
        // Catalogues are collected again for each query, and the stop flag lets a new post
        // interrupt the collection too.
        vantaro::CollectFindCatalogues(folders, mailbox_->Stop(), catalogues);
        const auto outcome = index.Search(catalogues, criteria, mailbox_->Stop(), reporter, nullptr, kHitLimit + 1);
        // A superseded query sends no final batch and no queryDone; the window drops any batches
        // it already sent, by their number.
        if (mailbox_->Superseded(query)) continue;
        reporter.Flush();
        QString note = toQ(folderError);
        if (!outcome.failures.empty())
            note = QStringLiteral("%1 个光盘文件无法读取").arg(static_cast<qint64>(outcome.failures.size()));
        emit queryDone(query, static_cast<qint64>(reporter.Count()), reporter.Limited(), note);
    }
}
