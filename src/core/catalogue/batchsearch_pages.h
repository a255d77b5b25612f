#pragma once
// Reads the rows of one table straight from the pages of a SQLite file held in memory, in rowid
// order, the way SQLite itself stores them. The caller must hold a read transaction on the file
// through SQLite and make sure no write-ahead log is in use, so that the file is stable and whole.
#include "catalogue/batchsearch.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vantaro {

class TTablePages {
public:
    // `data` is the whole database file. Fails (with a reason) for a layout it does not read:
    // a text encoding other than UTF-8, an odd page size.
    bool Init(const unsigned char* data, std::size_t size, std::string& error);

    // Number of rows of the table whose b-tree starts at `root`; -1 with `error` set if damaged.
    std::int64_t CountRows(std::uint32_t root, std::string& error) const;

    // Hands every row of the table to `visit`, whose columns 0..4 are SAssocInd, PAssocInd,
    // WholePath, FileSizeCalculate and FileSizeShow read from record columns 0, 1, 2, 4 and 3.
    // Returns false with `error` set when the pages are damaged; stops early when visit says so.
    bool ScanRows(std::uint32_t root,
                  const std::function<bool(const TBatchRowView& row, std::string_view sizeShow)>& visit,
                  std::string& error);

private:
    const unsigned char* Page(std::uint32_t number) const;
    bool Walk(std::uint32_t page, int depth, std::string& error);
    bool Leaf(const unsigned char* page, const unsigned char* header, std::string& error);
    bool Row(const unsigned char* payload, std::size_t size, std::string& error);
    std::int64_t Count(std::uint32_t page, int depth, std::string& error) const;

    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::uint32_t pageSize_ = 0;
    std::uint32_t usable_ = 0;
    std::uint32_t pageCount_ = 0;
    const std::function<bool(const TBatchRowView&, std::string_view)>* visit_ = nullptr;
    bool stopped_ = false;
    std::string payload_;   // rows that spill onto overflow pages are gathered here
    std::string textA_, textB_, textC_; // numbers stored where text is expected
};

} // namespace vantaro
