#pragma once
// Output records of every command: fields separated by a tab, one record a line with control
// characters escaped (\n, \t, \r, \\, others as \ooo, as `ls -b` does), or with -0 one record per
// NUL and the fields as they are (as `find -print0`). A field that itself holds a NUL cannot be
// framed that way: such a record is refused with a message, and the command ends with an error.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

class TRecordWriter {
public:
    explicit TRecordWriter(bool nulSeparated) : nul_(nulSeparated) {}

    // False when the record was refused.
    bool Write(std::initializer_list<std::string_view> fields);
    bool Write(const std::vector<std::string>& fields);

    // Whether any writer of this run refused a record (the exit status is then 2).
    static bool& Refused();

    // The field with its control characters escaped, appended to out.
    static void AppendEscaped(std::string& out, std::string_view field);

    // Records that the caller has framed itself, for a command that prints very many of them:
    // fields escaped and separated by a tab, each ended by a newline. Written as they are.
    static void WriteFramed(std::string_view records);

    // Sends what is still buffered; false, with the reason in `error`, when any record of this run
    // could not be written (a full disk, a closed file).
    static bool FinishOutput(std::string& error);

private:
    template <class It>
    bool Write(It begin, It end);

    bool nul_;
    std::string line_;
};

} // namespace cli
