#pragma once
// Catalogues of a batch search read before their turn: while one catalogue is read and reported,
// a second thread reads the next ones and keeps what they gave until the reports reach them, so
// that a list of many small catalogues keeps two cores busy and is still reported in order.
#include "core/catalogue/batchsearch.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vantaro {

// What one catalogue read before its turn gave, to be reported when its turn comes.
struct TPreparedScan {
    bool missing = false; // its file was not there: the line is passed over
    bool taken = false;   // read (whole or up to a stop); otherwise it is read in its turn
    std::int64_t rowCount = -1;
    // Progress as it came: the rows done, and how many hits had been found by then.
    std::vector<std::pair<std::int64_t, std::size_t>> progress;
    std::vector<TBatchHit> hits;
    std::int64_t rowsDone = 0;
    bool stopped = false;
};

class TScanAhead {
public:
    // How far past the line being reported catalogues are read: what they hold waits in memory.
    static constexpr std::size_t kLinesAhead = 4;
    // The most a catalogue read ahead may hold in hits (roughly, in bytes); one that finds more is
    // read again in its turn, its hits reported as they come.
    static constexpr std::size_t kMaxHitBytes = 4u << 20;

    // `prepare(line, into)` reads one line; it runs on either thread, once per line, and must
    // leave `into.taken` false for a line it did not read whole. Lines not `wanted` are never read.
    using Prepare = std::function<void(std::size_t line, TPreparedScan& into)>;
    // Starts the second thread; `stop` ends its work as it ends the search's.
    TScanAhead(const std::vector<bool>& wanted, Prepare prepare, const std::atomic<bool>& stop);
    ~TScanAhead();
    TScanAhead(const TScanAhead&) = delete;
    TScanAhead& operator=(const TScanAhead&) = delete;

    // For each wanted line in turn: what was read of it before, or null when nothing was and the
    // caller reads it now. A line still being read on the other thread is waited for; meanwhile
    // the caller reads a later line itself.
    std::unique_ptr<TPreparedScan> Take(std::size_t line);

private:
    enum class TState : unsigned char { Free, Reading, Ready, Taken };
    struct TSlot {
        TState state = TState::Free;
        std::unique_ptr<TPreparedScan> scan;
    };
    // The first line nobody has read or taken; past the end when there is none.
    std::size_t NextFree();
    // Reads `line` without the lock, which `hold` holds before and after.
    void Read(std::size_t line, std::unique_lock<std::mutex>& hold);
    void Work();

    Prepare prepare_;
    const std::atomic<bool>& stop_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<TSlot> slots_;
    std::size_t next_ = 0;   // lines before it are not Free
    std::size_t cursor_ = 0; // the line being reported
    bool quit_ = false;
    std::thread thread_;
};

} // namespace vantaro
