#include "app/handoff.h"

#include <QtEndian>

#include <cstring>
#include <limits>

namespace {
const QByteArray kPara = QByteArrayLiteral("$PARA");
constexpr char kEnd = '\0';

bool Blank(char c) { return static_cast<unsigned char>(c) <= 32; }
} // namespace

THandOffText ParseHandOffText(const QByteArray& text) {
    THandOffText result;
    qsizetype begin = 0;
    while (begin < text.size() && Blank(text.at(begin))) ++begin;
    if (text.mid(begin, kPara.size()) != kPara) return result;
    result.isHandOff = true;
    qsizetype at = begin + kPara.size();
    for (;;) {
        const qsizetype end = text.indexOf(kEnd, at);
        if (end < 0) break; // an unterminated last segment is dropped
        if (end > at) result.paths << text.mid(at, end - at);
        at = end + 1;
    }
    return result;
}

QByteArray BuildHandOffText(const QList<QByteArray>& paths) {
    return handoff::BuildHandOffTexts(paths, std::numeric_limits<int>::max()).first();
}

namespace handoff {

QList<QByteArray> BuildHandOffTexts(const QList<QByteArray>& paths, int maxTextBytes) {
    QList<QByteArray> texts;
    QByteArray text = kPara;
    for (const QByteArray& p : paths) {
        if (p.isEmpty()) continue;
        // A path too long for any message is still sent, alone; the receiver refuses it.
        if (text.size() > kPara.size() && text.size() + p.size() + 1 > maxTextBytes) {
            texts << text;
            text = kPara;
        }
        text += p;
        text += kEnd;
    }
    texts << text;
    return texts;
}

QByteArray Frame(const QByteArray& text) {
    QByteArray out(kHeaderSize, '\0');
    std::memcpy(out.data(), kMagic, 4);
    qToBigEndian<quint32>(static_cast<quint32>(text.size()), out.data() + 4);
    return out + text;
}

TReader::State TReader::Feed(const QByteArray& bytes) {
    if (state_ != State::NeedMore) return state_;
    buffer_ += bytes;
    const qsizetype magicBytes = std::min<qsizetype>(buffer_.size(), 4);
    if (std::memcmp(buffer_.constData(), kMagic, static_cast<size_t>(magicBytes)) != 0)
        return state_ = State::Invalid;
    if (buffer_.size() < kHeaderSize) return state_;
    const quint32 length = qFromBigEndian<quint32>(buffer_.constData() + 4);
    if (length > static_cast<quint32>(kMaxTextBytes)) return state_ = State::Invalid;
    const qsizetype total = kHeaderSize + static_cast<qsizetype>(length);
    if (buffer_.size() < total) return state_;
    if (buffer_.size() > total) return state_ = State::Invalid; // one message per connection
    return state_ = State::Complete;
}

QByteArray TReader::text() const {
    if (state_ != State::Complete) return {};
    return buffer_.mid(kHeaderSize);
}

} // namespace handoff
