#include "gui/common/qtext.h"

#include "core/common/encoding.h"

#include <QChar>

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at s[i], or 0 when the byte there starts none.
size_t ValidSequenceAt(std::string_view s, size_t i, char32_t& cp) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    const size_t left = s.size() - i;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF) {
        if (left < 2 || !IsContinuation(b(1))) return 0;
        cp = (char32_t(c & 0x1F) << 6) | (b(1) & 0x3F);
        return 2;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3 || !IsContinuation(b(1)) || !IsContinuation(b(2))) return 0;
        cp = (char32_t(c & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0; // overlong or a surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || !IsContinuation(b(1)) || !IsContinuation(b(2)) || !IsContinuation(b(3))) return 0;
        cp = (char32_t(c & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) | (char32_t(b(2) & 0x3F) << 6) |
             (b(3) & 0x3F);
        if (cp < 0x10000 || cp > 0x10FFFF) return 0;
        return 4;
    }
    return 0;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

QString toQ(std::string_view s) {
    QString fast = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    // Qt marks what it could not decode with U+FFFD; without one the text was valid.
    if (!fast.contains(QChar::ReplacementCharacter)) return fast;
    QString out;
    out.reserve(static_cast<qsizetype>(s.size()));
    for (size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const size_t n = ValidSequenceAt(s, i, cp);
        if (n == 0) {
            out += QChar(static_cast<char16_t>(kEscapeBase | static_cast<unsigned char>(s[i])));
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            out += QChar(QChar::highSurrogate(cp));
            out += QChar(QChar::lowSurrogate(cp));
        } else {
            out += QChar(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return out;
}

std::string fromQ(const QString& s) {
    bool surrogates = false;
    for (QChar c : s)
        if (c.isSurrogate()) {
            surrogates = true;
            break;
        }
    if (!surrogates) return s.toUtf8().toStdString();
    std::string out;
    out.reserve(static_cast<size_t>(s.size()) * 3);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s.at(i + 1).unicode())) {
            AppendUtf8(out, QChar::surrogateToUcs4(c, s.at(i + 1).unicode()));
            ++i;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            out += static_cast<char>(c & 0xFF); // an escaped byte goes back as itself
        } else if (QChar::isSurrogate(c)) {
            AppendUtf8(out, 0xFFFD); // a lone surrogate no byte stands for
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

namespace {

bool IsEncodedEscape(std::string_view s, size_t i) {
    return i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xED &&
           (static_cast<unsigned char>(s[i + 1]) & 0xFE) == 0xB2 && IsContinuation(static_cast<unsigned char>(s[i + 2]));
}

unsigned char EscapedByte(std::string_view s, size_t i) {
    return static_cast<unsigned char>(((static_cast<unsigned char>(s[i + 1]) & 0x01) << 6) |
                                      (static_cast<unsigned char>(s[i + 2]) & 0x3F) | 0x80);
}

bool IsValidUtf8(std::string_view s) {
    char32_t cp = 0;
    for (size_t i = 0; i < s.size();) {
        const size_t n = ValidSequenceAt(s, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// A byte nothing could read: Latin-1 where that is a visible character.
QChar ByteChar(unsigned char b) { return b >= 0xA0 ? QChar(char16_t(b)) : QChar::ReplacementCharacter; }

// Valid UTF-8 as itself; each escape (encoded, or left by the GB18030 read) and each stray byte
// as ByteChar. gb18030 says whether runs of stray bytes are read as GB18030 first.
void AppendMixed(QString& out, std::string_view s, bool gb18030) {
    for (size_t i = 0; i < s.size();) {
        if (IsEncodedEscape(s, i)) {
            out += ByteChar(EscapedByte(s, i));
            i += 3;
            continue;
        }
        char32_t cp = 0;
        size_t n = ValidSequenceAt(s, i, cp);
        if (n != 0) {
            out += QString::fromUtf8(s.data() + i, static_cast<qsizetype>(n));
            i += n;
            continue;
        }
        size_t end = i + 1;
        while (end < s.size() && !IsEncodedEscape(s, end) && ValidSequenceAt(s, end, cp) == 0) ++end;
        const std::string_view run = s.substr(i, end - i);
        if (gb18030) {
            AppendMixed(out, vantaro::Gb18030ToUtf8(run), false);
        } else {
            for (char c : run) out += ByteChar(static_cast<unsigned char>(c));
        }
        i = end;
    }
}

QString ShownName(std::string_view name) {
    if (IsValidUtf8(name)) return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    QString out;
    bool escapes = false;
    for (size_t i = 0; i < name.size() && !escapes; ++i) escapes = IsEncodedEscape(name, i);
    if (escapes) {
        // Already decoded by the core: only its escapes are left over.
        AppendMixed(out, name, false);
        return out;
    }
    // The whole name at once: a GBK pair may look like a UTF-8 sequence on its own.
    const std::string whole = vantaro::Gb18030ToUtf8(name);
    if (IsValidUtf8(whole)) return QString::fromUtf8(whole.data(), static_cast<qsizetype>(whole.size()));
    AppendMixed(out, name, true);
    return out;
}

} // namespace

QString ShownText(std::string_view s) {
    if (IsValidUtf8(s)) return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    QString out;
    out.reserve(static_cast<qsizetype>(s.size()));
    size_t start = 0;
    for (;;) {
        const size_t slash = s.find('/', start);
        out += ShownName(s.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        out += QLatin1Char('/');
        start = slash + 1;
    }
    return out;
}

QString ShownText(const QString& s) {
    // Without an escape the text is what toQ made of valid UTF-8: it shows as it is.
    for (QChar c : s)
        if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF) return ShownText(fromQ(s));
    return s;
}
