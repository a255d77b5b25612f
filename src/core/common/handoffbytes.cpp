/*
 * Builds and parses the hand-off text and frames it for the socket. BuildTexts splits the path
 * list into "$PARA" texts of at most maxTextBytes, each path ended by NUL, and ParseText turns one
 * text back into paths. Frame prefixes a text with the magic word and a big-endian length. TReader
 * collects incoming bytes and validates the magic and length as they arrive, accepting exactly one
 * framed message per connection.
 */
#include "core/common/handoffbytes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace vantaro::handoff {

namespace {
constexpr std::string_view kPara = "$PARA";
constexpr char kEnd = '\0';

bool Blank(char c) { return static_cast<unsigned char>(c) <= 32; }
} // namespace

TText ParseText(std::string_view text) {
    TText result;
    std::size_t begin = 0;
    while (begin < text.size() && Blank(text[begin])) ++begin;
    // The comparison is case-sensitive, and "$PARA" must follow the blanks directly.
    if (text.substr(begin, kPara.size()) != kPara) return result;
    result.isHandOff = true;
    std::size_t at = begin + kPara.size();
    for (;;) {
        const std::size_t end = text.find(kEnd, at);
        if (end == std::string_view::npos) break; // an unterminated last segment is dropped
        // end == at means two NULs in a row; that empty segment is skipped.
        if (end > at) result.paths.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return result;
}

std::string BuildText(const std::vector<std::string>& paths) {
    // BuildTexts always returns at least one text, so front() is valid even for an empty list.
    return BuildTexts(paths, std::numeric_limits<std::size_t>::max()).front();
}

std::vector<std::string> BuildTexts(const std::vector<std::string>& paths, std::size_t maxTextBytes) {
    std::vector<std::string> texts;
    std::string text(kPara);
    for (const std::string& p : paths) {
        if (p.empty()) continue;
        // A path too long for any message is still sent, alone; the receiver refuses it.
        if (text.size() > kPara.size() && text.size() + p.size() + 1 > maxTextBytes) {
            texts.push_back(std::move(text));
            text = kPara;
        }
        text += p;
        text += kEnd;
    }
    texts.push_back(std::move(text));
    return texts;
}

std::string Frame(std::string_view text) {
    std::string out(kMagic, sizeof kMagic);
    // The length is written as 32 bits; the reader refuses any count over kMaxTextBytes.
    const auto n = static_cast<std::uint32_t>(text.size());
    out += static_cast<char>(n >> 24);
    out += static_cast<char>(n >> 16);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n);
    out += text;
    return out;
}

TReader::State TReader::Feed(std::string_view bytes) {
    if (state_ != State::NeedMore) return state_;
    buffer_ += bytes;
    // Only the bytes received so far are compared with the magic, so a wrong first byte is refused
    // without waiting for all four.
    const std::size_t magicBytes = std::min<std::size_t>(buffer_.size(), 4);
    if (std::memcmp(buffer_.data(), kMagic, magicBytes) != 0) return state_ = State::Invalid;
    if (buffer_.size() < static_cast<std::size_t>(kHeaderSize)) return state_;
    const auto* b = reinterpret_cast<const unsigned char*>(buffer_.data()) + 4;
    const std::uint32_t length = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
    // The declared length is checked before waiting for the body, so a huge count cannot make the
    // reader buffer more.
    if (length > static_cast<std::uint32_t>(kMaxTextBytes)) return state_ = State::Invalid;
    const std::size_t total = kHeaderSize + static_cast<std::size_t>(length);
    if (buffer_.size() < total) return state_;
    if (buffer_.size() > total) return state_ = State::Invalid; // one message per connection
    return state_ = State::Complete;
}

std::string_view TReader::text() const {
    if (state_ != State::Complete) return {};
    return std::string_view(buffer_).substr(kHeaderSize);
}

} // namespace vantaro::handoff
