#pragma once
// The one crossing between the core's std::string and the gui's QString.
//
// Core strings are UTF-8 text or paths, and a path is bytes that need not be valid UTF-8. Every
// byte that is not part of a valid UTF-8 sequence crosses as the lone escape code point
// U+DC80..U+DCFF and comes back as that byte, so any byte string survives toQ then fromQ exactly.
// Valid UTF-8 converts as Qt converts it.
#include <QString>
#include <string>
#include <string_view>

QString toQ(std::string_view s);
std::string fromQ(const QString& s);

// The bytes of a path for the platform (open, argv), the same as fromQ.
inline QByteArray PathBytes(const QString& path) {
    const std::string bytes = fromQ(path);
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
inline QString PathFromBytes(const QByteArray& bytes) {
    return toQ(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

// A text or path as the screen shows it. Valid UTF-8 shows as itself; a name (a part between
// slashes) that is not UTF-8 is read as GB18030, the code page of the discs' Windows machines;
// what neither reads shows byte by byte as Latin-1. The core's escape code points stand for bytes
// its own decoding could not read and show as those bytes. Only for showing; what is used again
// is kept beside it in the toQ form.
QString ShownText(std::string_view s);
QString ShownText(const QString& s);
