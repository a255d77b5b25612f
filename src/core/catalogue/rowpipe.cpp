/*
 * Batches rows on the caller's thread and hands them to a writer thread that appends them to the
 * store and records their times through a side writer. Append fills `filling_`, and Send moves it
 * into `queue_` under the mutex. The writer takes one batch at a time and sets `writing_` while it
 * works unlocked. A failure is kept in `failure_` so Send and Finish rethrow it. Stop sets
 * `closing_` and joins once the writer has drained the queue.
 */
#include "core/catalogue/rowpipe.h"

namespace vantaro {

TRowPipe::TRowPipe(TCatalogueStore& store) : store_(store) {
    filling_.reserve(kBatchRows);
    writer_ = std::thread([this] { Write(); });
}

// Send goes first so a partly filled batch is still queued; if an earlier failure is rethrown
// there, it is swallowed and Stop still runs.
TRowPipe::~TRowPipe() {
    try {
        Send();
    } catch (...) {
    }
    Stop();
}

void TRowPipe::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    if (writer_.joinable()) writer_.join();
}

void TRowPipe::Append(const CatalogueRow& row, std::int64_t mtimeNs) {
    filling_.push_back({row, mtimeNs});
    if (filling_.size() >= kBatchRows) Send();
}

void TRowPipe::Send() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Blocks the caller while kMaxBatches batches wait; a failure also wakes it, so a dead writer
    // cannot stall the walk.
    changed_.wait(lock, [this] { return queue_.size() < kMaxBatches || failure_; });
    if (failure_) {
        filling_.clear();
        std::rethrow_exception(failure_);
    }
    if (filling_.empty()) return;
    queue_.push_back(std::move(filling_));
    // A moved-from vector has no guaranteed contents, so it is reset before it is filled again.
    filling_ = {};
    filling_.reserve(kBatchRows);
    lock.unlock();
    changed_.notify_all();
}

void TRowPipe::Finish() {
    Send();
    std::unique_lock<std::mutex> lock(mutex_);
    // The queue alone is not enough: the last batch leaves the queue before its rows are appended,
    // so `writing_` must be clear as well.
    changed_.wait(lock, [this] { return (queue_.empty() && !writing_) || failure_; });
    if (failure_) std::rethrow_exception(failure_);
}

void TRowPipe::Write() {
    // Made on the writer's thread, as the connection is used there alone.
    TSideWriter side(store_.Connection());
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
        // On closing, the loop keeps taking batches until none are left, so the join in Stop waits
        // for every queued row.
        if (queue_.empty()) return; // closing, nothing left
        std::vector<Item> batch = std::move(queue_.front());
        queue_.pop_front();
        writing_ = true;
        lock.unlock();
        changed_.notify_all();
        std::exception_ptr failed;
        try {
            for (const auto& item : batch) {
                if (item.mtimeNs == kNoTime) store_.Append(item.row);
                else store_.Append(item.row, [&](std::int64_t rowid) { side.Time(rowid, item.mtimeNs); });
            }
            // The batch's rows and their times are in the store when Finish returns.
            side.Flush();
        } catch (...) {
            failed = std::current_exception();
        }
        lock.lock();
        writing_ = false;
        if (failed) {
            failure_ = failed;
            // Dropping the waiting batches lets a blocked Send wake up and throw rather than wait
            // for rows that will not be written.
            queue_.clear();
        }
        changed_.notify_all();
    }
}

} // namespace vantaro
