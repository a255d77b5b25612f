/*
 * Writes a new catalogue into a temporary beside the target and then puts that temporary in place.
 * The constructor checks the target, opens the target's folder, makes the temporary with a `.db`
 * name, and prepares the store inside it. Finish closes the store and then either commits the
 * temporary over the target or removes it. The destructor removes the temporary unless Finish has
 * run. Each refusal is thrown as a CatalogueError that names the file.
 */
#include "core/catalogue/newcatalogue.h"

#include "core/common/atomicfile.h"
#include "core/common/paths.h"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantaro {

namespace {

// Refusals carry an SQLite result code, so callers can handle them the same way as store errors.
[[noreturn]] void Refuse(int code, const std::string& message) { throw CatalogueError(code, message); }

} // namespace

void RemoveCatalogueFile(const std::string& file) {
    TCataloguePlace place;
    // Remove runs only when Open returns 0; a file that cannot be opened is left without
    // complaint.
    if (place.Open(file) == 0) place.Remove();
}

void TNewCatalogueFile::CheckTarget(const std::string& target, bool overwrite) {
    if (target.empty() || target.back() == '/') Refuse(SQLITE_CANTOPEN, "没有填写光盘目录文件名" + QuotedPath(target));
    const std::string folder = FolderOf(target);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        Refuse(SQLITE_CANTOPEN, "保存文件的目录" + QuotedPath(folder) + "不存在");
    if (::access(folder.c_str(), W_OK) != 0)
        Refuse(SQLITE_READONLY, "无法写入目录" + QuotedPath(folder) + "：" + std::strerror(errno));
    // The name's length is the target less its folder and the separating slash: for "/a/b.db" with
    // folder "/a", 7 - 2 - 1 = 4.
    if (target.size() - folder.size() - 1 > NAME_MAX)
        Refuse(SQLITE_CANTOPEN, "文件名太长（超过 " + std::to_string(NAME_MAX) + " 字节）" + QuotedPath(target));
    // lstat judges a symlink itself, so a link may be overwritten; the write check below applies
    // only to regular files.
    if (::lstat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) Refuse(SQLITE_CANTOPEN, QuotedPath(target) + "是一个目录");
        if (!overwrite) Refuse(SQLITE_CANTOPEN, "文件已经存在" + QuotedPath(target));
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
            Refuse(SQLITE_CANTOPEN, QuotedPath(target) + "不是普通文件，不能覆盖");
        // A write-protected catalogue is not replaced behind its protection, as it is not updated.
        if (S_ISREG(st.st_mode) && ::access(target.c_str(), W_OK) != 0)
            Refuse(SQLITE_READONLY, "光盘目录文件" + QuotedPath(target) + "是只读的，不能覆盖");
    }
}

TNewCatalogueFile::TNewCatalogueFile(std::string target, bool overwrite)
    : target_(std::move(target)), overwrite_(overwrite) {
    CheckTarget(target_, overwrite_);
    if (const int err = place_.Open(target_, false))
        Refuse(SQLITE_CANTOPEN, "无法建立光盘目录文件" + QuotedPath(target_) + "：" + std::strerror(err));
    // The name has the form of every temporary of ours (its journal and logs follow it); SQLite
    // makes the file, and its locks show the import at work.
    file_ = std::make_unique<TFileCommit>(target_, FileCommitOptions{.sync = false, .byName = true, .extension = ".db"});
    if (!file_->Ok())
        Refuse(SQLITE_CANTOPEN, "无法建立光盘目录文件" + QuotedPath(target_) + "：" + std::strerror(file_->Error()));
    tempName_ = file_->TempName();
    temp_ = file_->TempPath();
    try {
        // When Prepare fails, the temporary is removed before the rethrow, so nothing is left
        // beside the target.
        store_ = TCatalogueStore::Prepare(temp_);
    } catch (const CatalogueError& e) {
        place_.Remove(tempName_);
        throw CatalogueError(e.code(), "无法建立光盘目录文件" + QuotedPath(target_) + "：" + sqlite3_errstr(e.code()));
    }
    store_.NameInMessages(target_);
}

TNewCatalogueFile::~TNewCatalogueFile() {
    if (finished_) return;
    try {
        // The destructor must not throw, so a close failure is swallowed and the temporary is
        // removed anyway.
        store_.Close();
    } catch (...) {
    }
    place_.Remove(tempName_);
}

bool TNewCatalogueFile::Finish(Ending ending) {
    // This is set first, so the destructor does not act again even when Finish throws.
    finished_ = true;
    try {
        store_.Close();
    } catch (...) {
        place_.Remove(tempName_);
        throw;
    }
    const int folder = place_.Folder();
    const std::string& name = place_.Name();
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW counts a dangling link as an existing target, so a Partial ending leaves
    // that link in place.
    const bool targetExists = ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (ending == Ending::Abandon || (ending == Ending::Partial && targetExists)) {
        place_.Remove(tempName_);
        return false;
    }
    // Replacing the target is allowed only for Complete with overwrite; a Partial ending reaches
    // this line only when no target exists.
    if (!file_->Commit(overwrite_ && ending == Ending::Complete)) {
        place_.Remove(tempName_);
        Refuse(SQLITE_CANTOPEN, "无法写入光盘目录文件" + QuotedPath(target_) + "：" + std::strerror(file_->Error()));
    }
    // Logs of the catalogue that was replaced would be read as part of the new one.
    for (const char* suffix : kCompanionSuffixes) ::unlinkat(folder, place_.Companion(suffix).c_str(), 0);
    return true;
}

} // namespace vantaro
