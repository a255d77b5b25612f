#pragma once
// The text a second start hands to the running copy: "$PARA" followed by every path and "**".
#include <QByteArray>
#include <QString>
#include <QStringList>

struct THandOffText {
    bool isHandOff = false; // begins with "$PARA" after trimming
    QStringList paths;      // the segments to open, in order (empty segments dropped)
};

// What the running main window makes of a received text: trims characters <= 32 at both ends;
// a text not starting with exactly "$PARA" is no hand-off; a last segment without its "**" is
// consumed without being opened.
THandOffText ParseHandOffText(const QString& text);

// "$PARA" + for every argument: the argument and "**".
QString BuildHandOffText(const QStringList& arguments);

// Framing on the local socket: a magic word, a 32-bit big-endian byte count, then the UTF-8 text.
namespace handoff {
inline constexpr char kMagic[4] = {'V', 'N', 'T', 'H'};
inline constexpr int kHeaderSize = 8;
// Longer messages are refused outright; a command line of paths is far below this.
inline constexpr int kMaxTextBytes = 256 * 1024;
inline constexpr char kReply = 'K';

QByteArray Frame(const QString& text);

// Collects the bytes of one message as they arrive.
class TReader {
public:
    enum class State { NeedMore, Complete, Invalid };
    State Feed(const QByteArray& bytes);
    State state() const { return state_; }
    QString text() const;

private:
    QByteArray buffer_;
    State state_ = State::NeedMore;
};
} // namespace handoff
