/*
 * Converts between GB18030 bytes and UTF-8 text through iconv, with one converter per direction
 * and per thread held by Iconv. Gb18030ToUtf8 hands the input to iconv and, at each byte iconv
 * refuses, writes the escape code point 0xDC00 + byte as three UTF-8 bytes before resuming.
 * Utf8ToGb18030 collects runs of well-formed UTF-8 for iconv and turns escape code points
 * U+DC80..U+DCFF back into their single byte. Utf8TextToBytes undoes only the escapes and leaves
 * the rest as UTF-8. Both converters return pure ASCII input unchanged without calling iconv; the
 * remaining functions are byte-wise ASCII helpers for case, blanks and comparison.
 */
#include "core/common/encoding.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace vantaro {
namespace {

class Iconv {
public:
    // iconv_open reports failure as (iconv_t)-1, not null, so that is the value tested; an
    // unsupported pair throws on first use.
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    ~Iconv() { iconv_close(cd_); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // Converts as much as it can; returns false at an invalid or incomplete sequence, leaving
    // `in` at the offending byte.
    bool Convert(const char*& in, size_t& inLeft, std::string& out) {
        // Resets any shift state left from an earlier call, since the descriptor is reused for
        // every conversion on this thread.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buf[4096];
        while (inLeft > 0) {
            char* outPtr = buf;
            size_t outLeft = sizeof buf;
            size_t r = iconv(cd_, const_cast<char**>(&in), &inLeft, &outPtr, &outLeft);
            // Output is appended before the result is checked, so what iconv produced before an
            // error is kept.
            out.append(buf, outPtr - buf);
            if (r == static_cast<size_t>(-1)) {
                // E2BIG only means the 4096-byte buffer filled; it has just been flushed, so the
                // loop goes on from where iconv stopped.
                if (errno == E2BIG) continue;
                return false;
            }
        }
        return true;
    }

private:
    iconv_t cd_;
};

void AppendEscape(std::string& out, unsigned char byte) {
    // Byte 0x81 gives 0xDC81, written as ED B2 81; EscapeAt and Utf8TextToBytes recognise exactly
    // this shape.
    unsigned cp = 0xDC00 + byte;
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
}

bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Length of a valid UTF-8 sequence starting at s[i] (escape code points included), or 0.
size_t Utf8SequenceLength(std::string_view s, size_t i) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    // Only the lead-byte bit pattern and continuation bytes are checked, so surrogate-range
    // sequences such as ED B2 81 count as valid with length 3.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((b(i + k) & 0xC0) != 0x80) return 0;
    return n;
}

} // namespace

std::string Gb18030ToUtf8(std::string_view bytes) {
    if (IsAscii(bytes)) return std::string(bytes);
    // thread_local because an iconv descriptor carries conversion state and cannot serve two
    // threads at once; it is opened on the first non-ASCII call in each thread.
    thread_local Iconv conv("UTF-8", "GB18030");
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    const char* in = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        // Convert returns true only when all input is used; otherwise `in` points at the refused
        // byte, which is escaped and skipped so conversion resumes one byte later.
        if (conv.Convert(in, left, out)) break;
        AppendEscape(out, static_cast<unsigned char>(*in));
        ++in;
        --left;
    }
    return out;
}

std::string Utf8ToGb18030(std::string_view text) {
    if (IsAscii(text)) return std::string(text);
    thread_local Iconv conv("GB18030", "UTF-8");
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // Gather a run of valid UTF-8 without escapes, convert it in one call.
        size_t start = i;
        while (i < text.size()) {
            size_t n = Utf8SequenceLength(text, i);
            if (n == 0) break;
            // Lead ED with a second byte of A0..BF encodes U+D800..U+DFFF, so the run ends here
            // and the escape is handled below.
            if (n == 3 && static_cast<unsigned char>(text[i]) == 0xED &&
                (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0xA0)
                break; // surrogate range: an escaped raw byte
            i += n;
        }
        if (i > start) {
            const char* in = text.data() + start;
            size_t left = i - start;
            // A refused character is copied raw one byte at a time: its continuation bytes are
            // refused too and are copied on the following iterations.
            while (left > 0 && !conv.Convert(in, left, out)) {
                out.push_back(*in); // unmappable: keep the byte rather than lose it
                ++in;
                --left;
            }
        }
        if (i >= text.size()) break;
        size_t n = Utf8SequenceLength(text, i);
        if (n == 3) {
            unsigned cp = ((static_cast<unsigned char>(text[i]) & 0x0F) << 12) |
                          ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
                          (static_cast<unsigned char>(text[i + 2]) & 0x3F);
            // ED B2 81 gives cp 0xDC81 and byte 0x81; surrogate values outside U+DC80..U+DCFF
            // produce no output and are skipped.
            if (cp >= 0xDC80 && cp <= 0xDCFF) out.push_back(static_cast<char>(cp - 0xDC00));
            i += 3;
        } else {
            out.push_back(text[i]); // not UTF-8 at all: pass the byte through
            ++i;
        }
    }
    return out;
}

namespace {
bool EscapeAt(std::string_view s, size_t i) {
    // Second byte B2 or B3 with any continuation byte covers exactly U+DC80..U+DCFF; the index
    // check keeps all three bytes in range.
    return i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xED &&
           (static_cast<unsigned char>(s[i + 1]) & 0xFE) == 0xB2 && (static_cast<unsigned char>(s[i + 2]) & 0xC0) == 0x80;
}
} // namespace

bool HasByteEscapes(std::string_view text) {
    // Jumps from one ED byte to the next, since every escape starts with ED.
    for (size_t i = text.find('\xED'); i != std::string_view::npos; i = text.find('\xED', i + 1))
        if (EscapeAt(text, i)) return true;
    return false;
}

std::string Utf8TextToBytes(std::string_view text) {
    if (!HasByteEscapes(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (EscapeAt(text, i)) {
            // U+DC80..U+DCFF: ED B2 80..BF and ED B3 80..BF
            out.push_back(static_cast<char>(((static_cast<unsigned char>(text[i + 1]) & 0x03) << 6) |
                                            (static_cast<unsigned char>(text[i + 2]) & 0x3F)));
            // Skips the two trailing escape bytes; the loop's own increment passes the lead byte.
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string TrimControl(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
    return std::string(text.substr(b, e - b));
}

int CompareTextNoCase(std::string_view a, std::string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        // Bytes compare as unsigned, so any non-ASCII byte sorts after every ASCII one.
        if (x != y) return x < y ? -1 : 1;
    }
    // When one text is a prefix of the other, the shorter sorts first: "ab" before "abc".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool EqualTextNoCase(std::string_view a, std::string_view b) {
    // Unequal sizes return at once without scanning.
    return a.size() == b.size() && CompareTextNoCase(a, b) == 0;
}

} // namespace vantaro
