/*
 * Lets a second thread read catalogue lines ahead of the one being reported, keeping each result
 * in a per-line slot guarded by one mutex. A slot goes Free, Reading, Ready, Taken; the worker and
 * Take both claim Free lines through NextFree, and Take moves the cursor that bounds how far ahead
 * the worker may read.
 */
#include "core/catalogue/batchsearch_ahead.h"

#include <system_error>

namespace vantaro {

TScanAhead::TScanAhead(const std::vector<bool>& wanted, Prepare prepare, const std::atomic<bool>& stop)
    : prepare_(std::move(prepare)), stop_(stop), slots_(wanted.size()) {
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (!wanted[i]) slots_[i].state = TState::Taken;
    try {
        thread_ = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
        // No thread to be had: the caller reads every line itself.
    }
}

TScanAhead::~TScanAhead() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        quit_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::size_t TScanAhead::NextFree() {
    while (next_ < slots_.size() && slots_[next_].state != TState::Free) ++next_;
    return next_;
}

void TScanAhead::Read(std::size_t line, std::unique_lock<std::mutex>& hold) {
    slots_[line].state = TState::Reading;
    // Unlocked so Take can proceed meanwhile; the Reading state keeps the line from being claimed
    // twice.
    hold.unlock();
    auto scan = std::make_unique<TPreparedScan>();
    try {
        prepare_(line, *scan);
    } catch (...) {
        scan = std::make_unique<TPreparedScan>(); // read in its turn, where a failure is reported
    }
    hold.lock();
    slots_[line].scan = std::move(scan);
    slots_[line].state = TState::Ready;
    changed_.notify_all();
}

void TScanAhead::Work() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!quit_ && !stop_.load(std::memory_order_relaxed)) {
        const std::size_t line = NextFree();
        if (line >= slots_.size()) return;
        if (line - cursor_ > kLinesAhead) {
            changed_.wait(hold);
            continue;
        }
        Read(line, hold);
    }
}

std::unique_ptr<TPreparedScan> TScanAhead::Take(std::size_t line) {
    std::unique_lock<std::mutex> hold(lock_);
    if (line > cursor_) {
        cursor_ = line;
        changed_.notify_all(); // room ahead for the other thread
    }
    for (;;) {
        TSlot& slot = slots_[line];
        switch (slot.state) {
        case TState::Free:
        // Claiming a Free line keeps the worker off it; null tells the caller to read it.
        case TState::Taken: slot.state = TState::Taken; return nullptr;
        case TState::Ready: slot.state = TState::Taken; return std::move(slot.scan);
        case TState::Reading: break;
        }
        // Instead of idling, the caller reads a later free line within range itself.
        const std::size_t later = NextFree();
        if (later < slots_.size() && later - line <= kLinesAhead && !stop_.load(std::memory_order_relaxed))
            Read(later, hold);
        else
            changed_.wait(hold);
    }
}

} // namespace vantaro
