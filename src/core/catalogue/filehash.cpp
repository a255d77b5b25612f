/*
 * Reads files for 128-bit XXH3 checksums and writes them into a catalogue. HashFile hashes one
 * file and judges from stat before and after whether the bytes belong to one version of it.
 * TFileHasher runs HashFile on a single reader thread behind a small mutex-guarded queue: callers
 * Push jobs, Take results and poll Idle, and the destructor drops pending jobs and joins.
 * HashCatalogueFiles scans the rows twice, first to total the bytes for progress, then to queue
 * each file past afterRowid, keeping known checksums without a read, and commits all writes in one
 * transaction.
 */
#include "core/catalogue/filehash.h"

#include <sqlite3.h>
#include <xxhash.h>
#if defined(__x86_64__) || defined(__i386__)
// The library's own choice of the widest vector unit the processor has (AVX2, AVX-512), as
// xxhsum makes it; the plain entry points use SSE2 only.
#include <xxh_x86dispatch.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vantaro {

namespace {

// Bytes per read, 1 MiB, also the size of each thread's reused buffer.
constexpr std::size_t kReadBytes = 1u << 20;

// Modification time in nanoseconds, the unit of mtimeNs.
std::int64_t TimeOf(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Closes the descriptor on every return path of HashFile; a negative value means none was opened.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Deleter so the XXH3 state is freed through the library.
struct StateFree {
    void operator()(XXH3_state_t* s) const { XXH3_freeState(s); }
};

} // namespace

THashResult HashFile(const THashJob& job, const std::atomic<bool>& stop, std::atomic<std::int64_t>& bytes) {
    THashResult r;
    r.id = job.id;
    r.size = job.size;
    r.path = job.path;
    // Never blocks on a pipe, never follows a link: only a regular file's own bytes count. A
    // device is not even opened: opening some (a tape, a watchdog) already does something.
    struct stat look {};
    // When lstat fails the open below decides; a missing file then counts as changed.
    if (::lstat(job.path.c_str(), &look) == 0 && !S_ISREG(look.st_mode)) {
        r.outcome = THashResult::NotRegular;
        return r;
    }
    Fd file{::open(job.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) {
        // O_NOFOLLOW on a link fails with ELOOP: the path became a link after the lstat.
        if (errno == ELOOP) {
            r.outcome = THashResult::NotRegular;
            return r;
        }
        r.error = std::strerror(errno);
        // A file that vanished is a change on the disc; any other failure is unreadable, with its
        // reason.
        r.outcome = errno == ENOENT ? THashResult::Changed : THashResult::Unreadable;
        return r;
    }
    struct stat before {};
    if (::fstat(file.fd, &before) != 0) {
        r.error = std::strerror(errno);
        return r;
    }
    if (!S_ISREG(before.st_mode)) {
        r.outcome = THashResult::NotRegular;
        return r;
    }
    // A job size below 0 or a time of kNoTime is not checked; otherwise both must equal what the
    // job was queued with.
    auto same = [&](const struct stat& st) {
        return (job.size < 0 || st.st_size == job.size) && (job.mtimeNs == kNoTime || TimeOf(st) == job.mtimeNs);
    };
    if (!same(before)) {
        r.outcome = THashResult::Changed;
        return r;
    }
    ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::unique_ptr<XXH3_state_t, StateFree> state(XXH3_createState());
    XXH3_128bits_reset(state.get());
    // One buffer per thread, allocated on first use and reused for every later file.
    static thread_local std::unique_ptr<unsigned char[]> buffer(new unsigned char[kReadBytes]);
    std::int64_t read = 0;
    for (;;) {
        // A stop is checked before each read, so a large file is given up within one 1 MiB read.
        if (stop.load(std::memory_order_relaxed)) {
            r.outcome = THashResult::Stopped;
            return r;
        }
        const ssize_t n = ::read(file.fd, buffer.get(), kReadBytes);
        if (n < 0) {
            // An interrupted read is retried.
            if (errno == EINTR) continue;
            r.error = std::strerror(errno);
            return r;
        }
        if (n == 0) break;
        XXH3_128bits_update(state.get(), buffer.get(), static_cast<std::size_t>(n));
        read += n;
        // Counted as it is read so progress moves during a large file.
        bytes.fetch_add(n, std::memory_order_relaxed);
    }
    struct stat after {};
    // Written to while it was read: the checksum is of no one version of it.
    if (::fstat(file.fd, &after) != 0 || read != before.st_size || after.st_size != before.st_size ||
        TimeOf(after) != TimeOf(before) || after.st_ctim.tv_sec != before.st_ctim.tv_sec ||
        after.st_ctim.tv_nsec != before.st_ctim.tv_nsec) {
        r.outcome = THashResult::Changed;
        return r;
    }
    // The canonical form gives a fixed byte order, so stored checksums compare alike on any
    // machine.
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(state.get()));
    std::memcpy(r.hash.data(), canonical.digest, 16);
    r.outcome = THashResult::Hashed;
    return r;
}

// The reader thread starts at once and waits for jobs.
TFileHasher::TFileHasher(const std::atomic<bool>& stop) : stop_(stop) {
    reader_ = std::thread([this] { Read(); });
}

TFileHasher::~TFileHasher() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Pending jobs are dropped; a file already being read is finished, then the thread exits
        // at its next wait.
        closing_ = true;
        jobs_.clear();
    }
    changed_.notify_all();
    reader_.join();
}

bool TFileHasher::Push(THashJob& job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Queued jobs and untaken results count together against kQueued, so results not yet taken
        // also hold back new work; on false the job is left untouched for a retry.
        if (jobs_.size() + results_.size() >= kQueued) return false;
        jobs_.push_back(std::move(job));
    }
    changed_.notify_all();
    return true;
}

void TFileHasher::Take(std::vector<THashResult>& out) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits at most 100 ms for a result, so callers' loops can check stop and report progress
    // while a long file is read.
    if (results_.empty()) changed_.wait_for(lock, std::chrono::milliseconds(100), [this] { return !results_.empty(); });
    for (auto& r : results_) out.push_back(std::move(r));
    results_.clear();
    lock.unlock();
    changed_.notify_all();
}

bool TFileHasher::Idle() {
    std::lock_guard<std::mutex> lock(mutex_);
    // busy_ covers the job taken off the queue but not yet in results, which neither list shows.
    return jobs_.empty() && !busy_ && results_.empty();
}

void TFileHasher::Read() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Sleeps until there is a job or closing; closing wins over queued jobs.
        changed_.wait(lock, [this] { return !jobs_.empty() || closing_; });
        if (closing_) return;
        THashJob job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        // The lock is released while hashing so Push and Take are not held up.
        lock.unlock();
        THashResult r = HashFile(job, stop_, bytes_);
        lock.lock();
        busy_ = false;
        results_.push_back(std::move(r));
        changed_.notify_all();
    }
}

} // namespace vantaro

namespace vantaro {

namespace {

// A transaction of its own on the store's connection, rolled back unless committed.
class THashTransaction {
public:
    // The store's own Commit runs first; BEGIN IMMEDIATE then takes SQLite's write lock at once,
    // so a busy catalogue fails here rather than at the first write.
    explicit THashTransaction(TCatalogueStore& store) : db_(store.Connection()) {
        store.Commit();
        if (const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr); rc != SQLITE_OK)
            throw CatalogueError(rc, std::string("无法写入光盘目录文件：") + sqlite3_errmsg(db_));
    }
    ~THashTransaction() {
        // Rolls back on every path that leaves without Commit, exceptions included.
        if (db_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void Commit() {
        sqlite3* db = db_;
        // Cleared before COMMIT so the destructor does not roll back again; a failed COMMIT is
        // rolled back here instead.
        db_ = nullptr;
        if (const int rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); rc != SQLITE_OK) {
            const std::string why = sqlite3_errmsg(db);
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw CatalogueError(rc, "无法写入光盘目录文件：" + why);
        }
    }

private:
    sqlite3* db_;
};

std::int64_t SizeOf(const std::string& digits) {
    // Only 1 to 18 decimal digits are accepted, so the value fits in int64; anything else gives
    // -1, e.g. "12a" or a 19-digit text.
    if (digits.empty() || digits.size() > 18) return -1;
    std::int64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

} // namespace

THashSummary HashCatalogueFiles(TCatalogueStore& store, std::int64_t afterRowid, const TKnownHash& known,
                                const std::atomic<bool>& stop, ImportObserver* observer) {
    THashSummary summary;
    std::string problem;
    TFileHash hash{};
    // The bytes to read, for the progress.
    std::int64_t total = 0;
    ScanWithSideRows(
        store,
        [&](const CatalogueRow& row, const TSideRow& side) {
            // known, when set, fills hash for rows whose checksum can be kept; those need no read
            // and add nothing to the total, and rows at or below afterRowid are left out.
            if (row.IsFile() && side.rowid > afterRowid && !(known && known(row, side, hash)))
                total += std::max<std::int64_t>(0, SizeOf(row.FileSizeCalculate));
            return true;
        },
        problem);

    // The transaction starts after the counting scan, so only the hashing pass writes under it.
    THashTransaction tx(store);
    TSideWriter writer(store.Connection());
    std::vector<THashResult> results;
    std::string last;
    {
        // In its own block so the hasher is destroyed, and its thread joined, before the commit.
        TFileHasher hasher(stop);
        auto drain = [&] {
            results.clear();
            hasher.Take(results);
            for (const auto& r : results) {
                // Only full checksums are written; a Stopped result is neither written nor counted
                // as skipped.
                if (r.outcome == THashResult::Hashed) {
                    writer.Hash(r.id, r.size, r.hash);
                    ++summary.hashed;
                } else if (r.outcome != THashResult::Stopped) {
                    ++summary.skipped;
                    if (observer) observer->HashSkipped(r.path, r.error);
                }
                last = r.path;
            }
            if (observer) observer->Hashing(hasher.BytesDone(), total, last);
        };
        ScanWithSideRows(
            store,
            [&](const CatalogueRow& row, const TSideRow& side) {
                // Returning false ends the scan.
                if (stop) return false;
                if (!row.IsFile() || side.rowid <= afterRowid) return true;
                if (known && known(row, side, hash)) {
                    // Kept checksums are written again through the same writer, counted as kept
                    // rather than hashed.
                    writer.Hash(side.rowid, SizeOf(row.FileSizeCalculate), hash);
                    ++summary.kept;
                    return true;
                }
                THashJob job{side.rowid, row.WholePath, SizeOf(row.FileSizeCalculate), side.mtimeNs};
                // When the queue is full, results are drained and the same job offered again,
                // since Push leaves it intact on failure.
                while (!hasher.Push(job)) {
                    drain();
                    if (stop) return false;
                }
                return true;
            },
            problem);
        while (!stop && !hasher.Idle()) drain();
    }
    // A stop still commits: checksums finished before it are kept, and stopped tells the caller.
    summary.stopped = stop;
    tx.Commit();
    return summary;
}

} // namespace vantaro
