#include "catalogue/batchsearch.h"

#include "catalogue/batchsearch_reader.h"
#include "common/encoding.h"

#include <sys/stat.h>

#include <algorithm>

namespace vantaro {

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Lower-cases into scratch only when there is something to lower, so most names stay views.
std::string_view LowerView(std::string_view s, std::string& scratch) {
    auto upper = std::find_if(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    if (upper == s.end()) return s;
    scratch.assign(s.data(), s.size());
    for (auto i = static_cast<std::size_t>(upper - s.begin()); i < scratch.size(); ++i) {
        char& c = scratch[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return scratch;
}

bool IsRootRow(const TBatchRowView& row) { return row.sAssocInd >= 0 && row.pAssocInd < 0; }
bool IsFileRow(const TBatchRowView& row) { return row.sAssocInd < 0; }

// The part after the last separator; a text without one is all name.
std::string_view AfterLastSlash(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The folder holding `path`, without a trailing separator unless it is the root itself.
std::string_view FolderOf(std::string_view path) {
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return path.substr(0, 1);
    return path.substr(0, slash);
}

bool FolderExists(std::string_view path) {
    struct stat st {};
    std::string p(path);
    return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::int64_t ParseCatalogueSize(std::string_view digits) {
    digits = Trimmed(digits);
    if (digits.empty()) return -1;
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        if (value > (INT64_MAX - 9) / 10) return INT64_MAX; // larger than any bound
        value = value * 10 + (c - '0');
    }
    return value;
}

TBatchRowMatcher::TBatchRowMatcher(const TBatchSearchCriteria& criteria)
    : searchName_(criteria.searchName),
      searchSize_(criteria.searchSize),
      fragment_(LowerAscii(TrimControl(criteria.nameText))),
      low_(std::min(criteria.bound1, criteria.bound2)),
      high_(std::max(criteria.bound1, criteria.bound2)) {}

std::string_view TBatchRowMatcher::RowName(const TBatchRowView& row, std::string& scratch) {
    std::string_view path = Trimmed(row.wholePath);
    if (IsRootRow(row)) return LowerView(path, scratch);
    if (!IsFileRow(row) && path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return LowerView(Trimmed(AfterLastSlash(path)), scratch);
}

bool TBatchRowMatcher::Matches(const TBatchRowView& row) const {
    if (searchSize_) {
        if (!IsFileRow(row)) return false;
        std::int64_t size = ParseCatalogueSize(row.sizeCalculate);
        if (size < 0 || size < low_ || size > high_) return false;
    }
    if (searchName_) {
        // An empty fragment is found nowhere.
        if (fragment_.empty()) return false;
        if (RowName(row, scratch_).find(fragment_) == std::string_view::npos) return false;
    }
    return true;
}

TBatchHit MakeBatchHit(const std::string& cataloguePath, const TBatchRowView& row, std::string_view sizeShow) {
    TBatchHit hit;
    hit.catalogueName = LowerAscii(TrimControl(AfterLastSlash(Trimmed(cataloguePath))));
    std::string scratch;
    hit.name = std::string(TBatchRowMatcher::RowName(row, scratch));
    std::string_view path = Trimmed(row.wholePath);
    if (IsFileRow(row)) {
        hit.folder = LowerAscii(TrimControl(FolderOf(path)));
        hit.sizeShow = std::string(sizeShow);
        hit.image = 2;
    } else {
        // A folder's parent is shown only when the folder can be found on this machine.
        if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
        if (FolderExists(path)) hit.folder = LowerAscii(TrimControl(FolderOf(path)));
        hit.image = 0;
    }
    hit.hint.CataloguePath = cataloguePath;
    return hit;
}

TBatchSearchOutcome SearchCatalogues(const std::vector<TBatchSearchLine>& lines,
                                     const TBatchSearchCriteria& criteria,
                                     const std::atomic<bool>& stop,
                                     TBatchSearchObserver& observer,
                                     std::size_t hitBatch) {
    TBatchSearchOutcome outcome;
    const TBatchRowMatcher matcher(criteria);
    if (hitBatch == 0) hitBatch = 1;
    std::vector<TBatchHit> pending;
    auto flush = [&] {
        if (pending.empty()) return;
        observer.HitsFound(pending);
        pending.clear();
    };
    constexpr std::int64_t kProgressRows = 4096;

    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (stop.load(std::memory_order_relaxed)) {
            outcome.stopped = true;
            break;
        }
        const TBatchSearchLine& line = lines[i];
        if (!line.ticked) continue;
        if (!CatalogueFileExists(line.path)) continue;

        std::int64_t done = 0;
        bool stoppedHere = false;
        std::string error;
        bool ok = ScanCatalogueForSearch(
            line.path,
            [&](std::int64_t rowCount) { observer.CatalogueOpened(i, line.path, rowCount); },
            [&](const TBatchRowView& row, std::string_view sizeShow) {
                if (stop.load(std::memory_order_relaxed)) {
                    stoppedHere = true;
                    return false;
                }
                if (matcher.Matches(row)) {
                    pending.push_back(MakeBatchHit(line.path, row, sizeShow));
                    ++outcome.hitCount;
                    if (pending.size() >= hitBatch) flush();
                }
                if (++done % kProgressRows == 0) observer.RowsDone(done);
                return true;
            },
            error);
        flush();
        if (!ok) {
            outcome.failures.push_back({line.path, error});
            continue;
        }
        observer.RowsDone(done);
        observer.CatalogueDone(i);
        if (stoppedHere) {
            outcome.stopped = true;
            break;
        }
    }
    flush();
    return outcome;
}

std::string BatchFailureMessage(const std::vector<TBatchSearchFailure>& failures) {
    if (failures.empty()) return {};
    std::string text = "以下文件不是可以读取的光盘批量数据，已跳过：";
    for (const auto& f : failures) {
        text += "\n";
        text += f.path;
        if (!f.message.empty()) {
            text += "  (";
            text += f.message;
            text += ")";
        }
    }
    return text;
}

} // namespace vantaro
