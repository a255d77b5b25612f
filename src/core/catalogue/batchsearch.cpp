/*
 * Searches many catalogue files for rows that pass a name-fragment, size-range and
 * modification-time test, and hands the hits to an observer in batches. TBatchRowMatcher holds the
 * criteria. Its name test first looks for the fragment anywhere in the row's whole path, using a
 * case-folding substring search that switches to AVX-512, AVX2 or SSE2 when the text is long
 * enough, and only then works out the row's name. SearchCatalogues walks the ticked lines in
 * order. When reading ahead pays, TScanAhead fills TPreparedScan records through TScanRecorder on
 * another thread, and TLineReport either replays them or reports a direct scan, so the observer
 * hears the same sequence either way. Unreadable catalogues and scan notes are gathered in the
 * outcome.
 */
#include "core/catalogue/batchsearch.h"

#include "core/catalogue/batchsearch_ahead.h"
#include "core/catalogue/batchsearch_reader.h"
#include "core/catalogue/pages/widecpu.h"
#include "core/common/encoding.h"
#include "core/common/paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// The wide-vector searches are only compiled in here; whether the running processor has those
// instructions is asked at run time before either one is called.
#define VANTARO_AVX2_SEARCH 1
#endif

namespace vantaro {

namespace {

// Every byte up to the space counts as blank, control characters included. Bytes of 128 and above
// never do, so UTF-8 names keep their multibyte ends.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// Returns a narrower view of the same characters; nothing is copied.
std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Lower-cases into scratch only when there is something to lower, so most names stay views.
std::string_view LowerView(std::string_view s, std::string& scratch) {
    // Bytes before the first upper-case letter are already lower case, so lowering begins there.
    // The returned view points into scratch and is good only until scratch next changes. Example:
    // "Disc/Readme" is copied and lowered from the 'D' on.
    auto upper = std::find_if(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    if (upper == s.end()) return s;
    scratch.assign(s.data(), s.size());
    for (auto i = static_cast<std::size_t>(upper - s.begin()); i < scratch.size(); ++i) {
        char& c = scratch[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return scratch;
}

// ASCII upper case to lower, every other byte as it is: the same folding as the names get.
struct FoldTable {
    // Built at compile time, so the scalar search folds a byte with a single table look-up.
    unsigned char to[256];
    constexpr FoldTable() : to() {
        for (int c = 0; c < 256; ++c) to[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
};
constexpr FoldTable kFold;

// Only `text` is folded; `lower` must already be folded, as the fragment is. An n of 0 compares
// nothing and gives true, which one- and two-byte fragments rely on.
bool EqualFolded(const unsigned char* text, const char* lower, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k)
        if (kFold.to[text[k]] != static_cast<unsigned char>(lower[k])) return false;
    return true;
}

#if defined(VANTARO_AVX2_SEARCH)
// FoldedContains for long texts (a whole page of rows), 32 places at a time; `starts` >= 32.
__attribute__((target("avx2"))) bool FoldedContainsAvx2(const unsigned char* s, std::size_t starts,
                                                        std::string_view fragment) {
    // Every load stays inside the text: the last byte read for a place p is p + m - 1, and p is
    // always below starts = n - m + 1.
    const std::size_t m = fragment.size();
    const auto first = static_cast<unsigned char>(fragment.front());
    const auto last = static_cast<unsigned char>(fragment.back());
    const std::size_t middleSize = m > 2 ? m - 2 : 0;
    auto isLetter = [](unsigned char c) { return c >= 'a' && c <= 'z'; };
    const __m256i wantFirst = _mm256_set1_epi8(static_cast<char>(first));
    const __m256i wantLast = _mm256_set1_epi8(static_cast<char>(last));
    // OR-ing 0x20 turns 'A'..'Z' into 'a'..'z' and leaves lower-case letters as they are. It is
    // applied only when the fragment's end byte is a letter, so a non-letter end is compared
    // exactly.
    const __m256i foldFirst = _mm256_set1_epi8(isLetter(first) ? 0x20 : 0);
    const __m256i foldLast = _mm256_set1_epi8(isLetter(last) ? 0x20 : 0);
#define VANTARO_CANDIDATES(at)                                                                                   \
    static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(                                           \
        _mm256_cmpeq_epi8(_mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + (at))),       \
                                          foldFirst),                                                            \
                          wantFirst),                                                                            \
        _mm256_cmpeq_epi8(_mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + (at) + m - 1)), \
                                          foldLast),                                                             \
                          wantLast))))
    // Both places of a 64-byte step in one mask: most steps end at its test.
    std::size_t at = 0;
    for (; at + 64 <= starts; at += 64) {
        // Bit k of the combined mask stands for the place at + k; the upper 32 bits come from the
        // second load.
        std::uint64_t mask = VANTARO_CANDIDATES(at) | (std::uint64_t{VANTARO_CANDIDATES(at + 32)} << 32);
        while (mask) {
            const auto bit = static_cast<std::size_t>(__builtin_ctzll(mask));
            // The first and last bytes already fit, so only the m - 2 bytes between them are
            // compared. For a one-byte fragment, first and last are the same byte and nothing is
            // left to compare.
            if (EqualFolded(s + at + bit + 1, fragment.data() + 1, middleSize)) return true;
            mask &= mask - 1;
        }
    }
    // The rest, the last step moved back to end at the last place.
    for (; at < starts; at += 32) {
        // Example with starts = 300: the 64-byte loop covers places 0..255. This loop then checks
        // 256..287 and, moved back, 268..299. Places checked twice cannot change the answer.
        if (at > starts - 32) at = starts - 32;
        std::uint32_t mask = VANTARO_CANDIDATES(at);
        while (mask) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (EqualFolded(s + at + bit + 1, fragment.data() + 1, middleSize)) return true;
            mask &= mask - 1;
        }
    }
#undef VANTARO_CANDIDATES
    return false;
}

// The fragment's first and last bytes, and what folds a letter among them to lower case.
struct TEnds512 {
    __m512i wantFirst, wantLast, foldFirst, foldLast;
};
// Places among the 64 from `at` where the fragment's first and last bytes both fit.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline std::uint64_t Candidates512(
    const unsigned char* s, std::size_t at, std::size_t m, const TEnds512& e) {
    const __m512i a = _mm512_or_si512(_mm512_loadu_si512(s + at), e.foldFirst);
    const __m512i b = _mm512_or_si512(_mm512_loadu_si512(s + at + m - 1), e.foldLast);
    // The second comparison is masked by the first, so a place's bit is set only when both ends
    // fit.
    return _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(a, e.wantFirst), b, e.wantLast);
}

// Each round clears the lowest set bit, so every candidate among the 64 places is checked once,
// lowest first.
bool Settles(const unsigned char* s, std::size_t at, std::uint64_t mask, std::string_view fragment) {
    const std::size_t middleSize = fragment.size() > 2 ? fragment.size() - 2 : 0;
    for (; mask; mask &= mask - 1)
        if (EqualFolded(s + at + static_cast<std::size_t>(__builtin_ctzll(mask)) + 1, fragment.data() + 1, middleSize))
            return true;
    return false;
}

// The same 64 places at a time, two steps to a test.
__attribute__((target("avx512f,avx512bw"))) bool FoldedContainsAvx512(const unsigned char* s, std::size_t starts,
                                                                     std::string_view fragment) {
    const std::size_t m = fragment.size();
    // The same 0x20 folding rule as the AVX2 search: only a lower-case letter at an end gets
    // folded.
    auto fold = [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? 0x20 : 0); };
    const TEnds512 ends{_mm512_set1_epi8(fragment.front()), _mm512_set1_epi8(fragment.back()),
                        _mm512_set1_epi8(fold(fragment.front())), _mm512_set1_epi8(fold(fragment.back()))};
    std::size_t at = 0;
    for (; at + 128 <= starts; at += 128) {
        const std::uint64_t one = Candidates512(s, at, m, ends);
        const std::uint64_t two = Candidates512(s, at + 64, m, ends);
        // Most 128-byte steps have no candidate in either half, and the OR lets them end without
        // calling Settles.
        if ((one | two) && (Settles(s, at, one, fragment) || Settles(s, at + 64, two, fragment))) return true;
    }
    // The rest, the last step moved back to end at the last place.
    for (; at < starts; at += 64) {
        // Moving back needs starts >= 64, which the caller's threshold of 256 guarantees.
        if (at > starts - 64) at = starts - 64;
        if (Settles(s, at, Candidates512(s, at, m, ends), fragment)) return true;
    }
    return false;
}
#endif

// A root row has sAssocInd set and pAssocInd not, and a file row has no sAssocInd. Any other row
// is handled as a folder; MakeBatchHit's non-file branch takes roots as well.
bool IsRootRow(const TBatchRowView& row) { return row.sAssocInd >= 0 && row.pAssocInd < 0; }
bool IsFileRow(const TBatchRowView& row) { return row.sAssocInd < 0; }

// stat follows links, so a link to a folder counts. The copy supplies the terminating null that
// stat needs.
bool FolderExists(std::string_view path) {
    struct stat st {};
    std::string p(path);
    return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// Blanks around the digits are dropped. A sign, inner space or any other non-digit gives -1. Once
// one more digit could pass INT64_MAX, it returns INT64_MAX, which lies above any upper bound.
std::int64_t ParseCatalogueSize(std::string_view digits) {
    digits = Trimmed(digits);
    if (digits.empty()) return -1;
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        // (INT64_MAX - 9) / 10 is the largest value that can still take a trailing 9 without
        // overflowing.
        if (value > (INT64_MAX - 9) / 10) return INT64_MAX; // larger than any bound
        value = value * 10 + (c - '0');
    }
    return value;
}

// The bounds are put in order, so bound1 200000 and bound2 7000 give low_ 7000 and high_ 200000.
// The fragment is trimmed and lowered once here, so every row is compared against the same folded
// text.
TBatchRowMatcher::TBatchRowMatcher(const TBatchSearchCriteria& criteria)
    : searchName_(criteria.searchName),
      searchSize_(criteria.searchSize),
      searchModified_(criteria.searchModified),
      from_(criteria.modifiedFrom),
      to_(criteria.modifiedTo),
      fragment_(LowerAscii(TrimControl(criteria.nameText))),
      low_(std::min(criteria.bound1, criteria.bound2)),
      high_(std::max(criteria.bound1, criteria.bound2)) {}

// A root row's name is its whole trimmed path. A folder's trailing '/' is dropped first so
// NamePart sees its last part; a path of just "/" is kept as it is.
std::string_view TBatchRowMatcher::RowName(const TBatchRowView& row, std::string& scratch) {
    std::string_view path = Trimmed(row.wholePath);
    if (IsRootRow(row)) return LowerView(path, scratch);
    if (!IsFileRow(row) && path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return LowerView(Trimmed(NamePart(path)), scratch);
}

// fragment_ must not be empty, since front() and back() are read. Each place the fragment could
// start is tested on its first and last bytes before the middle. At least 256 places go to AVX-512
// or AVX2 when available, at least 16 to SSE2, and fewer to the byte loop. Example: a 20-byte text
// and a 5-byte fragment give starts = 16, one SSE2 block.
bool TBatchRowMatcher::FoldedContains(std::string_view text) const {
    const std::size_t m = fragment_.size();
    const std::size_t n = text.size();
    if (m > n) return false;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const auto first = static_cast<unsigned char>(fragment_.front());
    const auto last = static_cast<unsigned char>(fragment_.back());
    const char* middle = fragment_.data() + 1;
    const std::size_t middleSize = m > 2 ? m - 2 : 0;
    const std::size_t starts = n - m + 1; // places the fragment could begin
    std::size_t i = 0;
#if defined(VANTARO_AVX2_SEARCH)
    if (starts >= 256 && pages::HasAvx512Bw()) return FoldedContainsAvx512(s, starts, fragment_);
    if (starts >= 256 && pages::HasAvx2()) return FoldedContainsAvx2(s, starts, fragment_);
#endif
#if defined(__SSE2__)
    // Sixteen places at a time: the fragment's first and last bytes must both fit before the
    // middle is compared. OR-ing 0x20 folds a letter's two cases together; a non-letter is
    // compared as it is.
    auto isLetter = [](unsigned char c) { return c >= 'a' && c <= 'z'; };
    const __m128i wantFirst = _mm_set1_epi8(static_cast<char>(first));
    const __m128i wantLast = _mm_set1_epi8(static_cast<char>(last));
    const __m128i foldFirst = _mm_set1_epi8(isLetter(first) ? 0x20 : 0);
    const __m128i foldLast = _mm_set1_epi8(isLetter(last) ? 0x20 : 0);
    auto block = [&](std::size_t at) {
        const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at)), foldFirst);
        const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at + m - 1)), foldLast);
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, wantFirst), _mm_cmpeq_epi8(b, wantLast))));
        while (mask) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (EqualFolded(s + at + bit + 1, middle, middleSize)) return true;
            mask &= mask - 1;
        }
        return false;
    };
    if (starts >= 16) {
        // The last block is moved back to end at the last place, overlapping the one before it.
        for (std::size_t at = 0;; at += 16) {
            // Example: starts = 20 checks places 0..15, then moves back to 4..19. Reaching starts
            // - 16 ends the loop after that block.
            if (at > starts - 16) at = starts - 16;
            if (block(at)) return true;
            if (at == starts - 16) return false;
        }
    }
#endif
    // Reached only without SSE2 or with fewer than 16 places; `i` is still 0 here.
    for (; i < starts; ++i) {
        if (kFold.to[s[i]] == first && kFold.to[s[i + m - 1]] == last && EqualFolded(s + i + 1, middle, middleSize))
            return true;
    }
    return false;
}

// The tests run cheapest first: the whole-path check, then size, then time, and the name last,
// since it may need copying and lowering.
bool TBatchRowMatcher::Matches(const TBatchRowView& row) const {
    if (searchName_) {
        // An empty fragment is found nowhere. The row's name is part of its path, so a path
        // without the fragment settles most rows before the name is worked out.
        if (fragment_.empty() || !FoldedContains(row.wholePath)) return false;
    }
    if (searchSize_) {
        // Root and folder rows carry no size, so a size search never returns them.
        if (!IsFileRow(row)) return false;
        std::int64_t size = ParseCatalogueSize(row.sizeCalculate);
        // An unparsable size gives -1 and fails even when low_ is negative.
        if (size < 0 || size < low_ || size > high_) return false;
    }
    // The explicit INT64_MIN test is needed because from_ defaults to INT64_MIN too. Without it,
    // rows with no recorded time would pass.
    if (searchModified_ && (row.mtimeNs == INT64_MIN || row.mtimeNs < from_ || row.mtimeNs > to_)) return false;
    // The path pretest only shows the fragment is somewhere in the path. For example, "disc"
    // passes "/disc1/a.txt", but the name "a.txt" fails here. RowName folds ASCII exactly as kFold
    // does, so the pretest never rejects a row this test would accept.
    if (searchName_ && RowName(row, scratch_).find(fragment_) == std::string_view::npos) return false;
    return true;
}

TBatchHit MakeBatchHit(const std::string& cataloguePath, const TBatchRowView& row, std::string_view sizeShow) {
    TBatchHit hit;
    hit.catalogueName = LowerAscii(TrimControl(NamePart(Trimmed(cataloguePath))));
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
        // One stat per folder hit: the parent is filled in only when the folder itself exists
        // here; otherwise folder stays empty.
        if (FolderExists(path)) hit.folder = LowerAscii(TrimControl(FolderOf(path)));
        hit.image = 0;
    }
    hit.hint.CataloguePath = cataloguePath;
    return hit;
}

namespace {

// Reports one catalogue's rows to the observer, in batches of hits.
struct TLineReport : TCatalogueScanEvents {
    std::size_t line = 0;
    const std::string* path = nullptr;
    // pending belongs to SearchCatalogues and is shared by every catalogue. It is emptied after
    // each one, so a HitsFound batch never mixes catalogues.
    std::vector<TBatchHit>* pending = nullptr;
    TBatchSearchObserver* observer = nullptr;
    std::size_t hitBatch = 1;
    std::size_t hits = 0;
    void Opened(std::int64_t rowCount) override { observer->CatalogueOpened(line, *path, rowCount); }
    bool WantsRowCount() const override { return observer->WantsRowCount(); }
    void Hit(const TBatchRowView& row, std::string_view sizeShow) override { Add(MakeBatchHit(*path, row, sizeShow)); }
    void Progress(std::int64_t rows) override { observer->RowsDone(rows); }
    // Sends pending as soon as it holds hitBatch hits. hits counts every hit of this catalogue for
    // the outcome's total.
    void Add(TBatchHit&& hit) {
        pending->push_back(std::move(hit));
        ++hits;
        if (pending->size() >= hitBatch) {
            observer->HitsFound(*pending);
            pending->clear();
        }
    }
    // What a catalogue read before its turn gave, in the order it came.
    void Replay(TPreparedScan& scan) {
        Opened(scan.rowCount);
        std::size_t next = 0;
        for (const auto& [rows, hitsBefore] : scan.progress) {
            for (; next < hitsBefore; ++next) Add(std::move(scan.hits[next]));
            Progress(rows);
        }
        for (; next < scan.hits.size(); ++next) Add(std::move(scan.hits[next]));
    }
};

// Keeps what a catalogue read before its turn reports, up to TScanAhead::kMaxHitBytes of hits.
class TScanRecorder : public TCatalogueScanEvents {
public:
    // path and into are held by reference and must outlive the recorder.
    TScanRecorder(const std::string& path, bool wantsRowCount, TPreparedScan& into)
        : path_(path), wantsRowCount_(wantsRowCount), into_(into) {}
    void Opened(std::int64_t rowCount) override { into_.rowCount = rowCount; }
    bool WantsRowCount() const override { return wantsRowCount_; }
    // Stores the hit count next to the rows, so Replay can put each hit before or after this
    // report.
    void Progress(std::int64_t rows) override { into_.progress.emplace_back(rows, into_.hits.size()); }
    void Hit(const TBatchRowView& row, std::string_view sizeShow) override {
        if (overflowed_) return;
        TBatchHit& hit = into_.hits.emplace_back(MakeBatchHit(path_, row, sizeShow));
        // An estimate: the hit object plus the lengths of its strings, with spare capacity not
        // counted.
        bytes_ += sizeof hit + hit.catalogueName.size() + hit.name.size() + hit.folder.size() + hit.sizeShow.size() +
                  hit.hint.CataloguePath.size();
        // Past the limit, the recorded hits are dropped and no more are kept. The worker then
        // marks the scan as not taken, so the searching thread scans this catalogue again itself.
        if (bytes_ > TScanAhead::kMaxHitBytes) {
            overflowed_ = true;
            into_.hits = {};
        }
    }
    bool Discards() const override { return overflowed_; }
    bool Overflowed() const { return overflowed_; }

private:
    const std::string& path_;
    const bool wantsRowCount_;
    TPreparedScan& into_;
    std::size_t bytes_ = 0;
    bool overflowed_ = false;
};

// Whether reading ahead can pay: more than one catalogue to read, a second core, and rows that
// come from the pages (times only come through SQLite, which is left to the searching thread).
bool ReadAheadPays(const std::vector<bool>& wanted, const TBatchRowMatcher& matcher) {
    // hardware_concurrency gives 0 when the count is unknown, which also turns reading ahead off.
    if (matcher.NeedsTimes() || std::count(wanted.begin(), wanted.end(), true) < 2) return false;
    return std::thread::hardware_concurrency() > 1;
}

} // namespace

TBatchSearchOutcome SearchCatalogues(const std::vector<TBatchSearchLine>& lines,
                                     const TBatchSearchCriteria& criteria,
                                     const std::atomic<bool>& stop,
                                     TBatchSearchObserver& observer,
                                     std::size_t hitBatch) {
    TBatchSearchOutcome outcome;
    const TBatchRowMatcher matcher(criteria);
    // A batch size of 0 is taken as 1, so every hit is sent at once.
    if (hitBatch == 0) hitBatch = 1;
    std::vector<TBatchHit> pending;
    auto flush = [&] {
        if (pending.empty()) return;
        observer.HitsFound(pending);
        pending.clear();
    };

    std::vector<bool> wanted;
    // wanted mirrors the ticked flags by index, so TScanAhead's index i names lines[i].
    for (const auto& line : lines) wanted.push_back(line.ticked);
    std::unique_ptr<TScanAhead> ahead;
    if (ReadAheadPays(wanted, matcher)) {
        const bool wantsRowCount = observer.WantsRowCount();
        ahead = std::make_unique<TScanAhead>(
            wanted,
            [&lines, &criteria, &stop, wantsRowCount](std::size_t i, TPreparedScan& into) {
                const std::string& path = lines[i].path;
                if (!CatalogueFileExists(path)) {
                    // A missing file is marked, so the main loop skips it without asking the file
                    // system again.
                    into.missing = true;
                    return;
                }
                // scratch_ is mutable, so the main thread's matcher cannot be shared with this
                // one.
                const TBatchRowMatcher own(criteria); // a matcher serves one thread
                TScanRecorder recorder(path, wantsRowCount, into);
                TCatalogueRowLoop loop(own, stop, recorder);
                into.taken = ScanCatalogueAhead(path, kOneThreadBytes, loop, recorder) && !recorder.Overflowed();
                into.rowsDone = loop.RowsDone();
                into.stopped = loop.Stopped();
                // A scan that was not taken is reset, so nothing partial is replayed; the main
                // loop then scans that catalogue itself.
                if (!into.taken) into = TPreparedScan{};
            },
            stop);
    }

    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The flag is read before each line; once it is seen, no later line is reported.
        if (stop.load(std::memory_order_relaxed)) {
            outcome.stopped = true;
            break;
        }
        const TBatchSearchLine& line = lines[i];
        if (!line.ticked) continue;
        // ready is null when no read-ahead runs or nothing was prepared for this index.
        std::unique_ptr<TPreparedScan> ready = ahead ? ahead->Take(i) : nullptr;
        if (ready && ready->missing) continue;
        const bool prepared = ready && ready->taken;
        // A prepared scan has already found the file. Otherwise existence is checked now, and a
        // file that has gone is skipped with no failure and no CatalogueDone.
        if (!prepared && !CatalogueFileExists(line.path)) continue;

        TLineReport report;
        report.line = i;
        report.path = &line.path;
        report.pending = &pending;
        report.observer = &observer;
        report.hitBatch = hitBatch;
        bool ok = true;
        std::int64_t rowsDone = 0;
        bool stopped = false;
        std::string error;
        if (prepared) {
            report.Replay(*ready);
            rowsDone = ready->rowsDone;
            stopped = ready->stopped;
        } else {
            TCatalogueRowLoop loop(matcher, stop, report);
            std::string note;
            ok = ScanCatalogueForSearch(line.path, loop, report, error, TCatalogueReadRoute::Auto, nullptr, &note);
            // A non-empty note from the scan is kept in the outcome's notes, together with the
            // catalogue's path.
            if (!note.empty()) outcome.notes.push_back({line.path, note});
            rowsDone = loop.RowsDone();
            stopped = loop.Stopped();
        }
        outcome.hitCount += report.hits;
        // This catalogue's hits are sent before any failure is recorded, so hits found before a
        // read error still reach the observer.
        flush();
        if (!ok) {
            outcome.failures.push_back({line.path, error});
            // A failed catalogue gets no RowsDone or CatalogueDone, and the loop moves on to the
            // next line.
            continue;
        }
        observer.RowsDone(rowsDone);
        observer.CatalogueDone(i);
        // A stop inside a catalogue still reports that catalogue's rows and CatalogueDone before
        // the loop ends.
        if (stopped) {
            outcome.stopped = true;
            break;
        }
    }
    flush();
    return outcome;
}

std::string BatchFailureMessage(const std::vector<TBatchSearchFailure>& failures) {
    return SkippedFilesMessage("以下文件不是可以读取的光盘批量数据，已跳过：", failures);
}

std::string SkippedFilesMessage(std::string_view heading, const std::vector<TBatchSearchFailure>& failures) {
    // Example: heading H with failures ("/a.db", "bad") and ("/b.db", "") gives "H\n/a.db
    // (bad)\n/b.db".
    if (failures.empty()) return {};
    std::string text(heading);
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
