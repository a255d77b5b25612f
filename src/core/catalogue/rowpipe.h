#pragma once
// Hands the rows of an import to a writer thread, so the folder walk (on one core) and SQLite (on
// the other) run side by side. At most a few batches wait between them: memory stays flat.
#include "core/catalogue/cataloguestore.h"
#include "core/catalogue/sidetables.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vantaro {

class TRowPipe {
public:
    // The store is the writer's alone until Finish or destruction.
    explicit TRowPipe(TCatalogueStore& store);
    ~TRowPipe(); // writes what was handed over, then lets the writer go; errors are dropped here
    TRowPipe(const TRowPipe&) = delete;
    TRowPipe& operator=(const TRowPipe&) = delete;

    // Queues a row. Throws the writer's CatalogueError once a write has failed; rows queued
    // after the failure are not written.
    void Append(const CatalogueRow& row, std::int64_t mtimeNs = kNoTime);
    // Waits until every queued row has been appended (not committed), then rethrows a failure.
    void Finish();

private:
    static constexpr size_t kBatchRows = 4096;
    static constexpr size_t kMaxBatches = 4;

    struct Item {
        CatalogueRow row;
        std::int64_t mtimeNs;
    };
    void Send();
    void Write();
    void Stop();

    TCatalogueStore& store_;
    std::vector<Item> filling_;
    std::deque<std::vector<Item>> queue_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closing_ = false;
    bool writing_ = false;
    std::exception_ptr failure_;
    std::thread writer_;
};

} // namespace vantaro
