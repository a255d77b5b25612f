#pragma once
// Content checksums (XXH3-128) of whole files, read front to back in large reads on a reader
// thread of its own, so that the caller's thread (the catalogue's writer) is never held up by
// the disc. Memory stays the same whatever the sizes: one read buffer and a short queue.
#include "core/catalogue/importwalk.h"
#include "core/catalogue/sidetables.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantaro {

struct THashJob {
    std::int64_t id = 0;             // the caller's, handed back with the result
    std::string path;
    std::int64_t size = -1;          // what the file must still have: else the result is Changed
    std::int64_t mtimeNs = kNoTime;  // likewise, when known
};

struct THashResult {
    enum Outcome {
        Hashed,     // hash holds the checksum of exactly the bytes of that size and time
        Changed,    // the file's size or time is not (or no longer) the one given
        NotRegular, // a link, a device, a pipe: no content to vouch for
        Unreadable, // could not be opened or read; error says why
        Stopped
    };
    std::int64_t id = 0;
    std::int64_t size = -1; // the job's
    std::string path;       // the job's
    Outcome outcome = Unreadable;
    TFileHash hash{};
    std::string error;
};

// The checksum of one file on the calling thread; `bytes` grows as it is read.
THashResult HashFile(const THashJob& job, const std::atomic<bool>& stop, std::atomic<std::int64_t>& bytes);

class TFileHasher {
public:
    explicit TFileHasher(const std::atomic<bool>& stop);
    ~TFileHasher(); // drops what is still queued and waits for the file being read
    TFileHasher(const TFileHasher&) = delete;
    TFileHasher& operator=(const TFileHasher&) = delete;

    // Queues a job; false, leaving it, when the queue is full (take results, then try again).
    bool Push(THashJob& job);
    // Moves finished results to `out`; waits up to a tenth of a second for one when there are none.
    void Take(std::vector<THashResult>& out);
    // Nothing queued, nothing being read, nothing left to take.
    bool Idle();
    std::int64_t BytesDone() const { return bytes_.load(std::memory_order_relaxed); }

private:
    static constexpr std::size_t kQueued = 32;
    void Read();

    const std::atomic<bool>& stop_;
    std::atomic<std::int64_t> bytes_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<THashJob> jobs_;
    std::vector<THashResult> results_;
    bool busy_ = false;
    bool closing_ = false;
    std::thread reader_;
};

// A checksum the caller already has for a row (one the catalogue held for the same file, size and
// time); false when the file must be read.
using TKnownHash = std::function<bool(const CatalogueRow& row, const TSideRow& side, TFileHash& hash)>;

struct THashSummary {
    std::int64_t hashed = 0;     // files read
    std::int64_t kept = 0;       // checksums taken over from `known`
    std::int64_t skipped = 0;    // changed while read, unreadable, or no regular file: no checksum
    bool stopped = false;
};

// Stores the checksum of every file row after rowid `afterRowid` whose file is still the one the
// row describes (its size and modification time). Reports progress in bytes through
// observer->Hashing. Throws CatalogueError when the store cannot be written.
THashSummary HashCatalogueFiles(TCatalogueStore& store, std::int64_t afterRowid, const TKnownHash& known,
                                const std::atomic<bool>& stop, ImportObserver* observer);

} // namespace vantaro
