#pragma once
// The bytes a second start hands to the running copy, and their framing on the local socket.
// The text is "$PARA" followed by every path, each ended by a NUL byte. A Linux path may hold any
// byte but NUL (also "**" and a trailing "*"), so NUL is the only end mark that no path can contain.
// Contract: fuzz/handoff.cpp (any list of paths survives split, framing and parse byte for byte).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantaro::handoff {

struct TText {
    bool isHandOff = false;          // begins with "$PARA" after trimming
    std::vector<std::string> paths;  // the segments to open, in order (empty segments dropped)
};

// What the running main window makes of a received text: characters <= 32 before "$PARA" are
// passed over; a text not starting with exactly "$PARA" is no hand-off; a last segment without
// its NUL (blanks after the last NUL included) is consumed without being opened.
TText ParseText(std::string_view text);

// "$PARA" + for every path: the path and a NUL. Empty paths are left out.
std::string BuildText(const std::vector<std::string>& paths);

// Framing: a magic word, a 32-bit big-endian byte count, then the text.
inline constexpr char kMagic[4] = {'V', 'N', 'T', 'H'};
inline constexpr int kHeaderSize = 8;
// Longer messages are refused outright; a command line is handed over in several messages
// instead. One argument (at most 128 KiB on Linux) always fits in one.
inline constexpr int kMaxTextBytes = 256 * 1024;
inline constexpr char kReply = 'K';

// The texts for `paths`: in order, each within maxTextBytes, at least one ("$PARA" alone when
// there are no paths).
std::vector<std::string> BuildTexts(const std::vector<std::string>& paths, std::size_t maxTextBytes = kMaxTextBytes);

std::string Frame(std::string_view text);

// Collects the bytes of one message as they arrive.
class TReader {
public:
    enum class State { NeedMore, Complete, Invalid };
    State Feed(std::string_view bytes);
    State state() const { return state_; }
    // The text of a complete message; empty otherwise.
    std::string_view text() const;

private:
    std::string buffer_;
    State state_ = State::NeedMore;
};

} // namespace vantaro::handoff
