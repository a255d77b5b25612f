/*
 * Reporters that throttle the core's callbacks before they cross to the user-interface thread.
 * CountReporter passes on the running folder and file counts at most every 50 ms, and TCountThread
 * ends with one last report of the totals. BatchReporter gathers rows and steps into a
 * TImportBatch and sends it at each 50 ms step, at 20000 rows, or ahead of a checksum report.
 * TImportThread::run opens the store or a new catalogue file, runs Import through it, and flushes
 * once more at the end so no rows are left behind.
 */
#include "gui/catalogue/importthreads.h"

#include "core/catalogue/filehash.h"
#include "core/catalogue/newcatalogue.h"
#include "gui/common/qtext.h"

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBatchInterval = std::chrono::milliseconds(50);
// A batch goes out at this many rows even within 50 ms, which bounds what one signal carries.
constexpr size_t kBatchRowsMax = 20000;

class CountReporter : public vantaro::ImportObserver {
public:
    explicit CountReporter(TCountThread* thread) : thread_(thread) {}
    // The core passes running totals, so they are stored, not added.
    void FolderCounted(int64_t n) override {
        folders = n;
        Maybe();
    }
    void FileCounted(int64_t n) override {
        files = n;
        Maybe();
    }
    void Flush() {
        emit thread_->countsChanged(folders, files);
        last_ = Clock::now();
    }
    int64_t folders = 0, files = 0;

private:
    void Maybe() {
        if (Clock::now() - last_ >= kBatchInterval) Flush();
    }
    TCountThread* thread_;
    // The clock starts at construction, so the first report waits 50 ms.
    Clock::time_point last_ = Clock::now();
};

class BatchReporter : public vantaro::ImportObserver {
public:
    explicit BatchReporter(TImportThread* thread) : thread_(thread) {}
    void RowAdded(const vantaro::CatalogueRow& row) override {
        batch_.rows.push_back(row);
        if (batch_.rows.size() >= kBatchRowsMax) Flush();
    }
    // Only steps check the clock, so a timed batch always carries the path looked at last.
    void Step(const std::string& path) override {
        ++batch_.steps;
        batch_.lastPath = path;
        if (Clock::now() - last_ >= kBatchInterval) Flush();
    }
    void Hashing(int64_t done, int64_t total, const std::string& path) override {
        // Reports inside 50 ms are dropped, except the final one with done equal to total.
        // lastHash_ starts as a default time point, so the first report is not held back.
        if (done < total && Clock::now() - lastHash_ < kBatchInterval) return;
        Flush(); // the rows and steps before the checksums reach the window first
        lastHash_ = Clock::now();
        emit thread_->hashing(done, total, toQ(path));
    }
    void HashSkipped(const std::string&, const std::string&) override { ++unhashed; }
    void Flush() {
        // The interval restarts even when there is nothing to send.
        last_ = Clock::now();
        if (batch_.rows.empty() && batch_.steps == 0) return;
        // The queued signal takes its own copy, so the batch can be reset at once.
        emit thread_->batchReady(batch_);
        batch_ = TImportBatch{};
    }
    int64_t unhashed = 0;

private:
    TImportThread* thread_;
    TImportBatch batch_;
    Clock::time_point last_ = Clock::now();
    Clock::time_point lastHash_{};
};

} // namespace

TCountThread::TCountThread(vantaro::ImportOptions options, TStopFlag stop)
    : options_(std::move(options)), stop_(std::move(stop)) {
    setObjectName("TCountThread");
}

// The totals go into the public fields before the last flush. That flush sends them even if the
// last throttled report was more recent than 50 ms.
void TCountThread::run() {
    CountReporter reporter(this);
    vantaro::ImportCounts counts = vantaro::CountFolderTree(options_, *stop_, &reporter);
    FolderCount = counts.folders;
    FileCount = counts.files;
    reporter.folders = counts.folders;
    reporter.files = counts.files;
    reporter.Flush();
}

TImportThread::TImportThread(Job job, TStopFlag stop) : job_(std::move(job)), stop_(std::move(stop)) {
    setObjectName("TImportThread");
    // TImportBatch must be registered to travel through queued connections.
    qRegisterMetaType<TImportBatch>();
}

void TImportThread::Import(vantaro::TCatalogueStore& store, vantaro::ImportObserver* reporter) {
    // cleared is emitted before any row, so the window empties its tree before the first batch
    // arrives.
    if (job_.clearFirst) {
        store.Clear();
        emit cleared();
    }
    if (job_.fileMode) {
        // The last rowid before the list goes in is read only when hashing, and is given to
        // HashCatalogueFiles as its starting point. No hashing starts after a stop.
        const std::int64_t before = job_.options.hashFiles ? vantaro::LastRowid(store) : 0;
        vantaro::ImportFileList(store, job_.options.startFolder, job_.fileNames, job_.target, reporter);
        if (job_.options.hashFiles && !stop_->load())
            vantaro::HashCatalogueFiles(store, before, {}, *stop_, reporter);
    } else
        vantaro::ImportFolderTree(store, job_.options, job_.target, *stop_, reporter);
}

void TImportThread::run() {
    BatchReporter reporter(this);
    // The rows go to the temporary file, and options.catalogueFile names that file. Errors from
    // Import are caught inside, so Finish still runs.
    if (job_.newFile) {
        try {
            vantaro::TNewCatalogueFile file(job_.cataloguePath, job_.overwrite);
            job_.options.catalogueFile = file.TemporaryFile();
            try {
                Import(file.Store(), &reporter);
            } catch (const vantaro::CatalogueError& e) {
                error_ = e.what();
            }
            stopped_ = stop_->load();
            using Ending = vantaro::TNewCatalogueFile::Ending;
            // Complete only when there is no error and no stop. For example, a user stop gives
            // Partial. A false result from Finish means the file at cataloguePath was left as it
            // was.
            fileKept_ = !file.Finish(error_.empty() && !stopped_ ? Ending::Complete : Ending::Partial);
        } catch (const vantaro::CatalogueError& e) {
            // A failure to create or finish the file keeps any earlier error, and counts as the
            // file kept.
            if (error_.empty()) error_ = e.what();
            fileKept_ = true;
        }
        // The last flush follows the file's end, so the final rows and steps still reach the
        // window.
        reporter.Flush();
        unhashed_ = reporter.unhashed;
        return;
    }
    // The inner catch lets the store be closed after a failed import. The outer catch covers Open
    // and Close and keeps the first error.
    try {
        vantaro::TCatalogueStore store =
            vantaro::TCatalogueStore::Open(job_.cataloguePath, vantaro::TCatalogueStore::Access::ReadWrite);
        try {
            job_.options.catalogueFile = store.FilePath();
            Import(store, &reporter);
        } catch (const vantaro::CatalogueError& e) {
            error_ = e.what();
        }
        // The rows written so far stay, whatever ended the walk.
        store.Close();
    } catch (const vantaro::CatalogueError& e) {
        if (error_.empty()) error_ = e.what();
    }
    stopped_ = stop_->load();
    reporter.Flush();
    unhashed_ = reporter.unhashed;
}
