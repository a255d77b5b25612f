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
            else Escape(field);
        }
        line_ += nul_ ? '\0' : '\n';
        std::fwrite(line_.data(), 1, line_.size(), stdout);
    }

    // True for "-0" and "--null".
    static bool IsOption(std::string_view arg) { return arg == "-0" || arg == "--null"; }

private:
    void Escape(std::string_view field) {
        for (unsigned char c : field) {
            switch (c) {
            case '\n': line_ += "\\n"; break;
            case '\t': line_ += "\\t"; break;
            case '\r': line_ += "\\r"; break;
            case '\\': line_ += "\\\\"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char octal[5];
                    std::snprintf(octal, sizeof octal, "\\%03o", c);
                    line_ += octal;
                } else {
                    line_ += static_cast<char>(c);
                }
            }
        }
    }

    bool nul_;
    std::string line_;
};

} // namespace cli
