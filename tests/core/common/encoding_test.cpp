/*
 * Checks the conversion between GB18030 bytes and UTF-8: round trips of valid text, of bytes that
 * do not decode, and of characters GBK lacks. It also checks the ASCII-only case and trim helpers,
 * and the mapping of escaped undecodable bytes back to raw bytes for file names.
 */
#include "core/common/encoding.h"
#include "core/common/paths.h"

#include <gtest/gtest.h>

using namespace vantaro;

TEST(Encoding, GbkTextRoundTripsThroughUtf8) {
    const std::string gbk = "\xCD\xF8\xD6\xB7 abc \xB8\xF6\xC8\xCB\xD0\xC5\xCF\xA2\xB2\xBE"; // 网址 abc 个人信息簿
    std::string utf8 = Gb18030ToUtf8(gbk);
    EXPECT_EQ(utf8, "网址 abc 个人信息簿");
    EXPECT_EQ(Utf8ToGb18030(utf8), gbk);
}

TEST(Encoding, InvalidBytesSurviveARoundTrip) {
    const std::string cases[] = {
        std::string("\x80", 1), std::string("a\xFFz"), std::string("\xCD"), // lone lead byte at the end
        std::string("\xCD\x20\xF8\xD6"), std::string("\x00\x81\x30", 3),
    };
    // Each malformed input must come back byte for byte, so decoding may neither drop nor replace
    // what it cannot read.
    for (const auto& raw : cases) EXPECT_EQ(Utf8ToGb18030(Gb18030ToUtf8(raw)), raw);
}

TEST(Encoding, CharactersOutsideGbkAreKept) {
    const std::string text = "😀 €";
    EXPECT_EQ(Gb18030ToUtf8(Utf8ToGb18030(text)), text);
}

TEST(Encoding, LowerAndTrimTouchAsciiOnly) {
    EXPECT_EQ(LowerAscii("ABC网址Xyz"), "abc网址xyz");
    EXPECT_EQ(TrimControl(" \t\r\n网 址\x01 "), "网 址");
    EXPECT_EQ(CompareTextNoCase("abc", "ABD"), -1);
    EXPECT_TRUE(EqualTextNoCase("Path/ä", "PATH/ä"));
    // Only ASCII letters fold; other letters must match exactly.
    EXPECT_FALSE(EqualTextNoCase("ä", "Ä"));
}

// Bytes the data file could not decode name a file by themselves, not by their escapes.
TEST(Encoding, EscapesBecomeTheirBytesInFileNames) {
    // The literal is split so that 'a' is not read as a hex digit of the \xFF escape.
    const std::string text = Gb18030ToUtf8("\xCD\xF8\xFF" "a\x81");
    EXPECT_EQ(Utf8TextToBytes(text), "网\xFF" "a\x81");
    EXPECT_EQ(vantaro::SafeNameFromData(text + ".url"), "网\xFF" "a\x81.url");
    EXPECT_FALSE(HasByteEscapes("网址"));
    EXPECT_TRUE(HasByteEscapes(text));
    EXPECT_EQ(Utf8TextToBytes("网址"), "网址");
}
