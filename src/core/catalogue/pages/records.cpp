#include "core/catalogue/pages/records.h"

#include <sqlite3.h>

#include <cstring>

namespace vantaro::pages {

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

} // namespace vantaro::pages
