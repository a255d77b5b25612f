#include "app/handoff.h"

#include <QtEndian>

#include <cstring>

namespace {
const QString kPara = QStringLiteral("$PARA");
const QString kSeparator = QStringLiteral("**");

QString TrimControl(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32) ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32) --end;
    return text.mid(begin, end - begin);
}
} // namespace

THandOffText ParseHandOffText(const QString& text) {
    THandOffText result;
    const QString trimmed = TrimControl(text);
    if (!trimmed.startsWith(kPara)) return result;
    result.isHandOff = true;
    QString rest = trimmed.mid(kPara.size());
    while (!rest.isEmpty()) {
        const qsizetype p = rest.indexOf(kSeparator);
        if (p < 0) break; // an unterminated segment is dropped
        if (p > 0) result.paths << rest.left(p);
        rest.remove(0, p + kSeparator.size());
    }
    return result;
}

QString BuildHandOffText(const QStringList& arguments) {
    QString text;
    for (const QString& a : arguments) text += a + kSeparator;
    return kPara + text;
}

namespace handoff {

QByteArray Frame(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out(kHeaderSize, '\0');
    std::memcpy(out.data(), kMagic, 4);
    qToBigEndian<quint32>(static_cast<quint32>(utf8.size()), out.data() + 4);
    return out + utf8;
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

QString TReader::text() const {
    if (state_ != State::Complete) return {};
    return QString::fromUtf8(buffer_.constData() + kHeaderSize, buffer_.size() - kHeaderSize);
}

} // namespace handoff
