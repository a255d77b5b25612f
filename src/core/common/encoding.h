#pragma once
// Conversion between the on-disk ANSI code page (GBK, read and written as GB18030) and the
// UTF-8 held in memory. Bytes that are not valid GB18030 are carried through as escape code
// points U+DC80..U+DCFF (encoded like UTF-8), so a read followed by a write restores them exactly.
#include <string>
#include <string_view>

namespace vantaro {

std::string Gb18030ToUtf8(std::string_view bytes);
std::string Utf8ToGb18030(std::string_view text);

// The bytes a text stands for where it is written as UTF-8 (a file name, a UTF-8 file): the text
// itself, with each escape code point turned back into the byte it carries.
std::string Utf8TextToBytes(std::string_view text);
// True when the text carries an escape code point, that is, bytes that were not text.
bool HasByteEscapes(std::string_view text);

// ASCII-only case and blank rules of the file formats: lower-casing touches A-Z only,
// trimming removes code points <= 32. Neither can split a multi-byte UTF-8 character.
std::string LowerAscii(std::string_view text);
std::string TrimControl(std::string_view text);
int CompareTextNoCase(std::string_view a, std::string_view b); // <0, 0, >0; A-Z folded only
bool EqualTextNoCase(std::string_view a, std::string_view b);
// 0 to 15 for a hexadecimal digit of either case, -1 for any other character.
inline int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace vantaro
