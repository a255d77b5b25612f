#pragma once
// Output records of the listing commands: fields separated by a tab, one record a line with
// control characters escaped (\n, \t, \\, others as \ooo, as `ls -b` does), or with -0 one record
// per NUL and the fields as they are (as `find -print0`).
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace cli {

class TRecordWriter {
public:
    explicit TRecordWriter(bool nulSeparated) : nul_(nulSeparated) {}

    void Write(std::initializer_list<std::string_view> fields) {
        line_.clear();
        bool first = true;
        for (std::string_view field : fields) {
            if (!first) line_ += '\t';
            first = false;
            if (nul_) line_.append(field);
            else AppendEscaped(line_, field);
        }
        line_ += nul_ ? '\0' : '\n';
        std::fwrite(line_.data(), 1, line_.size(), stdout);
    }

    // True for "-0" and "--null".
    static bool IsOption(std::string_view arg) { return arg == "-0" || arg == "--null"; }

    // The field with its control characters escaped, appended to out.
    static void AppendEscaped(std::string& out, std::string_view field) {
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

private:

    bool nul_;
    std::string line_;
};

} // namespace cli
