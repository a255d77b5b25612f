// The single-instance hand-off: any received bytes parse, and any list of paths survives the
// split into messages, the framing on the socket and the parse, byte for byte and in order.
//
// Input: byte 0 picks the message size limit (0: the real one), byte 1 the byte that separates
// the paths in the rest of the input; NUL bytes are taken out of the paths. The whole input is
// also parsed as a received text and fed to the socket reader as it stands.
#include "core/common/handoffbytes.h"

#include "scratch.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace handoff = vantaro::handoff;

namespace {

std::string Show(const std::vector<std::string>& paths) {
    std::string s = std::to_string(paths.size()) + " paths:";
    for (const std::string& p : paths) s += " [" + p + "]";
    return s;
}

// Feeds one framed message to the reader in pieces whose sizes come from `sizes`.
std::string Receive(const std::string& framed, const uint8_t* sizes, size_t count) {
    handoff::TReader reader;
    size_t at = 0;
    for (size_t k = 0; at < framed.size(); ++k) {
        const size_t piece = count ? 1 + sizes[k % count] % 64 : framed.size();
        const auto state = reader.Feed(std::string_view(framed).substr(at, piece));
        at += piece;
        if (state == handoff::TReader::State::Invalid) vantaro::fuzz::Disagree("a framed message was refused");
        if (state == handoff::TReader::State::Complete && at < framed.size())
            vantaro::fuzz::Disagree("the reader finished before the message ended");
    }
    if (reader.state() != handoff::TReader::State::Complete) vantaro::fuzz::Disagree("a framed message never ended");
    return std::string(reader.text());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // Whatever arrives: a text that parses as a hand-off gives the same paths when built again.
    const handoff::TText received = handoff::ParseText(input);
    if (received.isHandOff) {
        const handoff::TText again = handoff::ParseText(handoff::BuildText(received.paths));
        if (!again.isHandOff || again.paths != received.paths)
            vantaro::fuzz::Disagree("a parsed hand-off reads otherwise once rebuilt", Show(received.paths),
                                    Show(again.paths));
    }
    handoff::TReader raw;
    raw.Feed(input);
    if (raw.state() == handoff::TReader::State::Complete && raw.text().size() > static_cast<size_t>(handoff::kMaxTextBytes))
        vantaro::fuzz::Disagree("the reader took a message over the limit");

    if (size < 2) return 0;
    const size_t limit = data[0] == 0 ? handoff::kMaxTextBytes : 6 + data[0];
    const char separator = static_cast<char>(data[1]);
    std::vector<std::string> paths;
    std::string path;
    for (size_t i = 2; i <= size; ++i) {
        if (i == size || static_cast<char>(data[i]) == separator) {
            paths.push_back(path);
            path.clear();
        } else if (data[i] != 0) {
            path += static_cast<char>(data[i]);
        }
    }
    std::vector<std::string> expected;
    for (const std::string& p : paths)
        if (!p.empty()) expected.push_back(p); // an empty argument names nothing and is left out

    const std::vector<std::string> texts = handoff::BuildTexts(paths, limit);
    if (texts.empty()) vantaro::fuzz::Disagree("no message at all");
    std::vector<std::string> got;
    for (const std::string& text : texts) {
        const handoff::TText parsed = handoff::ParseText(text);
        if (!parsed.isHandOff) vantaro::fuzz::Disagree("a built message is no hand-off", text);
        // Only a path too long for any message may go over the limit, alone in its message.
        if (text.size() > limit && parsed.paths.size() != 1)
            vantaro::fuzz::Disagree("a message over the limit", std::to_string(text.size()), std::to_string(limit));
        if (texts.size() > 1 && parsed.paths.empty()) vantaro::fuzz::Disagree("an empty message among several");
        got.insert(got.end(), parsed.paths.begin(), parsed.paths.end());
        if (text.size() <= static_cast<size_t>(handoff::kMaxTextBytes)) {
            const std::string framed = handoff::Frame(text);
            if (Receive(framed, data, size) != text) vantaro::fuzz::Disagree("a message changed on the socket");
        }
    }
    if (got != expected) vantaro::fuzz::Disagree("the paths came out otherwise", Show(expected), Show(got));
    // Everything in one message when it fits: a command line is split only as far as it must be.
    size_t whole = 5;
    for (const std::string& p : expected) whole += p.size() + 1;
    if (whole <= limit && texts.size() != 1) vantaro::fuzz::Disagree("split although it fits in one message");
    if (whole > limit && expected.size() > 1 && texts.size() < 2)
        vantaro::fuzz::Disagree("not split although it does not fit");
    return 0;
}
