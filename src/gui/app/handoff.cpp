/*
 * Converts between Qt byte types and the std::string forms of vantaro::handoff, so the socket and
 * main window code can parse, build, split and frame hand-off texts as QByteArray. Each function
 * copies its input into standard types, calls the core routine and copies the result back.
 * TReader::text does the same for the text the core reader has collected.
 */
#include "gui/app/handoff.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> ToStd(const QList<QByteArray>& paths) {
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(paths.size()));
    // Bytes are copied by size, so zero bytes inside a path are kept.
    for (const QByteArray& p : paths) out.emplace_back(p.constData(), static_cast<size_t>(p.size()));
    return out;
}

QByteArray ToQ(std::string_view s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

} // namespace

THandOffText ParseHandOffText(const QByteArray& text) {
    const vantaro::handoff::TText parsed =
        vantaro::handoff::ParseText({text.constData(), static_cast<size_t>(text.size())});
    THandOffText result;
    result.isHandOff = parsed.isHandOff;
    for (const std::string& p : parsed.paths) result.paths << ToQ(p);
    return result;
}

QByteArray BuildHandOffText(const QList<QByteArray>& paths) { return ToQ(vantaro::handoff::BuildText(ToStd(paths))); }

namespace handoff {

QList<QByteArray> BuildHandOffTexts(const QList<QByteArray>& paths, int maxTextBytes) {
    QList<QByteArray> texts;
    // A negative limit is clamped to 0 before conversion to size_t. For example, -5 becomes 0
    // rather than a huge unsigned size.
    for (const std::string& t : vantaro::handoff::BuildTexts(ToStd(paths), static_cast<size_t>(std::max(0, maxTextBytes))))
        texts << ToQ(t);
    return texts;
}

QByteArray Frame(const QByteArray& text) {
    return ToQ(vantaro::handoff::Frame({text.constData(), static_cast<size_t>(text.size())}));
}

QByteArray TReader::text() const { return ToQ(reader_.text()); }

} // namespace handoff
