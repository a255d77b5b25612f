#include "cli/records.h"

#include "cli/terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cli {

namespace {

int g_writeError = 0; // errno of the first failed write to stdout

} // namespace

bool& TRecordWriter::Refused() {
    static bool refused = false;
    return refused;
}

void TRecordWriter::AppendEscaped(std::string& out, std::string_view field) {
    // Runs without anything to escape go over whole.
    std::size_t plain = 0;
    while (plain < field.size()) {
        const auto c = static_cast<unsigned char>(field[plain]);
        if (c < 0x20 || c == 0x7f || c == '\\') break;
        ++plain;
    }
    out.append(field.data(), plain);
    field.remove_prefix(plain);
    for (unsigned char c : field) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char octal[5];
                std::snprintf(octal, sizeof octal, "\\%03o", c);
                out += octal;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
}


template <class It>
bool TRecordWriter::Write(It begin, It end) {
    if (nul_) {
        for (It f = begin; f != end; ++f) {
            if (std::string_view(*f).find('\0') == std::string_view::npos) continue;
            std::string shown;
            for (It g = begin; g != end; ++g) {
                if (g != begin) shown += '\t';
                AppendEscaped(shown, *g);
            }
            Say("这一条含有 NUL 字符，不能用 -0 输出，已跳过：" + shown);
            Refused() = true;
            return false;
        }
    }
    line_.clear();
    for (It f = begin; f != end; ++f) {
        if (f != begin) line_ += '\t';
        if (nul_) line_.append(*f);
        else AppendEscaped(line_, *f);
    }
    line_ += nul_ ? '\0' : '\n';
    if (std::fwrite(line_.data(), 1, line_.size(), stdout) != line_.size() && g_writeError == 0)
        g_writeError = errno ? errno : EIO;
    return true;
}

bool TRecordWriter::Write(std::initializer_list<std::string_view> fields) { return Write(fields.begin(), fields.end()); }

bool TRecordWriter::Write(const std::vector<std::string>& fields) { return Write(fields.begin(), fields.end()); }

bool TRecordWriter::FinishOutput(std::string& error) {
    if (std::fflush(stdout) != 0 && g_writeError == 0) g_writeError = errno ? errno : EIO;
    if (g_writeError == 0 && std::ferror(stdout)) g_writeError = EIO;
    if (g_writeError == 0) return true;
    error = std::strerror(g_writeError);
    return false;
}

} // namespace cli
