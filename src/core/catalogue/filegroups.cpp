/*
 * Builds a TCatalogueFileGroups in two stages. A TBuilder gathers each file row's folder index and
 * texts in table order, either from the store's own scan or from the batch-search page reader.
 * Finish then places them into one array with a contiguous range per folder. Keep copies every
 * text into arena blocks whose bytes never move, so the File views stay valid as long as the
 * object lives. Lookups find a folder's range in a hash map and walk it.
 */
#include "core/catalogue/filegroups.h"

#include "core/catalogue/batchsearch_reader.h"

#include <atomic>
#include <cstring>

namespace vantaro {

// Short texts are packed into the current block, a new one started when it lacks room; blockUsed_
// starts at kBlockSize so the first text opens the first block. Longer texts get an allocation of
// their own, and empty ones take no space.
std::string_view TCatalogueFileGroups::Keep(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > kBlockSize) {
        large_.push_back(std::make_unique<char[]>(text.size()));
        std::memcpy(large_.back().get(), text.data(), text.size());
        return {large_.back().get(), text.size()};
    }
    if (blockUsed_ + text.size() > kBlockSize) {
        blocks_.push_back(std::make_unique<char[]>(kBlockSize));
        blockUsed_ = 0;
    }
    char* at = blocks_.back().get() + blockUsed_;
    std::memcpy(at, text.data(), text.size());
    blockUsed_ += text.size();
    return {at, text.size()};
}

// Collects the file rows in table order, then sorts them into their groups.
class TCatalogueFileGroups::TBuilder {
public:
    void Reserve(size_t rows) {
        folders_.reserve(rows);
        rows_.reserve(rows);
    }
    void Add(int32_t folder, std::string_view wholePath, std::string_view sizeShow) {
        folders_.push_back(folder);
        rows_.push_back({out_.Keep(wholePath), out_.Keep(sizeShow)});
    }
    TCatalogueFileGroups Finish() {
        // Counting sort by folder keeps table order inside each group.
        for (int32_t f : folders_) ++out_.groups_[f].end;
        // The first pass counted each group's size into end; this turns counts into starting
        // offsets, e.g. counts 3 and 2 give ranges starting at 0 and 3, with end reset to begin to
        // serve as the write cursor.
        uint32_t next = 0;
        for (auto& [folder, range] : out_.groups_) {
            range.begin = next;
            next += range.end;
            range.end = range.begin;
        }
        out_.files_.resize(rows_.size());
        // Second pass: each row goes to its group's cursor, so afterwards end is one past the
        // group's last row.
        for (size_t i = 0; i < rows_.size(); ++i) out_.files_[out_.groups_[folders_[i]].end++] = rows_[i];
        return std::move(out_);
    }

private:
    TCatalogueFileGroups out_;
    std::vector<int32_t> folders_; // parallel to rows_, in table order
    std::vector<File> rows_;
};

TCatalogueFileGroups TCatalogueFileGroups::Read(const TCatalogueStore& store, const std::function<bool()>& progress) {
    TBuilder build;
    size_t seen = 0;
    store.Scan([&](const CatalogueRow& row) {
        if (row.IsFile()) build.Add(row.PAssocInd, row.WholePath, row.FileSizeShow);
        // Returning false stops the scan; progress is asked only every 4096 rows, and the rows
        // read so far are still grouped.
        return !(progress && ++seen % 4096 == 0 && !progress());
    });
    return build.Finish();
}

TCatalogueFileGroups TCatalogueFileGroups::ReadFile(const std::string& path, const std::function<bool()>& progress) {
    struct Rows : TCatalogueScanEvents {
        TBuilder build;
        const std::function<bool()>* progress = nullptr;
        std::atomic<bool> stop{false};
        // The count costs a walk over the pages; growing a million rows by doubling costs more.
        void Opened(std::int64_t count) override {
            if (count > 0) build.Reserve(static_cast<size_t>(count));
        }
        void Hit(const TBatchRowView& row, std::string_view sizeShow) override {
            // Only rows whose sAssocInd is kNoAssocInd are kept as files.
            if (row.sAssocInd == kNoAssocInd) build.Add(row.pAssocInd, row.wholePath, sizeShow);
        }
        void Progress(std::int64_t) override {
            // A false answer raises the stop flag the row loop watches, ending the read.
            if (*progress && !(*progress)()) stop.store(true, std::memory_order_relaxed);
        }
    } rows;
    rows.progress = &progress;
    const TBatchRowMatcher everyRow{TBatchSearchCriteria{}};
    TCatalogueRowLoop loop(everyRow, rows.stop, rows);
    std::string error;
    // A failure of the read becomes a CatalogueError with code 0 and the reader's message.
    if (!ScanCatalogueForSearch(path, loop, rows, error)) throw CatalogueError(0, error);
    return rows.build.Finish();
}

size_t TCatalogueFileGroups::CountOf(int32_t folder) const {
    auto it = groups_.find(folder);
    // end minus begin is the group's size; a folder with no files gives 0.
    return it == groups_.end() ? 0 : it->second.end - it->second.begin;
}

void TCatalogueFileGroups::ForEach(int32_t folder, const std::function<void(const File&)>& visit) const {
    auto it = groups_.find(folder);
    if (it == groups_.end()) return;
    for (uint32_t i = it->second.begin; i < it->second.end; ++i) visit(files_[i]);
}

} // namespace vantaro
