#include "core/catalogue/pages/tablepages.h"

#include "core/catalogue/pages/prefetch.h"
#include "core/catalogue/pages/records.h"
#include "core/catalogue/pages/treewalk.h"

#include <algorithm>
#include <cstring>

namespace vantaro {

using namespace pages;

// The buffer the leaves are read into. A search reads catalogue after catalogue on one thread:
// each takes over the buffer the one before used, rather than a fresh one whose every page is
// faulted in and zeroed again.
class TTablePages::TWindow {
public:
    ~TWindow() {
        Stored& spare = Spare();
        if (size_ > spare.size) spare = {std::move(data_), size_};
    }
    void Reserve(std::size_t bytes) {
        if (size_ >= bytes) return;
        Stored& spare = Spare();
        if (spare.size >= bytes) { // a second reader on the same thread finds none and makes its own
            data_ = std::move(spare.data);
            size_ = spare.size;
            spare.size = 0;
            return;
        }
        data_ = std::make_unique_for_overwrite<unsigned char[]>(bytes);
        size_ = bytes;
    }
    unsigned char* Data() const { return data_.get(); }

private:
    struct Stored {
        std::unique_ptr<unsigned char[]> data;
        std::size_t size = 0;
    };
    static Stored& Spare() {
        thread_local Stored spare;
        return spare;
    }
    std::unique_ptr<unsigned char[]> data_;
    std::size_t size_ = 0;
};

TTablePages::TTablePages() = default;
TTablePages::~TTablePages() = default;

bool TTablePages::Init(const unsigned char* data, std::size_t size) {
    data_ = data;
    size_ = size;
    read_ = nullptr;
    if (size < 100) return false;
    std::memcpy(header_, data, sizeof header_);
    return CheckHeader(data);
}

bool TTablePages::Init(ReadAt read, std::size_t size, bool whole) {
    data_ = nullptr;
    size_ = size;
    read_ = std::move(read);
    windowPages_ = 0;
    if (size < 100) return false;
    if (!window_) window_ = std::make_unique<TWindow>();
    if (whole) {
        window_->Reserve(size);
        if (!read_(window_->Data(), size, 0)) return false;
        return Init(window_->Data(), size);
    }
    // The first window comes with the header: the schema and the table's root mostly lie in it.
    window_->Reserve(kWindowBytes);
    const std::size_t first = std::min(size, kWindowBytes);
    if (!read_(window_->Data(), first, 0)) return false;
    std::memcpy(header_, window_->Data(), sizeof header_);
    if (!CheckHeader(header_)) return false;
    windowFirst_ = 1;
    windowPages_ = std::min(static_cast<std::uint32_t>(first / pageSize_), pageCount_);
    return true;
}

const unsigned char* TTablePages::Page(std::uint32_t number, std::vector<unsigned char>* single, std::uint32_t run) {
    if (number == 0 || number > pageCount_) return nullptr;
    if (data_) return data_ + static_cast<std::size_t>(number - 1) * pageSize_;
    if (!InWindow(number)) {
        if (single) return KeptPage(number, *single);
        // Leaves written one after another lie one after another: read ahead from this one.
        const std::uint32_t want = static_cast<std::uint32_t>(std::max<std::size_t>(1, kWindowBytes / pageSize_));
        const std::uint32_t pages = std::min(run ? std::min(run, want) : want, pageCount_ - number + 1);
        if (!window_) window_ = std::make_unique<TWindow>();
        window_->Reserve(static_cast<std::size_t>(want) * pageSize_);
        windowPages_ = 0;
        if (!read_(window_->Data(), static_cast<std::size_t>(pages) * pageSize_,
                   static_cast<std::uint64_t>(number - 1) * pageSize_))
            return nullptr;
        windowFirst_ = number;
        windowPages_ = pages;
    }
    return window_->Data() + static_cast<std::size_t>(number - windowFirst_) * pageSize_;
}

const unsigned char* TTablePages::KeptPage(std::uint32_t number, std::vector<unsigned char>& keep) {
    if (number == 0 || number > pageCount_) return nullptr;
    if (data_) return data_ + static_cast<std::size_t>(number - 1) * pageSize_;
    keep.resize(pageSize_);
    if (!read_(keep.data(), pageSize_, static_cast<std::uint64_t>(number - 1) * pageSize_)) return nullptr;
    return keep.data();
}

std::int64_t TTablePages::CountRows(std::uint32_t root) {
    // Every cell and record is checked here, before the first row is handed out: a file with
    // anything this reader would refuse (or read otherwise than SQLite) goes to SQLite whole.
    std::int64_t total = 0;
    stopped_ = false;
    const bool ok = Walk(root, [&](const unsigned char* page, const unsigned char* h) {
        return Cells(page, h, [&](const unsigned char* payload, std::size_t size) {
            Value v[5];
            if (!Columns(payload, size, v, 5)) return false;
            ++total;
            return true;
        });
    });
    return ok ? total : -1;
}

std::int64_t TTablePages::CountCells(std::uint32_t root) {
    std::int64_t total = 0;
    stopped_ = false;
    std::unique_ptr<TQuietPages> quiet = Helper(nullptr);
    quiet_ = quiet.get();
    quietCells_ = 0;
    const bool ok = Walk(root, [&](const unsigned char*, const unsigned char* h) {
        total += Be16(h + 3);
        return true;
    });
    quiet_ = nullptr;
    return ok ? total + quietCells_ : -1;
}

bool TTablePages::ScanRows(std::uint32_t root, TCatalogueRowLoop& loop, std::string& error) {
    loop_ = &loop;
    stopped_ = false;
    std::unique_ptr<TQuietPages> quiet = Helper(&loop);
    quiet_ = quiet.get();
    // A search that can rule rows out by their path alone checks most rows without decoding them.
    const bool narrows = !loop.NeedsRowsIn({});
    const bool ok = Walk(root, [&](const unsigned char* page, const unsigned char* h) {
        // One look over the page settles, for most pages, that none of its rows can be a hit.
        const bool pageMayHit = narrows && loop.NeedsRowsIn({reinterpret_cast<const char*>(page), usable_});
        if ((narrows && !pageMayHit) || loop.Discarding()) {
            // Most pages: every row sound and none of them a hit (or none wanted), told without a
            // call per row.
            const int rows = PlainLeafRows(page, h, usable_);
            if (rows >= 0) {
                if (!loop.SkipRows(rows)) stopped_ = true;
                return true;
            }
        }
        return Cells(page, h, [&](const unsigned char* payload, std::size_t size) {
            // A path stored as text in the page itself was among the bytes the page was tested
            // by; one gathered from overflow pages or stored as a number was not.
            if (narrows && payload != reinterpret_cast<const unsigned char*>(payload_.data())) {
                std::uint64_t pathType = 0, pathAt = 0;
                if (!RecordFits(payload, size, pathType, pathAt)) return false;
                if (pathType >= 12 && (!pageMayHit || !loop.NeedsRow(PathBytes(payload, pathType, pathAt)))) {
                    if (!loop.Skip()) stopped_ = true;
                    return true;
                }
            }
            return Row(payload, size);
        });
    });
    quiet_ = nullptr;
    loop_ = nullptr;
    if (!ok) error = "database disk image is malformed";
    return ok;
}

bool TTablePages::Row(const unsigned char* payload, std::size_t size) {
    RowFields fields;
    if (!LocateFields(payload, size, fields)) return false;
    TBatchRowView row;
    row.wholePath = FieldText(fields, 2, textA_);
    if (!loop_->NeedsRow(row.wholePath)) {
        if (!loop_->Skip()) stopped_ = true;
        return true;
    }
    row.sAssocInd = FieldInt(fields, 0);
    row.pAssocInd = FieldInt(fields, 1);
    row.sizeCalculate = FieldText(fields, 4, textC_);
    if (!loop_->Row(row, FieldText(fields, 3, textB_))) stopped_ = true;
    return true;
}

} // namespace vantaro
