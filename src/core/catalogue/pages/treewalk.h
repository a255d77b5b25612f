#pragma once
// The walk over a table b-tree and the cells of its leaves; templates, so that the schema check
// and the scan each get theirs inlined.
#include "core/catalogue/pages/prefetch.h"
#include "core/catalogue/pages/records.h"

#include <algorithm>

namespace vantaro {

// Visits the leaves of the table b-tree at `root` left to right. Never touches a byte outside
// the pages, and gives up after as many pages as the file has, so a page pointing back up the
// tree or shared by two parents ends the walk instead of repeating it.
template <class OnLeaf>
bool TTablePages::Walk(std::uint32_t root, OnLeaf&& onLeaf) {
    using namespace pages;
    struct Level {
        const unsigned char* page;
        const unsigned char* header;
        std::uint32_t cells;
        std::uint32_t next;
    };
    Level stack[kMaxDepth + 1];
    if (!data_) levels_.resize(kMaxDepth + 1);
    int depth = -1;
    int leafDepth = -1; // where the first leaf was found: all leaves of a sound tree lie there
    std::uint32_t visited = 0;
    std::uint32_t number = root;
    // How many pages from `number` on are the next children of `parent`, one after another in
    // the file: read together, without the pages of the other trees that lie between such runs.
    auto childRun = [&](const Level& parent, std::uint32_t number) {
        std::uint32_t n = 1;
        for (std::uint32_t c = parent.next; c <= parent.cells && n < kWindowBytes / pageSize_; ++c, ++n) {
            std::uint32_t child = 0;
            if (c == parent.cells) {
                child = Be32(parent.header + 8);
            } else {
                const std::uint32_t cell = Be16(parent.header + 12 + 2 * c);
                if (cell + 4 > usable_) break; // the walk finds what is wrong when it gets there
                child = Be32(parent.page + cell);
            }
            if (child != number + n) break;
        }
        return n;
    };
    for (;;) {
        // A leaf the second thread has found quiet is passed over unread, row by row.
        const int quiet = quiet_ ? quiet_->Rows(number) : -1;
        const bool expectInner = leafDepth >= 0 && depth + 1 < leafDepth;
        std::vector<unsigned char>* single =
            !data_ && expectInner ? &levels_[static_cast<std::size_t>(depth + 1)] : nullptr;
        const std::uint32_t run = !data_ && quiet < 0 && !expectInner && depth >= 0 && !InWindow(number)
                                      ? childRun(stack[depth], number)
                                      : 0;
        const unsigned char* page = quiet >= 0 ? nullptr : Page(number, single, run);
        if ((quiet < 0 && !page) || ++visited > pageCount_ || depth + 1 > kMaxDepth) return false;
        bool leaf = true;
        if (quiet >= 0) {
            if (!loop_) quietCells_ += quiet;
            else if (!stopped_ && !loop_->SkipRows(quiet)) stopped_ = true;
        } else {
            const unsigned char* h = page + (number == 1 ? 100 : 0);
            const auto headerAt = static_cast<std::uint32_t>(h - page);
            const std::uint32_t cells = Be16(h + 3);
            // What SQLite refuses on the way down: more cells than a page holds, a child page
            // without any, an inner root without any (but for the schema's own page).
            if (cells > (pageSize_ - 8) / 6 || (cells < 1 && (depth >= 0 || (h[0] != kLeafTable && number != 1))))
                return false;
            if (h[0] == kLeafTable) {
                if (headerAt + 8 + 2 * cells > usable_) return false;
                if (leafDepth < 0) leafDepth = depth + 1;
                if (!onLeaf(page, h)) return false;
            } else {
                if (h[0] != kInteriorTable || headerAt + 12 + 2 * cells > usable_) return false;
                leaf = false;
                ++depth;
                if (!data_) {
                    // Held while its children are read, which may move the window.
                    std::vector<unsigned char>& keep = levels_[static_cast<std::size_t>(depth)];
                    if (page != keep.data()) keep.assign(page, page + pageSize_);
                    page = keep.data();
                    h = page + headerAt;
                }
                stack[depth] = {page, h, cells, 0};
            }
        }
        if (leaf) {
            if (stopped_) return true;
            // Up to the nearest level with a child left.
            for (;;) {
                if (depth < 0) return true;
                Level& up = stack[depth];
                if (up.next <= up.cells) break;
                --depth;
            }
        }
        Level& at = stack[depth];
        if (at.next == at.cells) {
            number = Be32(at.header + 8); // the right-most child
        } else {
            const std::uint32_t cell = Be16(at.header + 12 + 2 * at.next);
            if (cell < static_cast<std::uint32_t>(at.header - at.page) + 12 + 2 * at.cells || cell + 4 > usable_)
                return false;
            number = Be32(at.page + cell);
        }
        ++at.next;
    }
}

template <class OnRecord>
bool TTablePages::Cells(const unsigned char* page, const unsigned char* h, OnRecord&& onRecord) {
    using namespace pages;
    const std::uint32_t cells = Be16(h + 3);
    const unsigned char* end = page + usable_;
    const auto firstCell = static_cast<std::uint32_t>(h - page) + 8 + 2 * cells;
    const std::uint64_t maxLocal = usable_ - 35;
    for (std::uint32_t c = 0; c < cells && !stopped_; ++c) {
        const std::uint32_t at = Be16(h + 8 + 2 * c);
        if (at < firstCell || at >= usable_) return false;
        const unsigned char* p = page + at;
        std::uint64_t total = 0, rowid = 0;
        const int n = Varint(p, end, total);
        const int m = n ? Varint(p + n, end, rowid) : 0;
        if (!m) return false;
        p += n + m;
        if (total <= maxLocal) {
            if (static_cast<std::uint64_t>(end - p) < total) return false;
            if (!onRecord(p, static_cast<std::size_t>(total))) return false;
            continue;
        }
        // The row spills onto a chain of overflow pages: gather it in one piece.
        if (total > static_cast<std::uint64_t>(pageCount_) * usable_) return false;
        const std::uint64_t minLocal = ((usable_ - 12) * 32 / 255) - 23;
        const std::uint64_t k = minLocal + ((total - minLocal) % (usable_ - 4));
        const std::uint64_t local = k <= maxLocal ? k : minLocal;
        if (static_cast<std::uint64_t>(end - p) < local + 4) return false;
        payload_.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(local));
        std::uint32_t next = Be32(p + local);
        std::uint32_t hops = 0;
        while (payload_.size() < total) {
            const unsigned char* o = KeptPage(next, overflow_); // the leaf stays in the window
            if (!o || ++hops > pageCount_) return false;
            const std::size_t take = std::min<std::uint64_t>(usable_ - 4, total - payload_.size());
            payload_.append(reinterpret_cast<const char*>(o + 4), take);
            next = Be32(o);
        }
        if (!onRecord(reinterpret_cast<const unsigned char*>(payload_.data()), payload_.size())) return false;
    }
    return true;
}

} // namespace vantaro
