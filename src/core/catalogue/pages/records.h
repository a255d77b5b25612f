#pragma once
// How the rows of a table leaf are stored: big-endian page fields, SQLite's variable-length
// integers, record headers and the fields they describe. Shared by the tree walk, the schema
// check and the second thread; the hot parts are inline because they run once per row.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vantaro::pages {

constexpr int kMaxDepth = 40; // deeper than any real b-tree
constexpr unsigned char kInteriorTable = 5;
constexpr unsigned char kLeafTable = 13;

inline std::uint32_t Be16(const unsigned char* p) { return (std::uint32_t(p[0]) << 8) | p[1]; }
inline std::uint32_t Be32(const unsigned char* p) {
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
std::int64_t TextToInt64(std::string_view s);

// A value as SQLite's 32-bit integer accessor gives it.
std::int32_t AsInt(const Value& v);

// SQLite's text form of a value, as its text accessor gives it; numbers are written into `scratch`.
std::string_view AsText(const Value& v, std::string& scratch);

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
inline constexpr FieldBytes kFieldBytes;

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

// Length of the varint at `p` (a row id: up to nine bytes, the ninth taken whole); eight bytes
// from `p` must be readable.
inline std::uint32_t RowidBytes(const unsigned char* p) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        const std::uint64_t last = ~w & 0x8080808080808080ull; // bytes that end the varint
        return last ? static_cast<std::uint32_t>(__builtin_ctzll(last) >> 3) + 1 : 9;
    } else {
        std::uint32_t n = 0;
        while (n < 8 && (p[n] & 0x80)) ++n;
        return n + 1;
    }
}

// How many of the first cells of a table leaf PlainLeafRows takes, told eight at a time with the
// processor's wide instructions: a multiple of eight, up to the first eight that hold a row of
// another shape (a row id of four bytes or more, ...), and 0 without those instructions.
std::uint32_t PlainCellsWide(const unsigned char* page, const unsigned char* h, std::uint32_t usable);

// The number of rows of a table leaf (header at `h`, `cells` cells) when each is the store's
// plain kind, as Cells and RecordFits read it: stored whole in the page, a one-byte header size
// and five types of one byte (two for a long path) whose fields fill the record exactly, the
// path stored as text. -1 as
// soon as one is not, or a cell lies too near the page's end to be read without a bound at each
// byte: the caller then reads the page row by row, and finds whatever is wrong there.
// PlainLeafRowsFrom takes the first `from` cells as told already.
inline int PlainLeafRowsFrom(const unsigned char* page, const unsigned char* h, std::uint32_t usable,
                             std::uint32_t from) {
    const std::uint32_t cells = Be16(h + 3);
    const auto firstCell = static_cast<std::uint32_t>(h - page) + 8 + 2 * cells;
    const std::uint32_t maxLocal = usable - 35;
    const unsigned char* of = kFieldBytes.of;
    const unsigned char* pointer = h + 8 + 2 * from;
    for (std::uint32_t c = from; c < cells; ++c, pointer += 2) {
        const std::uint32_t at = Be16(pointer);
        if (at < firstCell || at + 11 > usable) return -1; // two varints of at most 2 and 9 bytes
        const unsigned char* p = page + at;
        std::uint32_t total = p[0];
        std::uint32_t k = 1;
        if (total & 0x80) {
            if (p[1] & 0x80) return -1;
            total = ((total & 0x7f) << 7) | p[1];
            k = 2;
        }
        k += RowidBytes(p + k);
        if (total > maxLocal || total < 6 || total > usable - at - k) return -1;
        const unsigned char* r = p + k;
        if (r[0] == 6) {
            if (((r[1] | r[2] | r[3] | r[4] | r[5]) & 0x80) || r[3] < 12) return -1;
            if (6u + of[r[1]] + of[r[2]] + of[r[3]] + of[r[4]] + of[r[5]] != total) return -1;
        } else if (r[0] == 7 && total >= 7) {
            // A path of 58 bytes or more: its type takes two bytes.
            if (!(r[3] & 0x80) || ((r[1] | r[2] | r[4] | r[5] | r[6]) & 0x80)) return -1;
            const std::uint32_t pathType = ((r[3] & 0x7fu) << 7) | r[4];
            if (pathType < 12) return -1;
            if (7u + of[r[1]] + of[r[2]] + (pathType - 12) / 2 + of[r[5]] + of[r[6]] != total) return -1;
        } else {
            return -1;
        }
    }
    return static_cast<int>(cells);
}

inline int PlainLeafRows(const unsigned char* page, const unsigned char* h, std::uint32_t usable) {
    return PlainLeafRowsFrom(page, h, usable, PlainCellsWide(page, h, usable));
}

// Decodes the first `count` columns of a record; absent trailing columns stay null. Refuses what
// SQLite refuses as malformed when it reads those columns: a header past its declared size, a
// field past the record's end, and, once the whole header has been read, fields that do not fill
// the record exactly.
bool Columns(const unsigned char* payload, std::size_t size, Value* out, int count);

// A path stored as text: its bytes as SQLite's text accessor gives them.
inline std::string_view PathBytes(const unsigned char* payload, std::uint64_t pathType, std::uint64_t pathAt) {
    return {reinterpret_cast<const char*>(payload + pathAt), static_cast<std::size_t>((pathType - 12) / 2)};
}

// The five columns of a catalogue row located in its record, undecoded.
struct RowFields {
    std::uint64_t type[5] = {0, 0, 0, 0, 0}; // 0 for an absent column and the types read as null
    const unsigned char* field[5];
    const unsigned char* end;
};

// Locates the fields with the checks Columns makes; false for a record SQLite calls malformed.
// Nearly every row holds small integers and texts: those are read in place by FieldInt and
// FieldText, anything else goes through the general decoding.
inline bool LocateFields(const unsigned char* payload, std::size_t size, RowFields& row) {
    const unsigned char* end = payload + size;
    std::uint64_t headerSize = 0;
    const int n = Varint(payload, end, headerSize);
    if (!n || !HeaderFits(headerSize, size)) return false;
    if (headerSize != 0 && headerSize <= static_cast<std::uint64_t>(n)) return false; // as in Columns
    const unsigned char* types = payload + n;
    const unsigned char* typesEnd = headerSize == 0 ? types : payload + headerSize;
    const unsigned char* body = typesEnd;
    row.end = end;
    for (auto& f : row.field) f = body;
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
        row.type[col] = t >= 10 && t <= 11 ? 0 : t;
        row.field[col] = body;
        body += len;
    }
    // The whole header read: the fields must fill the record exactly, as SQLite checks.
    return !(headerSize != 0 && types >= typesEnd && body != end);
}

inline std::int32_t FieldInt(const RowFields& row, int col) {
    const std::uint64_t t = row.type[col];
    const unsigned char* b = row.field[col];
    switch (t) {
    case 0:
    case 8: return 0;
    case 9: return 1;
    case 1: return static_cast<std::int8_t>(b[0]);
    case 2: return static_cast<std::int16_t>((b[0] << 8) | b[1]);
    default: {
        Value v;
        Field(t, b, row.end, v);
        return AsInt(v);
    }
    }
}

inline std::string_view FieldText(const RowFields& row, int col, std::string& scratch) {
    const std::uint64_t t = row.type[col];
    if (t >= 12) return {reinterpret_cast<const char*>(row.field[col]), static_cast<std::size_t>((t - 12) / 2)};
    Value v;
    Field(t, row.field[col], row.end, v);
    return AsText(v, scratch);
}

} // namespace vantaro::pages
