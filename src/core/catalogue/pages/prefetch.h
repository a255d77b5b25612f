#pragma once
// The second thread of a walk over a file read in windows.
#include "core/catalogue/pages/tablepages.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace vantaro {

namespace pages {
// The rows of a table leaf (not page 1) when the scan would pass over every one of them unread:
// the page is sound as the walk and the cell reading check it, each row lies wholly in the page
// with a sound record whose path is text, and the page's bytes hold nothing the loop could match.
// Without a loop, for the count, the rows of any leaf the walk takes. -1 for any other page; the
// walk then reads it itself, and finds any damage there.
int QuietLeafRows(const unsigned char* page, std::uint32_t pageSize, std::uint32_t usable,
                  const TCatalogueRowLoop* loop);
} // namespace pages

// Looks at the later half of a file read in windows on a second thread, while the scan works
// through the earlier half, so that each core copies and checks half of the pages.
class TTablePages::TQuietPages {
public:
    TQuietPages(const TTablePages& pages, const TCatalogueRowLoop* loop, std::uint32_t first)
        : pages_(pages), loop_(loop), first_(first),
          windowPages_(std::max<std::uint32_t>(1, static_cast<std::uint32_t>(kWindowBytes / pages.pageSize_))),
          leadPages_(std::max<std::uint32_t>(2 * windowPages_, static_cast<std::uint32_t>(kLeadBytes / pages.pageSize_))),
          rows_(pages.pageCount_ - first + 1, -1), done_(first) {
        thread_ = std::thread([this] { Run(); });
    }
    ~TQuietPages() {
        quit_.store(true);
        thread_.join();
    }
    // What QuietLeafRows gives for page `number`, once the thread has looked at it; -1 outside
    // the pages it looks at, when it could not read the page, and when it is more than a couple
    // of windows away from it: the walk then reads the page itself rather than wait, deaf to a
    // stop, for a thread that may have half the file to go (a tree whose order is not the
    // file's).
    int Rows(std::uint32_t number) {
        if (number < first_ || number - first_ >= rows_.size()) return -1; // a bad number is the walk's to refuse
        std::uint32_t done = done_.load(std::memory_order_acquire);
        if (number >= done && number - done >= leadPages_) return -1;
        for (; done <= number; done = done_.load(std::memory_order_acquire)) done_.wait(done);
        return rows_[number - first_];
    }

private:
    void Run();

    const TTablePages& pages_;
    const TCatalogueRowLoop* loop_; // null for the count
    const std::uint32_t first_;
    // How far ahead of the thread the walk may be and still wait for it.
    static constexpr std::size_t kLeadBytes = 512u << 10;
    const std::uint32_t windowPages_;
    const std::uint32_t leadPages_;
    std::vector<int> rows_;
    std::atomic<std::uint32_t> done_; // pages below this one have been looked at
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

} // namespace vantaro
