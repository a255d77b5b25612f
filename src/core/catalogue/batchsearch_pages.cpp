#include "catalogue/batchsearch_pages.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>

namespace vantaro {

namespace {

constexpr int kMaxDepth = 40; // deeper than any real b-tree
constexpr unsigned char kInteriorTable = 5;
constexpr unsigned char kLeafTable = 13;

std::uint32_t Be16(const unsigned char* p) { return (std::uint32_t(p[0]) << 8) | p[1]; }
std::uint32_t Be32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// SQLite's variable-length integer; 0 bytes read means it ran past `end`.
inline int Varint(const unsigned char* p, const unsigned char* end, std::uint64_t& value) {
    if (p < end && p[0] < 0x80) {
        value = p[0];
        return 1;
    }
    if (end - p >= 3 && p[1] < 0x80) { // two and three bytes: row ids and payload sizes
        value = (std::uint64_t(p[0] & 0x7f) << 7) | p[1];
        return 2;
    }
    if (end - p >= 3 && p[2] < 0x80) {
        value = (std::uint64_t(p[0] & 0x7f) << 14) | (std::uint64_t(p[1] & 0x7f) << 7) | p[2];
        return 3;
    }
    value = 0;
    for (int i = 0; i < 9; ++i) {
        if (p + i >= end) return 0;
        if (i == 8) {
            value = (value << 8) | p[i];
            return 9;
        }
        value = (value << 7) | (p[i] & 0x7f);
        if (!(p[i] & 0x80)) return i + 1;
    }
    return 0;
}

struct Value {
    enum Kind { Null, Int, Real, Text } kind = Null;
    std::int64_t i = 0;
    double r = 0;
    std::string_view text;
};

// Decodes one field of serial type `type` at `body`; returns its length or -1 when it does not fit
// or the type is one no record may hold.
inline long long Field(std::uint64_t type, const unsigned char* body, const unsigned char* end, Value& v) {
    const auto room = static_cast<std::uint64_t>(end - body);
    if (type >= 12) {
        const std::uint64_t n = (type - 12) / 2;
        if (room < n) return -1;
        v.kind = Value::Text; // blobs are read as their bytes, as SQLite's text accessor gives them
        v.text = {reinterpret_cast<const char*>(body), static_cast<std::size_t>(n)};
        return static_cast<long long>(n);
    }
    static const int intBytes[] = {0, 1, 2, 3, 4, 6, 8};
    switch (type) {
    case 0: v.kind = Value::Null; return 0;
    case 8:
    case 9: v.kind = Value::Int; v.i = type == 9; return 0;
    case 7: {
        if (room < 8) return -1;
        std::uint64_t bits = 0;
        for (int k = 0; k < 8; ++k) bits = (bits << 8) | body[k];
        std::memcpy(&v.r, &bits, sizeof v.r);
        v.kind = Value::Real;
        return 8;
    }
    case 10:
    case 11: v.kind = Value::Null; return 0; // reserved: SQLite reads them as null
    default: {
        const int n = intBytes[type];
        if (room < static_cast<std::uint64_t>(n)) return -1;
        std::uint64_t x = (body[0] & 0x80) ? ~std::uint64_t{0} : 0;
        for (int k = 0; k < n; ++k) x = (x << 8) | body[k];
        v.kind = Value::Int;
        v.i = static_cast<std::int64_t>(x);
        return n;
    }
    }
}

// Text read as a whole number the way SQLite's integer accessor reads it: blanks, a sign,
// digits up to the first other character; out of range is held at the 64-bit ends.
std::int64_t TextToInt64(std::string_view s) {
    std::size_t k = 0;
    while (k < s.size() && (s[k] == ' ' || (s[k] >= '\t' && s[k] <= '\r'))) ++k;
    bool negative = false;
    if (k < s.size() && (s[k] == '-' || s[k] == '+')) negative = s[k++] == '-';
    while (k < s.size() && s[k] == '0') ++k;
    std::uint64_t u = 0;
    std::size_t digits = 0;
    for (; k + digits < s.size() && s[k + digits] >= '0' && s[k + digits] <= '9'; ++digits)
        u = u * 10 + static_cast<std::uint64_t>(s[k + digits] - '0');
    const std::uint64_t limit = std::uint64_t{1} << 63;
    if (digits > 19 || u > limit || (digits == 19 && s.substr(k, 19) > "9223372036854775808"))
        return negative ? INT64_MIN : INT64_MAX;
    if (u == limit) return negative ? INT64_MIN : INT64_MAX;
    return negative ? -static_cast<std::int64_t>(u) : static_cast<std::int64_t>(u);
}

std::int32_t AsInt(const Value& v) {
    switch (v.kind) {
    case Value::Int: return static_cast<std::int32_t>(v.i);
    case Value::Real: {
        std::int64_t x = v.r <= -9223372036854775808.0 ? INT64_MIN
                         : v.r >= 9223372036854775807.0 ? INT64_MAX
                         : v.r == v.r                   ? static_cast<std::int64_t>(v.r)
                                                        : 0;
        return static_cast<std::int32_t>(x);
    }
    case Value::Text: return static_cast<std::int32_t>(TextToInt64(v.text));
    default: return 0;
    }
}

std::string_view AsText(const Value& v, std::string& scratch) {
    switch (v.kind) {
    case Value::Text: return v.text;
    case Value::Int: scratch = std::to_string(v.i); return scratch;
    case Value::Real: {
        char buf[40];
        sqlite3_snprintf(sizeof buf, buf, "%!.15g", v.r); // SQLite's own text form of a real
        scratch = buf;
        return scratch;
    }
    default: return {};
    }
}

// SQLite's first check of a record: the header size it declares is plausible.
inline bool HeaderFits(std::uint64_t headerSize, std::size_t size) {
    return headerSize <= 98307 && headerSize <= size;
}

// Bytes a field of a one-byte serial type takes in the record's body.
struct FieldBytes {
    unsigned char of[128];
    constexpr FieldBytes() : of() {
        constexpr unsigned char fixed[12] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
        for (int t = 0; t < 128; ++t) of[t] = t >= 12 ? static_cast<unsigned char>((t - 12) / 2) : fixed[t];
    }
};
constexpr FieldBytes kFieldBytes;

// The checks Row makes of a record's header and field sizes, without decoding any field; gives
// the serial type of the path (column 2, 0 when absent) and where its bytes start.
bool RecordFitsSlow(const unsigned char* payload, std::size_t size, std::uint64_t& pathType, std::uint64_t& pathAt);

__attribute__((always_inline)) inline bool RecordFits(const unsigned char* payload, std::size_t size,
                                                      std::uint64_t& pathType, std::uint64_t& pathAt) {
    if (size >= 6 && payload[0] == 6 && ((payload[1] | payload[2] | payload[3] | payload[4] | payload[5]) & 0x80) == 0) {
        // The store's rows: a one-byte header size and five one-byte types. With the whole header
        // read the fields must fill the record exactly, and then each of them fits.
        const unsigned char* of = kFieldBytes.of;
        pathType = payload[3];
        pathAt = 6u + of[payload[1]] + of[payload[2]];
        return pathAt + of[payload[3]] + of[payload[4]] + of[payload[5]] == size;
    }
    return RecordFitsSlow(payload, size, pathType, pathAt);
}

// Any other record: longer types, a longer header, fewer or more columns.
__attribute__((noinline)) bool RecordFitsSlow(const unsigned char* payload, std::size_t size,
                                              std::uint64_t& pathType, std::uint64_t& pathAt) {
    const unsigned char* end = payload + size;
    std::uint64_t headerSize = 0;
    const int n = Varint(payload, end, headerSize);
    pathType = 0;
    if (!n || !HeaderFits(headerSize, size)) return false;
    if (headerSize == 0) return true;
    if (headerSize <= static_cast<std::uint64_t>(n)) return false;
    const unsigned char* types = payload + n;
    const unsigned char* typesEnd = payload + headerSize;
    auto bytes = [](std::uint64_t t) -> std::uint64_t { return t >= 12 ? (t - 12) / 2 : kFieldBytes.of[t]; };
    std::uint64_t body = headerSize; // where the next field starts, from the record's start
    for (int col = 0; col < 5 && types < typesEnd; ++col) {
        std::uint64_t t = *types;
        if (t < 0x80) {
            ++types;
        } else {
            const int k = Varint(types, typesEnd, t);
            if (!k) return false;
            types += k;
        }
        const std::uint64_t len = bytes(t);
        if (size - body < len) return false;
        if (col == 2) {
            pathType = t;
            pathAt = body;
        }
        body += len;
    }
    return types < typesEnd || body == size;
}

// Decodes the first `count` columns of a record; absent trailing columns stay null. Refuses what
// SQLite refuses as malformed when it reads those columns: a header past its declared size, a
// field past the record's end, and, once the whole header has been read, fields that do not fill
// the record exactly.
bool Columns(const unsigned char* payload, std::size_t size, Value* out, int count) {
    const unsigned char* end = payload + size;
    std::uint64_t headerSize = 0;
    const int n = Varint(payload, end, headerSize);
    for (int col = 0; col < count; ++col) out[col] = Value{};
    if (!n || !HeaderFits(headerSize, size)) return false;
    if (headerSize == 0) return true; // SQLite reads every column as null
    if (headerSize <= static_cast<std::uint64_t>(n)) return false; // no type: SQLite reads one past it
    const unsigned char* types = payload + n;
    const unsigned char* typesEnd = payload + headerSize;
    const unsigned char* body = typesEnd;
    for (int col = 0; col < count && types < typesEnd; ++col) {
        std::uint64_t type = 0;
        const int k = Varint(types, typesEnd, type);
        if (!k) return false;
        types += k;
        const long long len = Field(type, body, end, out[col]);
        if (len < 0) return false;
        body += len;
    }
    return types < typesEnd || body == end;
}

// Reads the CREATE TABLE text of the catalogue table: true only for exactly our five columns,
// each with at most one type word, and nothing else (no constraints, defaults, key columns,
// table options), so that every column is stored in the record in declared order.
class CreateText {
public:
    explicit CreateText(std::string_view sql) : s_(sql) {}

    bool IsCatalogueTable() {
        static const char* kFields[] = {"SAssocInd", "PAssocInd", "WholePath", "FileSizeShow", "FileSizeCalculate"};
        std::string_view w;
        if (!Word(w) || !Keyword(w, "CREATE") || !Word(w) || !Keyword(w, "TABLE")) return false;
        if (!Name(w)) return false;
        if (Keyword(w, "IF")) {
            if (!Word(w) || !Keyword(w, "NOT") || !Word(w) || !Keyword(w, "EXISTS") || !Name(w)) return false;
        }
        if (!Punct('(')) return false;
        for (int col = 0; col < 5; ++col) {
            std::string_view name;
            if (!Name(name) || name != kFields[col]) return false;
            std::string_view type;
            const std::size_t before = at_;
            if (!Word(type)) at_ = before;
            else if (RealAffinity(type)) return false;
            if (!Punct(col == 4 ? ')' : ',')) return false;
        }
        Blanks();
        return at_ == s_.size();
    }

private:
    // Whether SQLite gives a column of this declared type REAL affinity (its own rules, in its
    // order). Such a column stores whole numbers as integers and turns them back into reals
    // when read ("7000.0"), which the rows read here would not.
    static bool RealAffinity(std::string_view type) {
        enum { Numeric, Real, Other } aff = Numeric;
        std::uint32_t h = 0;
        for (char ch : type) {
            const char c = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
            h = (h << 8) + static_cast<unsigned char>(c);
            auto is = [h](const char* w) {
                return h == ((std::uint32_t(w[0]) << 24) | (std::uint32_t(w[1]) << 16) | (std::uint32_t(w[2]) << 8) |
                             std::uint32_t(w[3]));
            };
            if (is("char") || is("clob") || is("text")) aff = Other;
            else if (is("blob") && aff != Other) aff = Other;
            else if ((is("real") || is("floa") || is("doub")) && aff == Numeric) aff = Real;
            else if ((h & 0x00FFFFFF) == ((std::uint32_t('i') << 16) | (std::uint32_t('n') << 8) | 't')) return false;
        }
        return aff == Real;
    }

    static bool Keyword(std::string_view w, const char* upper) {
        const std::size_t n = std::strlen(upper);
        if (w.size() != n) return false;
        for (std::size_t i = 0; i < n; ++i) {
            char c = w[i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c != upper[i]) return false;
        }
        return true;
    }
    static bool Start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
    static bool Inner(char c) { return Start(c) || (c >= '0' && c <= '9') || c == '$'; }

    void Blanks() {
        while (at_ < s_.size() && (s_[at_] == ' ' || (s_[at_] >= '\t' && s_[at_] <= '\r'))) ++at_;
    }
    bool Word(std::string_view& w) {
        Blanks();
        if (at_ >= s_.size() || !Start(s_[at_])) return false;
        const std::size_t from = at_;
        while (at_ < s_.size() && Inner(s_[at_])) ++at_;
        w = s_.substr(from, at_ - from);
        return true;
    }
    // A bare or quoted name; a quote inside a quoted name is refused rather than unfolded.
    bool Name(std::string_view& w) {
        Blanks();
        if (at_ >= s_.size()) return false;
        const char open = s_[at_];
        const char close = open == '[' ? ']' : open;
        if (open == '"' || open == '`' || open == '[') {
            const std::size_t end = s_.find(close, at_ + 1);
            if (end == std::string_view::npos) return false;
            w = s_.substr(at_ + 1, end - at_ - 1);
            at_ = end + 1;
            return at_ >= s_.size() || s_[at_] != close;
        }
        return Word(w);
    }
    bool Punct(char c) {
        Blanks();
        if (at_ >= s_.size() || s_[at_] != c) return false;
        ++at_;
        return true;
    }

    std::string_view s_;
    std::size_t at_ = 0;
};

} // namespace

namespace {

// A path stored as text: its bytes as SQLite's text accessor gives them.
std::string_view PathBytes(const unsigned char* payload, std::uint64_t pathType, std::uint64_t pathAt) {
    return {reinterpret_cast<const char*>(payload + pathAt), static_cast<std::size_t>((pathType - 12) / 2)};
}

// The rows of a table leaf (not page 1) when the scan would pass over every one of them unread:
// the page is sound as the walk and the cell reading check it, each row lies wholly in the page
// with a sound record whose path is text, and the page's bytes hold nothing the loop could match.
// Without a loop, for the count, the rows of any leaf the walk takes. -1 for any other page; the
// walk then reads it itself, and finds any damage there.
int QuietLeafRows(const unsigned char* page, std::uint32_t pageSize, std::uint32_t usable,
                  const TCatalogueRowLoop* loop) {
    const std::uint32_t cells = Be16(page + 3);
    if (page[0] != kLeafTable || cells < 1 || cells > (pageSize - 8) / 6 || 8 + 2 * cells > usable) return -1;
    if (!loop) return static_cast<int>(cells);
    // Most pages are settled by one look at all their bytes, the others row by row.
    const bool mayHit = loop->NeedsRowsIn({reinterpret_cast<const char*>(page), usable});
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

} // namespace

// Looks at the later half of a file read in windows on a second thread, while the scan works
// through the earlier half, so that each core copies and checks half of the pages.
class TTablePages::TQuietPages {
public:
    TQuietPages(const TTablePages& pages, const TCatalogueRowLoop* loop, std::uint32_t first)
        : pages_(pages), loop_(loop), first_(first),
          windowPages_(std::max<std::uint32_t>(1, static_cast<std::uint32_t>(kWindowBytes / pages.pageSize_))),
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
        if (number >= done && number - done >= 2 * windowPages_) return -1;
        for (; done <= number; done = done_.load(std::memory_order_acquire)) done_.wait(done);
        return rows_[number - first_];
    }

private:
    void Run() {
        const std::uint32_t pageSize = pages_.pageSize_;
        const std::uint32_t windowPages = windowPages_;
        std::vector<unsigned char> window(static_cast<std::size_t>(windowPages) * pageSize);
        std::uint32_t number = first_;
        const std::uint32_t last = pages_.pageCount_;
        while (number <= last && !quit_.load(std::memory_order_relaxed)) {
            const std::uint32_t pages = std::min(windowPages, last - number + 1);
            if (pages_.read_(window.data(), static_cast<std::size_t>(pages) * pageSize,
                             static_cast<std::uint64_t>(number - 1) * pageSize)) {
                for (std::uint32_t k = 0; k < pages; ++k)
                    rows_[number + k - first_] =
                        QuietLeafRows(window.data() + static_cast<std::size_t>(k) * pageSize, pageSize,
                                      pages_.usable_, loop_);
            }
            number += pages;
            done_.store(number, std::memory_order_release);
            done_.notify_one();
        }
        done_.store(last + 1, std::memory_order_release); // nothing more comes: the rest reads -1
        done_.notify_one();
    }

    const TTablePages& pages_;
    const TCatalogueRowLoop* loop_; // null for the count
    const std::uint32_t first_;
    const std::uint32_t windowPages_;
    std::vector<int> rows_;
    std::atomic<std::uint32_t> done_; // pages below this one have been looked at
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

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

bool TTablePages::Init(ReadAt read, std::size_t size) {
    data_ = nullptr;
    size_ = size;
    read_ = std::move(read);
    windowPages_ = 0;
    return size >= 100 && read_(header_, sizeof header_, 0) && CheckHeader(header_);
}

bool TTablePages::CheckHeader(const unsigned char* data) {
    const std::size_t size = size_;
    if (std::memcmp(data, "SQLite format 3", 16) != 0) return false;
    pageSize_ = Be16(data + 16);
    if (pageSize_ == 1) pageSize_ = 65536;
    if (pageSize_ < 512 || pageSize_ > 65536 || (pageSize_ & (pageSize_ - 1)) != 0) return false;
    if (data[18] < 1 || data[18] > 2 || data[19] < 1 || data[19] > 2) return false;
    if (data[21] != 64 || data[22] != 32 || data[23] != 32) return false;
    if (Be32(data + 56) != 1) return false; // UTF-8
    const std::uint32_t schemaFormat = Be32(data + 44);
    if (schemaFormat < 1 || schemaFormat > 4) return false;
    usable_ = pageSize_ - data[20];
    if (usable_ < 480) return false;
    if (size % pageSize_ != 0 || size / pageSize_ > 0xFFFFFFFEu) return false;
    const auto filePages = static_cast<std::uint32_t>(size / pageSize_);
    const std::uint32_t headerPages = Be32(data + 28);
    pageCount_ = filePages;
    if (headerPages != 0 && Be32(data + 24) == Be32(data + 92)) {
        if (headerPages > filePages) return false; // cut short
        pageCount_ = headerPages;
    }
    return pageCount_ > 0;
}

const unsigned char* TTablePages::Page(std::uint32_t number) {
    if (number == 0 || number > pageCount_) return nullptr;
    if (data_) return data_ + static_cast<std::size_t>(number - 1) * pageSize_;
    if (number < windowFirst_ || number >= windowFirst_ + windowPages_) {
        // Leaves written one after another lie one after another: read ahead from this one.
        const std::uint32_t want = static_cast<std::uint32_t>(std::max<std::size_t>(1, kWindowBytes / pageSize_));
        const std::uint32_t pages = std::min(want, pageCount_ - number + 1);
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

// Visits the leaves of the table b-tree at `root` left to right. Never touches a byte outside
// the pages, and gives up after as many pages as the file has, so a page pointing back up the
// tree or shared by two parents ends the walk instead of repeating it.
template <class OnLeaf>
bool TTablePages::Walk(std::uint32_t root, OnLeaf&& onLeaf) {
    struct Level {
        const unsigned char* page;
        const unsigned char* header;
        std::uint32_t cells;
        std::uint32_t next;
    };
    Level stack[kMaxDepth + 1];
    if (!data_) levels_.resize(kMaxDepth + 1);
    int depth = -1;
    std::uint32_t visited = 0;
    std::uint32_t number = root;
    for (;;) {
        // A leaf the second thread has found quiet is passed over unread, row by row.
        const int quiet = quiet_ ? quiet_->Rows(number) : -1;
        const unsigned char* page = quiet >= 0 ? nullptr : Page(number);
        if ((quiet < 0 && !page) || ++visited > pageCount_ || depth + 1 > kMaxDepth) return false;
        bool leaf = true;
        if (quiet >= 0) {
            if (!loop_) quietCells_ += quiet;
            for (int k = 0; loop_ && k < quiet && !stopped_; ++k)
                if (!loop_->Skip()) stopped_ = true;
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
                if (!onLeaf(page, h)) return false;
            } else {
                if (h[0] != kInteriorTable || headerAt + 12 + 2 * cells > usable_) return false;
                leaf = false;
                ++depth;
                if (!data_) {
                    // Held while its children are read, which may move the window.
                    std::vector<unsigned char>& keep = levels_[static_cast<std::size_t>(depth)];
                    keep.assign(page, page + pageSize_);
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

namespace {
// The schema row of the index the store makes beside its table, exactly as the store writes it.
bool IsStoreIndex(const Value* v) {
    auto text = [&](int i, std::string_view want) { return v[i].kind == Value::Text && v[i].text == want; };
    return text(0, "index") && text(1, "CatalogueParent") && text(2, "Catalogue") && v[3].kind == Value::Int &&
           text(4, "CREATE INDEX CatalogueParent ON Catalogue (PAssocInd)");
}
} // namespace

std::uint32_t TTablePages::CatalogueRoot() {
    std::uint32_t root = 0;
    bool ours = false;
    bool foreign = false;
    stopped_ = false;
    // The header but for the change counter, page count, schema cookie, valid-for and version
    // numbers, which vary from file to file and decide nothing about the schema; the page count
    // only matters against the root pages, and goes in as whether each one fits.
    schemaKey_.clear();
    schemaKeyOk_ = true;
    schemaKey_.append(reinterpret_cast<const char*>(header_ + 16), 8);
    schemaKey_.append(reinterpret_cast<const char*>(header_ + 32), 8);
    schemaKey_.append(reinterpret_cast<const char*>(header_ + 44), 48);
    const bool ok = Walk(1, [&](const unsigned char* page, const unsigned char* h) {
        if (h != page + 100) schemaKeyOk_ = false; // the schema spans more pages than the first
        return Cells(page, h, [&](const unsigned char* payload, std::size_t size) {
            Value v[5];
            if (!Columns(payload, size, v, 5)) return false;
            if (payload == reinterpret_cast<const unsigned char*>(payload_.data())) schemaKeyOk_ = false;
            // The row whole (any column past the fifth too), and where its root page stands.
            const std::uint64_t bytes = size;
            schemaKey_.append(reinterpret_cast<const char*>(&bytes), sizeof bytes);
            schemaKey_.append(reinterpret_cast<const char*>(payload), size);
            if (v[3].kind != Value::Int && v[3].kind != Value::Null) schemaKeyOk_ = false;
            schemaKey_ += v[3].kind == Value::Int && v[3].i > static_cast<std::int64_t>(pageCount_) ? 'X' : '.';
            if (v[0].kind != Value::Text || v[0].text != "table" || v[1].kind != Value::Text ||
                v[1].text != "Catalogue") {
                // Any other schema entry must be the store's own index: SQLite parses every entry
                // when it opens the file and refuses it for one it cannot read.
                if (!IsStoreIndex(v)) foreign = true;
                return true;
            }
            if (root != 0 || v[2].kind != Value::Text || v[2].text != "Catalogue" || v[3].kind != Value::Int ||
                v[3].i <= 0 || v[3].i > pageCount_ || v[4].kind != Value::Text)
                return false;
            root = static_cast<std::uint32_t>(v[3].i);
            ours = CreateText(v[4].text).IsCatalogueTable();
            return true;
        });
    });
    if (!ok) schemaKeyOk_ = false;
    return ok && ours && !foreign ? root : 0;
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

std::unique_ptr<TTablePages::TQuietPages> TTablePages::Helper(const TCatalogueRowLoop* loop) {
    // Worth a second thread only for a file read in windows, of many pages, and, for a search,
    // one that can rule pages out by their bytes.
    const std::uint32_t windowPages = static_cast<std::uint32_t>(kWindowBytes / pageSize_);
    if (data_ || pageCount_ < 4 * windowPages || (loop && loop->NeedsRowsIn({}))) return nullptr;
    try {
        return std::make_unique<TQuietPages>(*this, loop, pageCount_ / 2 + 1);
    } catch (const std::system_error&) {
        return nullptr; // no thread to be had: one reads it all
    }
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
    // Nearly every row holds small integers and texts: those are read in place here, anything
    // else goes through the general decoding.
    const unsigned char* end = payload + size;
    std::uint64_t headerSize = 0;
    const int n = Varint(payload, end, headerSize);
    if (!n || !HeaderFits(headerSize, size)) return false;
    if (headerSize != 0 && headerSize <= static_cast<std::uint64_t>(n)) return false; // as in Columns
    const unsigned char* types = payload + n;
    const unsigned char* typesEnd = headerSize == 0 ? types : payload + headerSize;
    const unsigned char* body = typesEnd;
    std::uint64_t type[5] = {0, 0, 0, 0, 0};
    const unsigned char* field[5] = {body, body, body, body, body};
    for (int col = 0; col < 5 && types < typesEnd; ++col) {
        std::uint64_t t = 0;
        if (*types < 0x80) {
            t = *types++;
        } else {
            const int k = Varint(types, typesEnd, t);
            if (!k) return false;
            types += k;
        }
        std::uint64_t len;
        if (t >= 12) len = (t - 12) / 2;
        else if (t <= 4) len = t;
        else if (t == 5) len = 6;
        else if (t == 6 || t == 7) len = 8;
        else len = 0; // 8 and 9 hold their value in the type; 10 and 11 read as null
        if (static_cast<std::uint64_t>(end - body) < len) return false;
        type[col] = t >= 10 && t <= 11 ? 0 : t;
        field[col] = body;
        body += len;
    }
    // The whole header read: the fields must fill the record exactly, as SQLite checks.
    if (headerSize != 0 && types >= typesEnd && body != end) return false;
    auto integer = [&](int col) -> std::int32_t {
        const std::uint64_t t = type[col];
        const unsigned char* b = field[col];
        switch (t) {
        case 0:
        case 8: return 0;
        case 9: return 1;
        case 1: return static_cast<std::int8_t>(b[0]);
        case 2: return static_cast<std::int16_t>((b[0] << 8) | b[1]);
        default: {
            Value v;
            Field(t, b, end, v);
            return AsInt(v);
        }
        }
    };
    auto text = [&](int col, std::string& scratch) -> std::string_view {
        const std::uint64_t t = type[col];
        if (t >= 12) return {reinterpret_cast<const char*>(field[col]), static_cast<std::size_t>((t - 12) / 2)};
        Value v;
        Field(t, field[col], end, v);
        return AsText(v, scratch);
    };
    TBatchRowView row;
    row.wholePath = text(2, textA_);
    if (!loop_->NeedsRow(row.wholePath)) {
        if (!loop_->Skip()) stopped_ = true;
        return true;
    }
    row.sAssocInd = integer(0);
    row.pAssocInd = integer(1);
    row.sizeCalculate = text(4, textC_);
    if (!loop_->Row(row, text(3, textB_))) stopped_ = true;
    return true;
}

} // namespace vantaro
