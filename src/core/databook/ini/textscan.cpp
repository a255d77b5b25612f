/*
 * Implements the shared byte rules of INI text and the fast folded search over it. Line scanning
 * and both pattern searches work 16 bytes at a time under SSE2, then finish byte by byte, so the
 * two paths agree. DecodeCodePage turns GB18030 into UTF-8 through a per-lead-byte table that is
 * filled when a row is first met. It hands the whole input to Gb18030ToUtf8 as soon as a pair is
 * missing from the table. TFoldedOccurrences lists every match start once, in ascending order, and
 * its AnyWithin queries binary-search or walk that list.
 */
#include "core/databook/ini/textscan.h"

#include "core/common/encoding.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vantaro {

std::string FoldAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(FoldByte(static_cast<unsigned char>(c)));
    return out;
}

// Each byte is folded before it is mixed in, so any two names that FoldedEqual calls equal also
// hash alike.
std::size_t FoldedHash::operator()(std::string_view s) const {
    std::size_t h = 1469598103934665603ull;
    for (char c : s) h = (h ^ FoldByte(static_cast<unsigned char>(c))) * 1099511628211ull;
    return h;
}


// Under SSE2 each 16-byte block yields a bit mask of its CR and LF bytes, and the lowest set bit
// is the first line end; the last bytes, fewer than 16, are checked one by one.
std::size_t LineEnd(std::string_view text, std::size_t pos) {
    const char* p = text.data();
    const std::size_t n = text.size();
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    for (; pos + 16 <= n; pos += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pos));
        const unsigned mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(c, cr), _mm_cmpeq_epi8(c, lf))));
        if (mask) return pos + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    for (; pos < n; ++pos)
        if (p[pos] == '\r' || p[pos] == '\n') return pos;
    return n;
}

// CR LF is one line end: in "a\r\nb" with end 1 the next line starts at 3, while a lone CR or LF
// advances by one.
std::size_t NextLine(std::string_view text, std::size_t end) {
    if (end >= text.size()) return text.size();
    if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') return end + 2;
    return end + 1;
}

// The name runs to the last "]", so "[a]b]" gives "a]b" and text after that "]" is dropped; "[]"
// is a header with an empty name, and a line with no "]" is not a header.
bool HeaderLineName(std::string_view line, std::string_view& name) {
    const std::string_view t = TrimBlankChars(line);
    if (t.empty() || t.front() != '[') return false;
    const std::size_t close = t.rfind(']');
    if (close == std::string_view::npos) return false;
    name = TrimBlankChars(t.substr(1, close - 1));
    return true;
}

// The lead byte fixes the length (0 for a stray continuation byte or a lead of 0xF8 and above),
// each following byte must be a continuation byte, and no sequence may run past the end.
bool IsValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        // A surrogate is no UTF-8 (the data file's reader says the same).
        if (n == 3 && c == 0xED && (static_cast<unsigned char>(s[i + 1]) & 0xE0) == 0xA0) return false;
        i += n;
    }
    return true;
}

namespace {

// UTF-8 of every two-byte character (lead 0x81-0xFE, trail 0x40-0x7E or 0x80-0xFE): length in
// the low byte, then the bytes; 0 where the converter gives anything but one character. A row (one
// lead byte) is converted when first met: a search meets few of them, and the converter is slow.
class TwoByteTable {
public:
    // Trails 0x40-0xFE fit in 192 columns, and 126 rows cover leads 0x81-0xFE; lead 0x82 with
    // trail 0x41 is slot 192 + 1 = 193.
    static std::size_t Slot(unsigned lead, unsigned trail) { return (lead - 0x81) * 192 + (trail - 0x40); }
    // The acquire load pairs with Fill's release store, so a thread that sees a row as ready also
    // sees its entries; call_once lets one thread fill a row while the others wait.
    std::uint32_t Get(unsigned lead, unsigned trail) {
        const std::size_t row = lead - 0x81;
        if (!ready_[row].load(std::memory_order_acquire)) std::call_once(once_[row], [&] { Fill(lead); });
        return utf8_[Slot(lead, trail)];
    }

private:
    // All 190 pairs of the row go to the converter in one call, and its output is handed back one
    // character per pair in order. At the first output the table cannot hold, the walk stops and
    // leaves that slot and the rest of the row at 0, which sends DecodeCodePage to the full
    // converter.
    void Fill(unsigned lead) {
        std::string all;
        std::vector<std::size_t> slots;
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;
            all += static_cast<char>(lead);
            all += static_cast<char>(trail);
            slots.push_back(Slot(lead, trail));
        }
        const std::string text = Gb18030ToUtf8(all);
        std::size_t at = 0;
        for (const std::size_t slot : slots) {
            if (at >= text.size()) break;
            const auto c = static_cast<unsigned char>(text[at]);
            const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
            // An escape would mean the pair is no character: the rest is left to the converter.
            if (n == 0 || n == 4 || at + n > text.size() ||
                (n == 3 && c == 0xED && (static_cast<unsigned char>(text[at + 1]) & 0xE0) == 0xA0))
                break;
            // The length goes in bits 0-7 and byte k in bits 8k+8 to 8k+15, so a three-byte
            // character fills all 32 bits; that is why four-byte ones are refused above.
            std::uint32_t v = static_cast<std::uint32_t>(n);
            for (std::size_t k = 0; k < n; ++k) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(text[at + k])) << (8 * (k + 1));
            utf8_[slot] = v;
            at += n;
        }
        ready_[lead - 0x81].store(true, std::memory_order_release);
    }

    std::vector<std::uint32_t> utf8_ = std::vector<std::uint32_t>(126 * 192, 0);
    std::atomic<bool> ready_[126] = {};
    std::once_flag once_[126];
};

} // namespace

// ASCII is copied as is. A byte that does not start a pair known to the table makes the whole
// input be decoded again by Gb18030ToUtf8, not just the rest of it.
void DecodeCodePage(std::string_view bytes, std::string& out) {
    static TwoByteTable table;
    const std::size_t n = bytes.size();
    // A character of two bytes takes at most three in UTF-8.
    out.resize(n + n / 2 + 1);
    char* w = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < n;) {
        const unsigned c = p[i];
        if (c < 0x80) {
            *w++ = static_cast<char>(c);
            ++i;
            continue;
        }
        const unsigned trail = i + 1 < n ? p[i + 1] : 0;
        const std::uint32_t v =
            c >= 0x81 && c <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F ? table.Get(c, trail) : 0;
        if (v == 0) {
            out = Gb18030ToUtf8(bytes); // four-byte characters and bytes that are no text
            return;
        }
        // All three byte places are written whatever the length, but w advances only by the
        // length, so the spare bytes are overwritten by the next character or cut off by the final
        // resize.
        w[0] = static_cast<char>(v >> 8);
        w[1] = static_cast<char>(v >> 16);
        w[2] = static_cast<char>(v >> 24);
        w += v & 0xFF;
        i += 2;
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
}

bool IsAsciiText(std::string_view s) {
    const char* p = s.data();
    std::size_t i = 0;
#ifdef __SSE2__
    for (; i + 16 <= s.size(); i += 16)
        if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)))) return false;
#endif
    for (; i < s.size(); ++i)
        if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
    return true;
}

bool ContainsFolded(std::string_view text, std::string_view lowered) {
    // An empty pattern gives false here, unlike std::string_view::find.
    if (lowered.empty() || text.size() < lowered.size()) return false;
    // A text without letters is its own folded form.
    const bool letters = std::any_of(lowered.begin(), lowered.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    if (!letters) return text.find(lowered) != std::string_view::npos;
    return FindFolded(text, lowered, 0) != std::string_view::npos;
}

namespace {

// Past this many places a list of them costs more than reading every section.
constexpr std::size_t kMaxListed = std::size_t(1) << 20;

bool FoldedAt(const char* at, const std::string& pattern) {
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (FoldByte(static_cast<unsigned char>(at[i])) != static_cast<unsigned char>(pattern[i])) return false;
    return true;
}

} // namespace

TFoldedOccurrences::TFoldedOccurrences(std::string_view text, const std::string& pattern) : length_(pattern.size()) {
    if (pattern.empty() || text.size() < pattern.size()) return;
    // The anchor is the pattern byte that is rarest in the first part of the text. A second byte
    // of the pattern, the next rarest, is checked at once: few places pass both. A pattern of one
    // or two bytes has both checked whatever the counts say.
    std::size_t k = 0, b = pattern.size() - 1;
    // For example, with pattern "xyz" and sample counts x 500, y 10 and z 40, k becomes 1 and b
    // becomes 2; a tie keeps the earlier byte. Counts of A-Z are added to a-z because the pattern
    // is folded.
    if (pattern.size() > 2) {
        std::size_t counts[256] = {};
        const std::size_t sample = std::min<std::size_t>(text.size(), 65536);
        for (std::size_t i = 0; i < sample; ++i) ++counts[static_cast<unsigned char>(text[i])];
        for (unsigned c = 'a'; c <= 'z'; ++c) counts[c] += counts[c - 0x20]; // folded as the places are
        for (std::size_t j = 1; j < pattern.size(); ++j)
            if (counts[static_cast<unsigned char>(pattern[j])] < counts[static_cast<unsigned char>(pattern[k])]) k = j;
        b = k == 0 ? pattern.size() - 1 : 0;
        for (std::size_t j = 0; j < pattern.size(); ++j)
            if (j != k && counts[static_cast<unsigned char>(pattern[j])] < counts[static_cast<unsigned char>(pattern[b])])
                b = j;
    }
    const unsigned char target = static_cast<unsigned char>(pattern[k]);
    const unsigned char second = static_cast<unsigned char>(pattern[b]);
    const char* base = text.data();
    // With a text of 10 bytes, a pattern of 3 and k 1, end is 9: anchors 1-8 give starts 0-7, the
    // last place where the whole pattern fits.
    const std::size_t end = text.size() - pattern.size() + k + 1; // anchor positions k .. end-1
    // Anchors are visited left to right, so starts_ stays ascending. The list returns false only
    // once it grows past kMaxListed; the text then becomes dense, the list is freed and the scan
    // ends.
    auto check = [&](std::size_t q) {
        if (!FoldedAt(base + q - k, pattern)) return true;
        starts_.push_back(q - k);
        if (starts_.size() <= kMaxListed) return true;
        dense_ = true;
        starts_.clear();
        starts_.shrink_to_fit();
        return false;
    };
    std::size_t q = k;
#ifdef __SSE2__
    // A letter matches both cases: x | 0x20 equals a lower-case letter only for that letter.
    auto folder = [](unsigned char c) { return _mm_set1_epi8(c >= 'a' && c <= 'z' ? 0x20 : 0); };
    const __m128i want = _mm_set1_epi8(static_cast<char>(target)), fold = folder(target);
    const __m128i want2 = _mm_set1_epi8(static_cast<char>(second)), fold2 = folder(second);
    // Both loads stay inside the text: q + 16 <= end bounds the anchor block, and the second-byte
    // block ends at most at text.size() - 1.
    const char* other = base - k + b; // the second byte of the place whose anchor is at q
    for (; q + 16 <= end; q += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + q));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(other + q));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(c, fold), want), _mm_cmpeq_epi8(_mm_or_si128(d, fold2), want2))));
        while (mask) {
            if (!check(q + static_cast<std::size_t>(__builtin_ctz(mask)))) return;
            mask &= mask - 1;
        }
    }
#endif
    for (; q < end; ++q)
        if (FoldByte(static_cast<unsigned char>(base[q])) == target && !check(q)) return;
}

// Unlike the constructor, this filters on the first and last pattern bytes and returns the lowest
// full match at or after pos; a pos past last gives npos.
std::size_t FindFolded(std::string_view text, std::string_view folded, std::size_t pos) {
    const std::size_t m = folded.size();
    if (m == 0 || text.size() < m) return std::string_view::npos;
    const std::size_t last = text.size() - m; // places pos .. last
    const char* base = text.data();
    const unsigned char first = static_cast<unsigned char>(folded[0]);
    auto at = [&](std::size_t i) {
        for (std::size_t j = 0; j < m; ++j)
            if (FoldByte(static_cast<unsigned char>(base[i + j])) != static_cast<unsigned char>(folded[j])) return false;
        return true;
    };
#ifdef __SSE2__
    const unsigned char tail = static_cast<unsigned char>(folded[m - 1]);
    auto folder = [](unsigned char c) { return _mm_set1_epi8(c >= 'a' && c <= 'z' ? 0x20 : 0); };
    const __m128i want = _mm_set1_epi8(static_cast<char>(first)), fold = folder(first);
    const __m128i want2 = _mm_set1_epi8(static_cast<char>(tail)), fold2 = folder(tail);
    for (; pos + 16 <= last + 1; pos += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + pos));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + pos + m - 1));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(c, fold), want), _mm_cmpeq_epi8(_mm_or_si128(d, fold2), want2))));
        while (mask) {
            const std::size_t i = pos + static_cast<std::size_t>(__builtin_ctz(mask));
            if (at(i)) return i;
            mask &= mask - 1;
        }
    }
#endif
    for (; pos <= last; ++pos)
        if (FoldByte(static_cast<unsigned char>(base[pos])) == first && at(pos)) return pos;
    return std::string_view::npos;
}

// The smallest start at or after begin also ends earliest, so only it is tested. With starts {3,
// 20}, length 4 and range [5, 25), it finds 20, and 24 <= 25 gives true.
bool TFoldedOccurrences::AnyWithin(std::size_t begin, std::size_t end) const {
    if (end < begin || end - begin < length_ || length_ == 0) return false;
    if (dense_) return true;
    auto it = std::lower_bound(starts_.begin(), starts_.end(), begin);
    return it != starts_.end() && *it + length_ <= end;
}

std::size_t TFoldedOccurrences::CursorAt(std::size_t pos) const {
    return static_cast<std::size_t>(std::lower_bound(starts_.begin(), starts_.end(), pos) - starts_.begin());
}

// The cursor only moves forward, so begin must not decrease between calls; a series of ranges then
// costs one pass over the list.
bool TFoldedOccurrences::AnyWithinInOrder(std::size_t& cursor, std::size_t begin, std::size_t end) const {
    if (end < begin || end - begin < length_ || length_ == 0) return false;
    if (dense_) return true;
    while (cursor < starts_.size() && starts_[cursor] < begin) ++cursor;
    return cursor < starts_.size() && starts_[cursor] + length_ <= end;
}

} // namespace vantaro
