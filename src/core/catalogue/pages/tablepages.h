#pragma once
// Reads the rows of the catalogue table straight from the pages of a SQLite file held in memory,
// in rowid order, the way SQLite itself stores them. The caller makes sure that the file is stable
// and whole: no write-ahead log or rollback journal pending, and a shared lock where one is taken.
//
// Everything that is not plainly a catalogue as the store writes it is refused before the first
// row is handed out (Init, CatalogueRoot, CountRows), so that the caller can let SQLite read the
// file instead; only damage inside a row's own bytes shows up while ScanRows runs, and a caller
// that holds back what ScanRows reports until it ends can skip CountRows.
//
// Its contract is tests/core/catalogue/batchsearch_pages_test.cpp: whatever the file, the rows,
// counts and failures must be those that reading through SQLite (batchsearch_reader) gives.
// The parts: records.h (record decoding), schema.cpp (header and schema check), treewalk.h/.cpp
// (the b-tree walk and the scan), prefetch.h/.cpp (the second thread).
#include "core/catalogue/batchsearch_reader.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantaro {

class TTablePages {
public:
    TTablePages();
    ~TTablePages();
    TTablePages(const TTablePages&) = delete;
    TTablePages& operator=(const TTablePages&) = delete;

    // `data` is the whole database file. False for a header this reader does not take: not
    // SQLite 3, an odd page size or payload fractions, a text encoding other than UTF-8, a
    // file shorter than the header says.
    bool Init(const unsigned char* data, std::size_t size);
    // The same for a file of `size` bytes read through `read` (false when a read fails) a few
    // hundred pages at a time into buffers kept for the whole scan, so that the memory taken
    // stays the same whatever the file's size. `read` is called from two threads at once.
    // `whole` reads it in one piece instead, for a small file to be walked twice (counted, then
    // scanned).
    using ReadAt = std::function<bool(unsigned char* to, std::size_t bytes, std::uint64_t offset)>;
    bool Init(ReadAt read, std::size_t size, bool whole = false);
    // The file's first 100 bytes as Init read them.
    const unsigned char* Header() const { return header_; }

    // Root page of the table "Catalogue" when the schema declares it with our five columns in
    // order and nothing that changes how its rows are stored; 0 otherwise.
    std::uint32_t CatalogueRoot();
    // After CatalogueRoot: everything of the file that SQLite's loading of the schema depends on
    // (the header's fields but for its counters, every schema row whole, whether each root page
    // lies within the file), so that its verdict on one file holds for every file with the same
    // key. Null when the schema is not plainly that: more than page 1, or a row that spills.
    const std::string* SchemaKey() const { return schemaKeyOk_ ? &schemaKey_ : nullptr; }

    // Number of rows of the table at `root` after checking every page, cell and record header as
    // the scan will read them; -1 when anything is damaged (bad page number, wrong page kind, a
    // page seen twice, a cell outside its page, a record whose fields do not fit ...).
    std::int64_t CountRows(std::uint32_t root);
    // Number of rows from the pages alone, checking the tree but no cell or record; -1 when a
    // page is damaged.
    std::int64_t CountCells(std::uint32_t root);

    // Runs every row through `loop` with SAssocInd, PAssocInd, WholePath and FileSizeCalculate in
    // the view and FileSizeShow beside it, as SQLite's column accessors would give them; a row
    // whose path the loop does not need is skipped without the rest being read. Stops early when
    // the loop says so. False with `error` set when a row's bytes are damaged.
    bool ScanRows(std::uint32_t root, TCatalogueRowLoop& loop, std::string& error);

private:
    class TQuietPages;
    // Leaves are read in windows small enough to stay in the processor's cache between the copy
    // and the scan; a whole number of pages of any size.
    static constexpr std::size_t kWindowBytes = 64u << 10;

    bool CheckHeader(const unsigned char* header);
    // A second thread for a walk that can use one (loop null: the count); null otherwise.
    std::unique_ptr<TQuietPages> Helper(const TCatalogueRowLoop* loop);
    // A page for the time it takes to read its cells: the leaves, read front to back. A page the
    // walk expects to be an inner one is read alone into `single` unless the window holds it:
    // inner pages lie among the leaves, and a window moved to one would be read again for the
    // next leaf.
    // `run`, when not 0, is how many pages from this one on the walk will want next.
    const unsigned char* Page(std::uint32_t number, std::vector<unsigned char>* single = nullptr,
                              std::uint32_t run = 0);
    bool InWindow(std::uint32_t number) const { return number >= windowFirst_ && number - windowFirst_ < windowPages_; }
    // A page that stays valid while other pages are read: the tree's inner pages (one buffer per
    // level) and overflow pages.
    const unsigned char* KeptPage(std::uint32_t number, std::vector<unsigned char>& keep);
    template <class OnLeaf> bool Walk(std::uint32_t root, OnLeaf&& onLeaf);
    // Calls onRecord(payload, size) for every cell of a table leaf page; false when damaged.
    template <class OnRecord> bool Cells(const unsigned char* page, const unsigned char* header, OnRecord&& onRecord);
    bool Row(const unsigned char* payload, std::size_t size);

    const unsigned char* data_ = nullptr; // the whole file, or null when it is read in windows
    std::size_t size_ = 0;
    ReadAt read_;
    class TWindow;
    std::unique_ptr<TWindow> window_;
    std::uint32_t windowFirst_ = 0; // page number of the window's first page
    std::uint32_t windowPages_ = 0;
    std::vector<std::vector<unsigned char>> levels_;
    std::vector<unsigned char> overflow_;
    std::uint32_t pageSize_ = 0;
    std::uint32_t usable_ = 0;
    std::uint32_t pageCount_ = 0;
    TCatalogueRowLoop* loop_ = nullptr;
    TQuietPages* quiet_ = nullptr;      // while a walk has a second thread
    std::int64_t quietCells_ = 0;       // rows of the leaves it passed over for CountCells
    bool stopped_ = false;
    std::string payload_;               // rows that spill onto overflow pages are gathered here
    std::string textA_, textB_, textC_; // numbers stored where text is expected
    unsigned char header_[100] = {};    // the file's first 100 bytes, as Init found them
    std::string schemaKey_;
    bool schemaKeyOk_ = false;
};

} // namespace vantaro
