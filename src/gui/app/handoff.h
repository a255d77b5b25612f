#pragma once
// The text a second start hands to the running copy: "$PARA" followed by every path, each
// ended by a NUL byte. A Linux path may hold any byte but NUL (also "**" and a trailing "*"),
// so NUL is the only end mark that no path can contain.
#include <QByteArray>
#include <QList>

struct THandOffText {
    bool isHandOff = false;   // begins with "$PARA" after trimming
    QList<QByteArray> paths;  // the segments to open, in order (empty segments dropped)
};

// What the running main window makes of a received text: characters <= 32 before "$PARA" are
// passed over; a text not starting with exactly "$PARA" is no hand-off; a last segment without
// its NUL (blanks after the last NUL included) is consumed without being opened.
THandOffText ParseHandOffText(const QByteArray& text);

// "$PARA" + for every path: the path and a NUL. Empty paths are left out.
QByteArray BuildHandOffText(const QList<QByteArray>& paths);

// Framing on the local socket: a magic word, a 32-bit big-endian byte count, then the text.
namespace handoff {
inline constexpr char kMagic[4] = {'V', 'N', 'T', 'H'};
inline constexpr int kHeaderSize = 8;
// Longer messages are refused outright; a command line is handed over in several messages
// instead. One argument (at most 128 KiB on Linux) always fits in one.
inline constexpr int kMaxTextBytes = 256 * 1024;
inline constexpr char kReply = 'K';

// The hand-off texts for `paths`: in order, each within kMaxTextBytes, at least one ("$PARA"
// alone when there are no paths).
QList<QByteArray> BuildHandOffTexts(const QList<QByteArray>& paths, int maxTextBytes = kMaxTextBytes);

QByteArray Frame(const QByteArray& text);

// Collects the bytes of one message as they arrive.
class TReader {
public:
    enum class State { NeedMore, Complete, Invalid };
    State Feed(const QByteArray& bytes);
    State state() const { return state_; }
    QByteArray text() const;

private:
    QByteArray buffer_;
    State state_ = State::NeedMore;
};
} // namespace handoff
