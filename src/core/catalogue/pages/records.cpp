#include "core/catalogue/pages/records.h"

#include "core/catalogue/pages/widecpu.h"

#include <sqlite3.h>

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VANTARO_WIDE_CELLS 1
#endif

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

#if defined(VANTARO_WIDE_CELLS)
#if !defined(__clang__)
#pragma GCC diagnostic push
// GCC 12's AVX-512 headers start many results as "undefined" values and then warn about them.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
namespace {

__attribute__((target("avx512f"), always_inline)) inline __m512i Each(long long v) { return _mm512_set1_epi64(v); }

// PlainLeafRows's test of a cell, for eight cells at once, one to each 64-bit lane. Each cell's
// first sixteen bytes are fetched whole (so each must lie that far from the page's end): the
// record's size (one or two bytes), the row id (one to three bytes here), then the record header.
__attribute__((target("avx512f,avx512bw"))) std::uint32_t PlainCellsAvx512(const unsigned char* page,
                                                                         const unsigned char* h,
                                                                         std::uint32_t usable) {
    const std::uint32_t cells = Be16(h + 3);
    const auto firstCell = static_cast<std::uint32_t>(h - page) + 8 + 2 * cells;
    if (usable < firstCell + 16) return 0;
    const __m128i bigEndian = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i twelve = _mm512_set1_epi8(12);
    // kFieldBytes for the types below 12, looked up sixteen to a lane.
    const __m512i fixedBytes = _mm512_set4_epi32(0, 0, 0x08080604, 0x03020100);
    std::uint32_t c = 0;
    for (; c + 8 <= cells; c += 8) {
        const __m512i at = _mm512_maskz_cvtepu16_epi64(
            0xff, _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 8 + 2 * c)), bigEndian));
        if ((_mm512_cmpge_epu64_mask(at, Each(firstCell)) & _mm512_cmple_epu64_mask(at, Each(usable - 16))) != 0xff)
            break;
        const __m512i q0 = _mm512_mask_i64gather_epi64(zero, 0xff, at, page, 1);
        const __m512i q1 = _mm512_mask_i64gather_epi64(zero, 0xff, at, page + 8, 1);
        const __mmask8 twoByteSize = _mm512_test_epi64_mask(q0, Each(0x80));
        __mmask8 ok = static_cast<__mmask8>(~twoByteSize) | _mm512_testn_epi64_mask(q0, Each(0x8000));
        const __m512i low7 = _mm512_and_si512(q0, Each(0x7f));
        const __m512i total = _mm512_mask_blend_epi64(
            twoByteSize, low7, _mm512_or_si512(_mm512_slli_epi64(low7, 7), _mm512_and_si512(_mm512_srli_epi64(q0, 8), Each(0xff))));
        const __m512i sizeBytes = _mm512_mask_blend_epi64(twoByteSize, Each(1), Each(2));
        // The row id ends at its first byte below 0x80.
        const __m512i ends = _mm512_andnot_si512(_mm512_srlv_epi64(q0, _mm512_slli_epi64(sizeBytes, 3)), Each(0x808080));
        const __m512i first = _mm512_and_si512(ends, _mm512_sub_epi64(zero, ends));
        const __mmask8 id2 = _mm512_cmpeq_epi64_mask(first, Each(0x8000));
        const __mmask8 id3 = _mm512_cmpeq_epi64_mask(first, Each(0x800000));
        ok &= _mm512_cmpeq_epi64_mask(first, Each(0x80)) | id2 | id3;
        const __m512i k = _mm512_add_epi64(sizeBytes, _mm512_mask_blend_epi64(id3, _mm512_mask_blend_epi64(id2, Each(1), Each(2)), Each(3)));
        const __m512i shift = _mm512_slli_epi64(k, 3);
        const __m512i header = _mm512_or_si512(_mm512_srlv_epi64(q0, shift), _mm512_sllv_epi64(q1, _mm512_sub_epi64(Each(64), shift)));
        ok &= _mm512_cmpge_epu64_mask(total, Each(6)) & _mm512_cmple_epu64_mask(total, Each(usable - 35));
        ok &= _mm512_cmple_epu64_mask(_mm512_add_epi64(_mm512_add_epi64(at, k), total), Each(usable));
        // Every byte's field size as a type: (type - 12) / 2 from 12 on, kFieldBytes below.
        const __m512i textBytes = _mm512_and_si512(_mm512_srli_epi16(_mm512_subs_epu8(header, twelve), 1), _mm512_set1_epi8(0x7f));
        const __m512i bytes = _mm512_mask_blend_epi8(_mm512_cmpge_epu8_mask(header, twelve),
                                                     _mm512_shuffle_epi8(fixedBytes, header), textBytes);
        // Header size 6: five one-byte types, the path's text.
        const __mmask8 shortPath = _mm512_cmpeq_epi64_mask(_mm512_and_si512(header, Each(0x00008080808080ffll)), Each(6)) &
                                   _mm512_cmpge_epu64_mask(_mm512_and_si512(_mm512_srli_epi64(header, 24), Each(0xff)), Each(12));
        const __m512i shortSum = _mm512_add_epi64(_mm512_sad_epu8(_mm512_and_si512(bytes, Each(0x0000ffffffffff00ll)), zero), Each(6));
        // Header size 7: a path of 58 bytes or more, its type in two bytes.
        const __m512i pathType = _mm512_or_si512(_mm512_slli_epi64(_mm512_and_si512(_mm512_srli_epi64(header, 24), Each(0x7f)), 7),
                                                 _mm512_and_si512(_mm512_srli_epi64(header, 32), Each(0xff)));
        const __mmask8 longPath = _mm512_cmpeq_epi64_mask(_mm512_and_si512(header, Each(0x00808080808080ffll)), Each(0x80000007ll)) &
                                  _mm512_cmpge_epu64_mask(pathType, Each(12));
        const __m512i longSum = _mm512_add_epi64(
            _mm512_add_epi64(_mm512_sad_epu8(_mm512_and_si512(bytes, Each(0x00ffff0000ffff00ll)), zero), Each(7)),
            _mm512_srli_epi64(_mm512_sub_epi64(pathType, Each(12)), 1));
        ok &= (shortPath & _mm512_cmpeq_epi64_mask(shortSum, total)) | (longPath & _mm512_cmpeq_epi64_mask(longSum, total));
        if (ok != 0xff) break;
    }
    return c;
}

} // namespace
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

std::uint32_t PlainCellsWide(const unsigned char* page, const unsigned char* h, std::uint32_t usable) {
#if defined(VANTARO_WIDE_CELLS)
    if (HasAvx512Bw()) return PlainCellsAvx512(page, h, usable);
#endif
    (void)page;
    (void)h;
    (void)usable;
    return 0;
}

} // namespace vantaro::pages
