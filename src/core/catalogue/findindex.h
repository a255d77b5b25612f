#pragma once
// Finding a name fragment in many catalogues at once through a trigram index kept in the cache
// folder. The index only narrows: every candidate is read back from its catalogue and tested
// with the batch search's own matcher, so the hits are exactly those the batch search gives.
#include "core/catalogue/batchsearch.h"
#include "core/catalogue/cataloguestore.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantaro {

// $XDG_CACHE_HOME/vantaro/findindex.db (XDG_CACHE_HOME defaults to ~/.cache). Empty when there
// is no home to put it in.
std::string DefaultFindIndexPath();

// Every catalogue under the folders (existing full paths), in walk order, each file once; the
// index file itself is passed over when it lies under one of them. Stops early when `stop` is set.
void CollectFindCatalogues(const std::vector<std::string>& folders, const std::atomic<bool>& stop,
                           std::vector<std::string>& out);

// The catalogue row behind a hit: the `ordinal`-th row (from 0) of the catalogue that matches the
// criteria, as long as it still makes the same hit; else the first row that makes that hit. False
// when no row does (the catalogue changed) or it cannot be read.
bool LocateBatchHit(const std::string& catalogue, const TBatchSearchCriteria& criteria, std::size_t ordinal,
                    const TBatchHit& hit, CatalogueRow& out);

// The text the index holds for a path or a fragment: ASCII letters lowered, every byte one
// character (bytes from 0x80 up, and NUL, as U+0100 + byte), so any bytes make valid UTF-8 and
// a byte trigram is a character trigram.
std::string FindIndexText(std::string_view bytes);

// Fragments shorter than this are answered by a scan.
constexpr std::size_t kFindIndexMinFragment = 3;

class TFindIndexObserver {
public:
    virtual ~TFindIndexObserver() = default;
    // Catalogue `index` of `count` is about to be indexed again.
    virtual void Indexing(std::size_t index, std::size_t count, const std::string& path) {
        (void)index; (void)count; (void)path;
    }
};

struct TFindIndexStats {
    std::size_t indexed = 0;  // catalogues (re)indexed by the call
    std::size_t current = 0;  // catalogues whose entry was up to date
    std::size_t direct = 0;   // catalogues read directly (log pending, changing, not indexable)
    std::size_t dropped = 0;  // entries of catalogues that are gone
    bool rebuilt = false;     // the index file was damaged and made anew
};

class TFindIndex {
public:
    TFindIndex();
    ~TFindIndex();
    TFindIndex(const TFindIndex&) = delete;
    TFindIndex& operator=(const TFindIndex&) = delete;

    // Opens (or creates) the index file, its folder made user-only. A file that is not a sound
    // index of ours is deleted and made anew. With `check`, the file's pages are checked too.
    // False with the reason in `error` when no index can be had there.
    bool Open(const std::string& file, std::string& error, bool check = false);

    // Brings the entries of these catalogue files up to date and drops the entries of files that
    // are gone. Catalogues that cannot be indexed are left to be read directly.
    TFindIndexStats Refresh(const std::vector<std::string>& catalogues, const std::atomic<bool>& stop,
                            TFindIndexObserver* observer = nullptr);

    // SearchCatalogues over these catalogues (every one ticked), answered through the index where
    // it can be: same hits, same order, same failures. A catalogue changed since it was indexed is
    // indexed again first. With a `limit`, the search ends after that many hits (the first ones).
    TBatchSearchOutcome Search(const std::vector<std::string>& catalogues, const TBatchSearchCriteria& criteria,
                               const std::atomic<bool>& stop, TBatchSearchObserver& observer,
                               TFindIndexStats* stats = nullptr, std::size_t limit = 0);

    // What happened to the index file at Open, for tests and the command's messages.
    bool WasRebuilt() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vantaro
