#include "core/catalogue/pages/prefetch.h"

#include "core/catalogue/pages/records.h"

#include <memory>
#include <system_error>

namespace vantaro {

namespace pages {

int QuietLeafRows(const unsigned char* page, std::uint32_t pageSize, std::uint32_t usable,
                  const TCatalogueRowLoop* loop) {
    const std::uint32_t cells = Be16(page + 3);
    if (page[0] != kLeafTable || cells < 1 || cells > (pageSize - 8) / 6 || 8 + 2 * cells > usable) return -1;
    if (!loop) return static_cast<int>(cells);
    // Most pages are settled by one look at all their bytes, the others row by row.
    const bool mayHit = loop->NeedsRowsIn({reinterpret_cast<const char*>(page), usable});
    if (!mayHit) {
        const int rows = PlainLeafRows(page, page, usable);
        if (rows >= 0) return rows;
    }
    const unsigned char* end = page + usable;
    const std::uint64_t maxLocal = usable - 35;
    for (std::uint32_t c = 0; c < cells; ++c) {
        const std::uint32_t at = Be16(page + 8 + 2 * c);
        if (at < 8 + 2 * cells || at >= usable) return -1;
        const unsigned char* p = page + at;
        std::uint64_t total = 0, rowid = 0, pathType = 0, pathAt = 0;
        const int n = Varint(p, end, total);
        const int m = n ? Varint(p + n, end, rowid) : 0;
        if (!m) return -1;
        p += n + m;
        if (total > maxLocal || static_cast<std::uint64_t>(end - p) < total) return -1;
        if (!RecordFits(p, static_cast<std::size_t>(total), pathType, pathAt) || pathType < 12) return -1;
        if (mayHit && loop->NeedsRow(PathBytes(p, pathType, pathAt))) return -1;
    }
    return static_cast<int>(cells);
}

} // namespace pages

void TTablePages::TQuietPages::Run() {
    const std::uint32_t pageSize = pages_.pageSize_;
    const std::uint32_t windowPages = windowPages_;
    const auto window = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(windowPages) * pageSize);
    std::uint32_t number = first_;
    const std::uint32_t last = pages_.pageCount_;
    while (number <= last && !quit_.load(std::memory_order_relaxed)) {
        const std::uint32_t pages = std::min(windowPages, last - number + 1);
        if (pages_.read_(window.get(), static_cast<std::size_t>(pages) * pageSize,
                         static_cast<std::uint64_t>(number - 1) * pageSize)) {
            for (std::uint32_t k = 0; k < pages; ++k)
                rows_[number + k - first_] =
                    pages::QuietLeafRows(window.get() + static_cast<std::size_t>(k) * pageSize, pageSize,
                                  pages_.usable_, loop_);
        }
        number += pages;
        done_.store(number, std::memory_order_release);
        done_.notify_one();
    }
    done_.store(last + 1, std::memory_order_release); // nothing more comes: the rest reads -1
    done_.notify_one();
}

std::unique_ptr<TTablePages::TQuietPages> TTablePages::Helper(const TCatalogueRowLoop* loop) {
    // Worth a second thread only for a file read in windows, of a megabyte or more (starting one
    // costs more than reading a smaller file), and, for a search, one that can rule pages out by
    // their bytes.
    if (data_ || static_cast<std::uint64_t>(pageCount_) * pageSize_ < kOneThreadBytes || (loop && loop->NeedsRowsIn({})))
        return nullptr;
    try {
        return std::make_unique<TQuietPages>(*this, loop, pageCount_ / 2 + 1);
    } catch (const std::system_error&) {
        return nullptr; // no thread to be had: one reads it all
    }
}

} // namespace vantaro
