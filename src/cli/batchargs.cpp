/*
 * Builds the --size option for `search` and `find`, writes their hits as records, and turns a
 * search outcome into an exit status. Failure messages are printed before that status is chosen.
 */
#include "cli/batchargs.h"

#include "cli/terminal.h"

namespace cli {

TOption SizeOption(vantaro::TBatchSearchCriteria& criteria) {
    return {"--size", 0, 2, "两个字节数", [&criteria](const std::vector<std::string>& v) {
                // When the second number fails, bound1 is already set but searchSize stays as it
                // was, and ReadArgs reports the usage error.
                if (!ParseByteCount(v[0], criteria.bound1) || !ParseByteCount(v[1], criteria.bound2)) return false;
                criteria.searchSize = true;
                return true;
            }};
}

void WriteHits(TRecordWriter& out, const std::vector<vantaro::TBatchHit>& hits) {
    for (const auto& h : hits) out.Write({h.catalogueName, h.name, h.folder, h.sizeShow});
}

int SearchEnd(const vantaro::TBatchSearchOutcome& outcome, bool failed) {
    for (const auto& f : outcome.failures) Say(f.message);
    if (failed || !outcome.failures.empty()) return kExitError;
    // Failures always win, so a search with hits and one failed catalogue still exits with the
    // error status.
    return outcome.hitCount > 0 ? kExitOk : kExitNoMatch;
}

} // namespace cli
