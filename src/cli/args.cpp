#include "command.h"
#include "records.h"

#include "catalogue/batchsearch.h"

#include <cstdio>

namespace cli {

bool ParseByteCount(const std::string& text, std::int64_t& value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = vantaro::ParseCatalogueSize(text);
    return true;
}

std::optional<int> ReadArgs(const char* command, const char* usage, const std::vector<std::string>& args,
                            TArgs& out, const OwnOption& own) {
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options && (a == "--help" || a == "-h")) {
            std::fputs(usage, stdout);
            return kExitOk;
        }
        std::string error;
        if (options && own && own(args, i, error)) {
            if (!error.empty()) {
                std::fprintf(stderr, "cdvault-cli %s: %s\n", command, error.c_str());
                return kExitError;
            }
        } else if (options && TRecordWriter::IsOption(a)) {
            out.nul = true;
        } else if (options && a == "--") {
            options = false;
        } else if (options && a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "cdvault-cli %s: 未知的选项 '%s'\n%s", command, a.c_str(), usage);
            return kExitError;
        } else {
            out.operands.push_back(a);
        }
    }
    return std::nullopt;
}

} // namespace cli
