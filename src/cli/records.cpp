/*
 * Writes every command's records to stdout and keeps the run's output state. PlainRun finds the
 * first byte that needs an escape, 16 bytes at a time with SSE2 and byte by byte otherwise.
 * AppendEscaped copies plain runs whole and escapes the byte that ends each. Write refuses a
 * record with a NUL in -0 mode and sets the shared Refused flag. Failed writes leave their errno
 * in g_writeError, which FinishOutput reports at the end of the run.
 */
#include "cli/records.h"

#include "cli/terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace cli {

namespace {

// Only the first failure is kept; later failures do not overwrite it, and 0 means no write has
// failed.
int g_writeError = 0; // errno of the first failed write to stdout

} // namespace

bool& TRecordWriter::Refused() {
    static bool refused = false;
    return refused;
}

namespace {

// Length of the run at the start of `field` that needs no escape.
std::size_t PlainRun(std::string_view field) {
    const char* p = field.data();
    const std::size_t n = field.size();
    std::size_t i = 0;
#ifdef __SSE2__
    // A byte is special when it is at most 0x1f (min with 0x1f equals the byte only then), 0x7f or
    // a backslash. Bytes from 0x80 up pass, so UTF-8 names stay as they are.
    const __m128i controls = _mm_set1_epi8(0x1f), del = _mm_set1_epi8(0x7f), backslash = _mm_set1_epi8('\\');
    auto specials = [&](std::size_t at) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        const __m128i special = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(c, controls), c),
                                             _mm_or_si128(_mm_cmpeq_epi8(c, del), _mm_cmpeq_epi8(c, backslash)));
        return static_cast<unsigned>(_mm_movemask_epi8(special));
    };
    for (; i + 16 <= n; i += 16)
        if (const unsigned mask = specials(i)) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    // Needs n of at least 16 so that the load at n-16 stays inside the field. For n=20 and i=16
    // the load covers bytes 4..19, and shifting by 12 leaves bit 0 for byte 16.
    if (i < n && n >= 16) {
        // The last bytes in one load that ends at the field's end; the bytes already seen are masked off.
        const unsigned mask = specials(n - 16) >> (16 - (n - i));
        return mask ? i + static_cast<std::size_t>(__builtin_ctz(mask)) : n;
    }
#endif
    // Also handles whole fields shorter than 16 bytes, and is the only path without SSE2; it tests
    // the same bytes.
    for (; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (c < 0x20 || c == 0x7f || c == '\\') break;
    }
    return i;
}

} // namespace

void TRecordWriter::AppendEscaped(std::string& out, std::string_view field) {
    // Runs without anything to escape go over whole.
    for (;;) {
        const std::size_t plain = PlainRun(field);
        out.append(field.data(), plain);
        if (plain == field.size()) return;
        const auto c = static_cast<unsigned char>(field[plain]);
        // Skips the plain run and the one byte escaped below, so the next pass starts after it.
        field.remove_prefix(plain + 1);
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default: {
            // Three octal digits from the byte's top two bits and two groups of three: 0x1b gives
            // \033, 0x7f gives \177 and NUL gives \000.
            const char octal[4] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                                   static_cast<char>('0' + (c & 7))};
            out.append(octal, 4);
        }
        }
    }
}


template <class It>
bool TRecordWriter::Write(It begin, It end) {
    if (nul_) {
        for (It f = begin; f != end; ++f) {
            if (std::string_view(*f).find('\0') == std::string_view::npos) continue;
            std::string shown;
            for (It g = begin; g != end; ++g) {
                if (g != begin) shown += '\t';
                AppendEscaped(shown, *g);
            }
            Say("这一条含有 NUL 字符，不能用 -0 输出，已跳过：" + shown);
            Refused() = true;
            return false;
        }
    }
    // The member buffer is reused, so repeated writes keep its capacity.
    line_.clear();
    for (It f = begin; f != end; ++f) {
        if (f != begin) line_ += '\t';
        if (nul_) line_.append(*f);
        else AppendEscaped(line_, *f);
    }
    line_ += nul_ ? '\0' : '\n';
    WriteFramed(line_);
    return true;
}

void TRecordWriter::WriteFramed(std::string_view records) {
    // A short fwrite counts as a failure; when errno is 0, EIO stands for it.
    if (std::fwrite(records.data(), 1, records.size(), stdout) != records.size() && g_writeError == 0)
        g_writeError = errno ? errno : EIO;
}

bool TRecordWriter::Write(std::initializer_list<std::string_view> fields) { return Write(fields.begin(), fields.end()); }

bool TRecordWriter::Write(const std::vector<std::string>& fields) { return Write(fields.begin(), fields.end()); }

bool TRecordWriter::FinishOutput(std::string& error) {
    // fflush sends what stdio still holds. ferror also catches a failure that left no code in
    // g_writeError.
    if (std::fflush(stdout) != 0 && g_writeError == 0) g_writeError = errno ? errno : EIO;
    if (g_writeError == 0 && std::ferror(stdout)) g_writeError = EIO;
    if (g_writeError == 0) return true;
    error = std::strerror(g_writeError);
    return false;
}

} // namespace cli
