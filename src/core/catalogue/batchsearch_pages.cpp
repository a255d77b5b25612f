#include "catalogue/batchsearch_pages.h"

#include <cstring>

namespace vantaro {

namespace {

constexpr int kMaxDepth = 40; // deeper than any real b-tree; stops loops in a damaged file

bool Malformed(std::string& error) {
    error = "database disk image is malformed";
    return false;
}

std::uint32_t Be16(const unsigned char* p) { return (std::uint32_t(p[0]) << 8) | p[1]; }
std::uint32_t Be32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// SQLite's variable-length integer; 0 bytes read means it ran past `end`.
int Varint(const unsigned char* p, const unsigned char* end, std::uint64_t& value) {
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

// Decodes one field of serial type `type` at `body`; returns its length or -1 when it does not fit.
long long Field(std::uint64_t type, const unsigned char* body, const unsigned char* end, Value& v) {
    auto fits = [&](std::uint64_t n) { return static_cast<std::uint64_t>(end - body) >= n; };
    auto signedBe = [&](int n) {
        std::int64_t x = (body[0] & 0x80) ? -1 : 0;
        for (int k = 0; k < n; ++k) x = static_cast<std::int64_t>((static_cast<std::uint64_t>(x) << 8) | body[k]);
        return x;
    };
    static const int intBytes[] = {0, 1, 2, 3, 4, 6, 8};
    if (type == 0) {
        v.kind = Value::Null;
        return 0;
    }
    if (type <= 6) {
        int n = intBytes[type];
        if (!fits(n)) return -1;
        v.kind = Value::Int;
        v.i = signedBe(n);
        return n;
    }
    if (type == 7) {
        if (!fits(8)) return -1;
        std::uint64_t bits = 0;
        for (int k = 0; k < 8; ++k) bits = (bits << 8) | body[k];
        std::memcpy(&v.r, &bits, sizeof v.r);
        v.kind = Value::Real;
        return 8;
    }
    if (type == 8 || type == 9) {
        v.kind = Value::Int;
        v.i = type == 9;
        return 0;
    }
    if (type < 12) return -1;
    std::uint64_t n = (type - 12) / 2;
    if (!fits(n)) return -1;
    v.kind = Value::Text; // blobs are read as their bytes, as SQLite's text access would
    v.text = {reinterpret_cast<const char*>(body), static_cast<std::size_t>(n)};
    return static_cast<long long>(n);
}

std::int32_t AsInt(const Value& v) {
    switch (v.kind) {
    case Value::Int: return static_cast<std::int32_t>(v.i);
    case Value::Real: return static_cast<std::int32_t>(v.r);
    case Value::Text: {
        std::int64_t x = 0;
        std::size_t k = 0;
        bool negative = !v.text.empty() && v.text[0] == '-';
        if (negative) ++k;
        for (; k < v.text.size() && v.text[k] >= '0' && v.text[k] <= '9'; ++k) x = x * 10 + (v.text[k] - '0');
        return static_cast<std::int32_t>(negative ? -x : x);
    }
    default: return 0;
    }
}

std::string_view AsText(const Value& v, std::string& scratch) {
    switch (v.kind) {
    case Value::Text: return v.text;
    case Value::Int: scratch = std::to_string(v.i); return scratch;
    case Value::Real: scratch = std::to_string(v.r); return scratch;
    default: return {};
    }
}

} // namespace

bool TTablePages::Init(const unsigned char* data, std::size_t size, std::string& error) {
    data_ = data;
    size_ = size;
    if (size < 100 || std::memcmp(data, "SQLite format 3", 16) != 0) {
        error = "not a database file";
        return false;
    }
    pageSize_ = Be16(data + 16);
    if (pageSize_ == 1) pageSize_ = 65536;
    if (pageSize_ < 512 || (pageSize_ & (pageSize_ - 1)) != 0 || Be32(data + 56) != 1 || data[20] > pageSize_ - 480) {
        error = "unsupported page layout";
        return false;
    }
    usable_ = pageSize_ - data[20];
    pageCount_ = static_cast<std::uint32_t>(size / pageSize_);
    return true;
}

const unsigned char* TTablePages::Page(std::uint32_t number) const {
    if (number == 0 || number > pageCount_) return nullptr;
    return data_ + static_cast<std::size_t>(number - 1) * pageSize_;
}

std::int64_t TTablePages::CountRows(std::uint32_t root, std::string& error) const { return Count(root, 0, error); }

std::int64_t TTablePages::Count(std::uint32_t number, int depth, std::string& error) const {
    const unsigned char* page = Page(number);
    if (!page || depth > kMaxDepth) {
        error = "database disk image is malformed";
        return -1;
    }
    const unsigned char* h = page + (number == 1 ? 100 : 0);
    std::uint32_t cells = Be16(h + 3);
    if (h[0] == 13) return cells;
    if (h[0] != 5 || 12 + 2 * cells > pageSize_) {
        error = "database disk image is malformed";
        return -1;
    }
    std::int64_t total = 0;
    for (std::uint32_t c = 0; c <= cells; ++c) {
        std::uint32_t child;
        if (c == cells) {
            child = Be32(h + 8);
        } else {
            std::uint32_t at = Be16(h + 12 + 2 * c);
            if (at + 4 > pageSize_) {
                error = "database disk image is malformed";
                return -1;
            }
            child = Be32(page + at);
        }
        std::int64_t n = Count(child, depth + 1, error);
        if (n < 0) return -1;
        total += n;
    }
    return total;
}

bool TTablePages::ScanRows(std::uint32_t root,
                           const std::function<bool(const TBatchRowView&, std::string_view)>& visit,
                           std::string& error) {
    visit_ = &visit;
    stopped_ = false;
    bool ok = Walk(root, 0, error);
    visit_ = nullptr;
    return ok;
}

bool TTablePages::Walk(std::uint32_t number, int depth, std::string& error) {
    const unsigned char* page = Page(number);
    if (!page || depth > kMaxDepth) {
        error = "database disk image is malformed";
        return false;
    }
    const unsigned char* h = page + (number == 1 ? 100 : 0);
    if (h[0] == 13) return Leaf(page, h, error);
    std::uint32_t cells = Be16(h + 3);
    if (h[0] != 5 || 12 + 2 * cells > pageSize_) {
        error = "database disk image is malformed";
        return false;
    }
    for (std::uint32_t c = 0; c <= cells && !stopped_; ++c) {
        std::uint32_t child;
        if (c == cells) {
            child = Be32(h + 8);
        } else {
            std::uint32_t at = Be16(h + 12 + 2 * c);
            if (at + 4 > pageSize_) {
                error = "database disk image is malformed";
                return false;
            }
            child = Be32(page + at);
        }
        if (!Walk(child, depth + 1, error)) return false;
    }
    return true;
}

bool TTablePages::Leaf(const unsigned char* page, const unsigned char* h, std::string& error) {
    const std::uint32_t cells = Be16(h + 3);
    const unsigned char* end = page + usable_;
    if (static_cast<std::size_t>(h - page) + 8 + 2 * cells > usable_) {
        error = "database disk image is malformed";
        return false;
    }
    for (std::uint32_t c = 0; c < cells && !stopped_; ++c) {
        std::uint32_t at = Be16(h + 8 + 2 * c);
        const unsigned char* p = page + at;
        if (at >= usable_) {
            error = "database disk image is malformed";
            return false;
        }
        std::uint64_t total = 0, rowid = 0;
        int n = Varint(p, end, total);
        int m = n ? Varint(p + n, end, rowid) : 0;
        if (!m) return Malformed(error);
        p += n + m;
        const std::uint64_t X = usable_ - 35;
        if (total <= X) {
            if (static_cast<std::uint64_t>(end - p) < total) return Malformed(error);
            if (!Row(p, static_cast<std::size_t>(total), error)) return false;
            continue;
        }
        // The row spills onto a chain of overflow pages: gather it in one piece.
        const std::uint64_t M = ((usable_ - 12) * 32 / 255) - 23;
        std::uint64_t K = M + ((total - M) % (usable_ - 4));
        std::uint64_t local = K <= X ? K : M;
        if (static_cast<std::uint64_t>(end - p) < local + 4) return Malformed(error);
        payload_.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(local));
        std::uint32_t next = Be32(p + local);
        std::uint32_t hops = 0;
        while (payload_.size() < total) {
            const unsigned char* o = Page(next);
            if (!o || ++hops > pageCount_) {
                error = "database disk image is malformed";
                return false;
            }
            std::size_t take = std::min<std::uint64_t>(usable_ - 4, total - payload_.size());
            payload_.append(reinterpret_cast<const char*>(o + 4), take);
            next = Be32(o);
        }
        if (!Row(reinterpret_cast<const unsigned char*>(payload_.data()), payload_.size(), error)) return false;
    }
    return true;
}

bool TTablePages::Row(const unsigned char* payload, std::size_t size, std::string& error) {
    const unsigned char* end = payload + size;
    std::uint64_t headerSize = 0;
    int n = Varint(payload, end, headerSize);
    if (!n || headerSize > size) {
        error = "database disk image is malformed";
        return false;
    }
    const unsigned char* types = payload + n;
    const unsigned char* typesEnd = payload + headerSize;
    const unsigned char* body = typesEnd;
    Value v[5];
    for (int col = 0; col < 5 && types < typesEnd; ++col) {
        std::uint64_t type = 0;
        int k = Varint(types, typesEnd, type);
        if (!k) break;
        types += k;
        long long len = Field(type, body, end, v[col]);
        if (len < 0) {
            error = "database disk image is malformed";
            return false;
        }
        body += len;
    }
    TBatchRowView row;
    row.sAssocInd = AsInt(v[0]);
    row.pAssocInd = AsInt(v[1]);
    row.wholePath = AsText(v[2], textA_);
    row.sizeCalculate = AsText(v[4], textC_);
    if (!(*visit_)(row, AsText(v[3], textB_))) stopped_ = true;
    return true;
}

} // namespace vantaro
