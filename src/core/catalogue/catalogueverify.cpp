/*
 * Compares a folder on the disc with the stored rows of one catalogue root, writing nothing.
 * VerifyCatalogueRoot reads the rows and the root's stored folder through a read-only store, then
 * drives a Verifier in a fixed order. First Walk visits every entry on the disc, marks each row it
 * finds and queues files whose size and time agree for a content check. Then CheckContent reads
 * those files on a TFileHasher thread and compares checksums, and Missing reports the rows never
 * marked. All findings go into one TVerifyResult, sorted by path at the end; a stop skips the
 * later phases but still returns what was found.
 */
#include "core/catalogue/catalogueverify.h"

#include "core/catalogue/catalogueupdate.h"
#include "core/catalogue/filehash.h"
#include "core/common/folderentries.h"
#include "core/common/paths.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace vantaro {

namespace {

// Modification time in nanoseconds, the unit rows keep in mtimeNs; e.g. 5 s and 20 ns give
// 5000000020.
std::int64_t TimeOf(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// An empty size text gives -1, which no file on the disc has, so such a row is always reported
// changed.
std::int64_t SizeOf(const std::string& digits) {
    return digits.empty() ? -1 : std::strtoll(digits.c_str(), nullptr, 10);
}

// A file to read for its checksum: its index in rows_, where it lies on the disc, and the size and
// time the walk saw, which the hasher checks again before and after reading.
struct Candidate {
    size_t row;
    std::string diskPath;
    std::int64_t size;
    std::int64_t mtimeNs;
};

// Holds references to the caller's rows, stop flag and result, so it must not outlive them; index_
// maps each stored path to its row so the walk finds rows by the path it builds.
class Verifier {
public:
    Verifier(std::vector<TRootRow>& rows, const std::atomic<bool>& stop, TVerifyObserver* observer, TVerifyResult& out)
        : rows_(rows), stop_(stop), observer_(observer), out_(out), seen_(rows.size(), 0) {
        index_.reserve(rows.size());
        // With duplicate paths emplace keeps the first row, so a later duplicate is never marked
        // seen and is reported missing.
        for (size_t i = 0; i < rows.size(); ++i) index_.emplace(rows[i].path, i);
    }

    // The folder open as fd, at `disk` on the disc and `stored` in the catalogue (both with '/').
    void Walk(int fd, const std::string& disk, const std::string& stored) {
        // Entries are listed without following links; with the lstat-style fstatat below, a link
        // to a folder is seen as the link itself and never walked into.
        TFolderReader dir(fd, LinkRule::NoFollow);
        if (!dir.ok()) {
            // A folder that cannot be listed is recorded so its rows are not reported missing
            // later.
            Unreadable(disk, stored, std::strerror(errno));
            return;
        }
        FolderEntry e;
        while (dir.Next(e)) {
            // Checked for each entry so a stop ends even a deep walk quickly, each level returning
            // in turn.
            if (stop_) return;
            const std::string diskPath = disk + e.name;
            const std::string path = stored + e.name;
            if (observer_) observer_->Step(diskPath);
            struct stat st {};
            if (::fstatat(dir.fd(), e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue; // gone meanwhile
            const bool folder = S_ISDIR(st.st_mode);
            // Counts what the disc holds, whether or not the catalogue knows it.
            ++(folder ? out_.folders : out_.files);
            const auto it = index_.find(path);
            if (it == index_.end()) {
                Report(TVerifyDifference::Added, folder, path);
            } else {
                // Marks the row so Missing skips it; a kind mismatch below still counts as found.
                seen_[it->second] = 1;
                const TRootRow& row = rows_[it->second];
                // row.file equal to folder means the kinds differ: a stored file is now a folder,
                // or a stored folder is now a file.
                if (row.file == folder) {
                    Report(TVerifyDifference::Changed, folder, path);
                } else if (!folder) {
                    // A row without a recorded time matches on size alone.
                    const bool sameTime = row.mtimeNs == kNoTime || row.mtimeNs == TimeOf(st);
                    // Only regular files whose size and time agree and that have a stored checksum
                    // get a content check; e.g. a row of size 100 against a 120-byte file is
                    // reported changed at once and never read.
                    if (SizeOf(row.sizeCalculate) != st.st_size || !sameTime)
                        Report(TVerifyDifference::Changed, false, path);
                    else if (row.hasHash && S_ISREG(st.st_mode))
                        candidates_.push_back({it->second, diskPath, st.st_size, TimeOf(st)});
                }
            }
            if (folder) {
                // Opened relative to the listed folder and refusing links, so a folder replaced by
                // a link after the stat is not followed.
                const int child = ::openat(dir.fd(), e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                // The child's paths carry a trailing '/' so entry names can be appended directly.
                if (child < 0) Unreadable(diskPath, path, std::strerror(errno));
                else Walk(child, diskPath + '/', path + '/');
            }
        }
    }

    // Content of the files whose size and time agree with their rows.
    void CheckContent() {
        // The bytes of all candidates, the total the observer's progress counts against.
        std::int64_t total = 0;
        for (const auto& c : candidates_) total += c.size;
        TFileHasher hasher(stop_);
        std::vector<THashResult> results;
        // Moves finished results out of the hasher and turns them into differences; a result's id
        // is the row index given with its job.
        auto drain = [&] {
            results.clear();
            hasher.Take(results);
            for (const auto& r : results) {
                const TRootRow& row = rows_[static_cast<size_t>(r.id)];
                switch (r.outcome) {
                case THashResult::Hashed:
                    ++out_.filesRead;
                    // Same size and time but different content counts as corruption rather than a
                    // change.
                    if (r.hash != row.hash) Report(TVerifyDifference::Corrupt, false, row.path);
                    break;
                // The file changed between the walk and the read, or while it was read.
                case THashResult::Changed: Report(TVerifyDifference::Changed, false, row.path); break;
                // Unreadable files are listed with their reason but are not differences.
                case THashResult::Unreadable: out_.unreadable.push_back(r.path + "：" + r.error); break;
                default: break;
                }
            }
            if (observer_) observer_->Hashing(hasher.BytesDone(), total, results.empty() ? "" : results.back().path);
        };
        for (auto& c : candidates_) {
            if (stop_) break;
            // Push takes the job only when it returns true, so the same job is offered again after
            // each drain; once all are queued, draining continues until the hasher is idle.
            THashJob job{static_cast<std::int64_t>(c.row), std::move(c.diskPath), c.size, c.mtimeNs};
            while (!hasher.Push(job) && !stop_) drain();
        }
        while (!stop_ && !hasher.Idle()) drain();
    }

    // Rows never seen on the disc are missing, unless they lie below a folder that could not be
    // read.
    void Missing() {
        for (size_t i = 0; i < rows_.size(); ++i) {
            if (seen_[i]) continue;
            const std::string& path = rows_[i].path;
            const bool hidden = std::any_of(unreadable_.begin(), unreadable_.end(), [&](const std::string& p) {
                // Prefix match on a whole path component: with an unreadable 'a/b', 'a/b/c' is
                // hidden but 'a/bc' is not; the folder's own row never matches, as the path must
                // be longer.
                return path.size() > p.size() && path.compare(0, p.size(), p) == 0 && path[p.size()] == '/';
            });
            if (!hidden) Report(TVerifyDifference::Missing, !rows_[i].file, path);
        }
    }

private:
    void Report(TVerifyDifference::Kind kind, bool folder, const std::string& path) {
        out_.differences.push_back({kind, folder, path});
    }
    void Unreadable(const std::string& disk, const std::string& stored, const std::string& why) {
        std::string s = stored;
        // The trailing '/' is removed so the prefix test in Missing can demand it; a lone '/' is
        // kept.
        if (s.size() > 1 && s.back() == '/') s.pop_back();
        unreadable_.push_back(s);
        out_.unreadable.push_back(disk + "：" + why);
    }

    std::vector<TRootRow>& rows_;
    const std::atomic<bool>& stop_;
    TVerifyObserver* observer_;
    TVerifyResult& out_;
    std::unordered_map<std::string, size_t> index_;
    std::vector<char> seen_;
    // Filled by Walk and consumed by CheckContent, which moves the disc paths out into jobs.
    std::vector<Candidate> candidates_;
    // Stored paths of folders that could not be read, without a trailing '/'.
    std::vector<std::string> unreadable_;
};

} // namespace

// A value outside the four kinds gives an empty text.
const char* VerifyKindWord(TVerifyDifference::Kind kind) {
    switch (kind) {
    case TVerifyDifference::Missing: return "missing";
    case TVerifyDifference::Added: return "added";
    case TVerifyDifference::Changed: return "changed";
    case TVerifyDifference::Corrupt: return "corrupt";
    }
    return "";
}

TVerifyResult VerifyCatalogueRoot(const std::string& catalogue, std::int32_t root, const std::string& folder,
                                  const std::atomic<bool>& stop, TVerifyObserver* observer) {
    TVerifyResult result;
    std::vector<TRootRow> rows;
    std::string stored;
    {
        // Opened in its own block so the store goes out of scope before the disc is walked.
        const TCatalogueStore store = TCatalogueStore::Open(catalogue, TCatalogueStore::Access::ReadOnly);
        rows = ReadRootRows(store, root, result.sideProblem);
        stored = CatalogueRootFolder(store, root);
    }
    // The rows name the disc as it was imported; it may stand elsewhere now.
    if (stored.empty()) stored = folder;
    // Any one row with a time or a checksum sets the flag for the whole root.
    for (const auto& r : rows) {
        result.haveTimes = result.haveTimes || r.mtimeNs != kNoTime;
        result.haveHashes = result.haveHashes || r.hasHash;
    }
    // Only the starting folder failing to open is an error; failures below it go into unreadable
    // instead.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw CatalogueError(SQLITE_CANTOPEN, "无法读取目录" + QuotedPath(folder) + "：" + std::strerror(errno));
    Verifier verifier(rows, stop, observer, result);
    // Disc and stored prefixes are walked in step, so a disc now mounted elsewhere still matches
    // rows by their stored path.
    verifier.Walk(fd, AddTrailingBackslash(folder), AddTrailingBackslash(stored));
    // Content checks and missing rows need a complete walk, so a stop skips both.
    if (!stop) verifier.CheckContent();
    if (!stop) verifier.Missing();
    result.stopped = stop;
    // The stable sort keeps discovery order among differences with the same path.
    std::stable_sort(result.differences.begin(), result.differences.end(),
                     [](const TVerifyDifference& a, const TVerifyDifference& b) { return PathBefore(a.path, b.path); });
    return result;
}

} // namespace vantaro
