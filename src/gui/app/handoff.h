#pragma once
// The hand-off bytes (common/handoffbytes.h in core) in the Qt types the socket code and the
// main window use.
#include "core/common/handoffbytes.h"

#include <QByteArray>
#include <QList>

struct THandOffText {
    bool isHandOff = false;   // begins with "$PARA" after trimming
    QList<QByteArray> paths;  // the segments to open, in order (empty segments dropped)
};

THandOffText ParseHandOffText(const QByteArray& text);
QByteArray BuildHandOffText(const QList<QByteArray>& paths);

namespace handoff {
using vantaro::handoff::kHeaderSize;
using vantaro::handoff::kMagic;
using vantaro::handoff::kMaxTextBytes;
using vantaro::handoff::kReply;

QList<QByteArray> BuildHandOffTexts(const QList<QByteArray>& paths, int maxTextBytes = kMaxTextBytes);
QByteArray Frame(const QByteArray& text);

// Collects the bytes of one message as they arrive on the socket.
class TReader {
public:
    using State = vantaro::handoff::TReader::State;
    State Feed(const QByteArray& bytes) { return reader_.Feed({bytes.constData(), static_cast<size_t>(bytes.size())}); }
    State state() const { return reader_.state(); }
    QByteArray text() const;

private:
    vantaro::handoff::TReader reader_;
};
} // namespace handoff
