#pragma once
// Output records of the listing commands: fields separated by a tab, one record a line with
// control characters escaped (\n, \t, \\, others as \ooo, as `ls -b` does), or with -0 one record
// per NUL and the fields as they are (as `find -print0`). A field that itself holds a NUL cannot be
// framed that way: such a record is refused with a message, and the command ends with an error.
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace cli {

class TRecordWriter {
public:
    explicit TRecordWriter(bool nulSeparated) : nul_(nulSeparated) {}

    // False when the record was refused.
    bool Write(std::initializer_list<std::string_view> fields) {
        if (nul_) {
            for (std::string_view field : fields) {
                if (field.find('\0') == std::string_view::npos) continue;
                std::string shown;
                bool first = true;
                for (std::string_view f : fields) {
                    if (!first) shown += '\t';
                    first = false;
                    AppendEscaped(shown, f);
                }
                std::fflush(stdout);
                std::fprintf(stderr, "cdvault-cli: 这一条含有 NUL 字符，不能用 -0 输出，已跳过：%s\n", shown.c_str());
                Refused() = true;
                return false;
            }
        }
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
        return true;
    }

    // Whether any writer of this run refused a record (the exit status is then 2).
    static bool& Refused() {
        static bool refused = false;
        return refused;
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
