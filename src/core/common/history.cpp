/*
 * Keeps four history lists (catalogue and data file paths, catalogue and data search texts) in
 * memory and mirrors each to its own file in the program folder as GB18030 lines ended by CR LF.
 * The constructor settles the folder and Load reads every list, writing an empty file for any that
 * is missing. Adds and WriteBack append new entries without duplicates and then rewrite that
 * list's file whole; Rebuild and PruneMissingFiles change only memory until a later Write. Path
 * lists compare with SamePath, text lists ignoring ASCII case, and lastError_ keeps the last
 * failure message.
 */
#include "core/common/history.h"

#include "core/common/atomicfile.h"
#include "core/common/encoding.h"
#include "core/common/fdio.h"
#include "core/common/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantaro {
namespace {

std::string ErrnoText(int err) { return std::strerror(err); }

// Whole file as bytes; false when it exists but cannot be read.
bool ReadAll(const std::string& path, std::string& out, int& err) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return false;
    }
    const bool ok = ReadToEnd(fd, out);
    if (!ok) err = errno;
    ::close(fd);
    return ok;
}

// CR, LF and CR LF all end a line; a last line without an end counts as well.
std::vector<std::string> SplitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c != '\r' && c != '\n') continue;
        lines.push_back(bytes.substr(start, i - start));
        // CR followed by LF is one line end, so "a\r\nb" gives two lines, not three.
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < bytes.size()) lines.push_back(bytes.substr(start));
    return lines;
}

// A failed write leaves the former history in place.
bool ReplaceFile(const std::string& path, const std::string& bytes, std::string& error) {
    return WriteFileAtomically(path, bytes, 0644, &error, true, "历史文件");
}

bool IsFileList(THistory::List list) {
    return list == THistory::List::CatalogueFiles || list == THistory::List::DataFiles;
}

} // namespace

THistory::THistory() {
    std::string error;
    // An empty result leaves folder_ empty; every later Write then fails with a message instead of
    // writing elsewhere.
    folder_ = ProgramFolder(true, &error);
    if (folder_.empty()) {
        lastError_ = "无法建立程序文件夹：" + error;
        return;
    }
    Load();
}

THistory::THistory(std::string folder) : folder_(std::move(folder)) {
    // The trailing slash lets FilePath append a file name directly.
    if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
    std::string error;
    if (!folder_.empty() && !FolderExists(folder_) && !MakeFolders(folder_, &error)) {
        lastError_ = "无法建立程序文件夹：" + error;
        folder_.clear();
        return;
    }
    Load();
}

std::string THistory::FilePath(List list) const {
    return folder_.empty() ? std::string() : folder_ + kFileNames[Index(list)];
}

void THistory::Load() {
    for (List list : {List::CatalogueFiles, List::DataFiles, List::CatalogueSearchTexts, List::DataSearchTexts}) {
        const std::string path = FilePath(list);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            // Any stat failure, not only a missing file, leads to an empty file being written and
            // an empty list.
            Write(list); // first run: an empty file
            continue;
        }
        std::string bytes;
        int err = 0;
        if (!ReadAll(path, bytes, err)) {
            lastError_ = "无法读取历史文件 " + path + "：" + ErrnoText(err);
            continue;
        }
        auto& entries = lists_[Index(list)];
        // Empty lines are dropped; each line is decoded from GB18030, so bytes that do not decode
        // survive as escapes and are written back unchanged.
        for (std::string& line : SplitLines(bytes))
            if (!line.empty()) entries.push_back(Gb18030ToUtf8(line));
    }
}

bool THistory::Contains(List list, const std::string& entry) const {
    for (const std::string& e : lists_[Index(list)])
        if (IsFileList(list) ? SamePath(e, entry) : EqualTextNoCase(e, entry)) return true;
    return false;
}

bool THistory::AddPath(List list, const std::string& path) {
    std::string entry = NormalizePath(path);
    // The file is rewritten even when the entry was empty or already present.
    if (!entry.empty() && !Contains(list, entry)) lists_[Index(list)].push_back(entry);
    return Write(list);
}

bool THistory::AddText(List list, const std::string& text) {
    // Search texts are stored in lower case, so later duplicates differing only in ASCII case are
    // not added.
    std::string entry = LowerAscii(text);
    if (!entry.empty() && !Contains(list, entry)) lists_[Index(list)].push_back(entry);
    return Write(list);
}

// Only memory is changed here; the file keeps the missing entries until the list is written.
const std::vector<std::string>& THistory::PruneMissingFiles(List list) {
    auto& entries = lists_[Index(list)];
    std::vector<std::string> kept;
    kept.reserve(entries.size());
    for (std::string& e : entries)
        // A line read from a damaged file may hold a NUL, which the system would cut the path at.
        if (e.find('\0') == std::string::npos && FileExists(e)) kept.push_back(std::move(e));
    entries = std::move(kept);
    return entries;
}

// Replaces the list in memory with the normalised, de-duplicated paths but writes nothing to disk.
void THistory::Rebuild(List list, const std::vector<std::string>& paths) {
    lists_[Index(list)].clear();
    for (const std::string& p : paths) {
        std::string entry = IsFileList(list) ? NormalizePath(p) : LowerAscii(p);
        if (!entry.empty() && !Contains(list, entry)) lists_[Index(list)].push_back(entry);
    }
}

// Unlike Rebuild this keeps the present entries, appends the new ones after them and saves the
// file.
bool THistory::WriteBack(List list, const std::vector<std::string>& paths) {
    for (const std::string& p : paths) {
        std::string entry = IsFileList(list) ? NormalizePath(p) : LowerAscii(p);
        if (!entry.empty() && !Contains(list, entry)) lists_[Index(list)].push_back(entry);
    }
    return Write(list);
}

bool THistory::Write(List list) {
    const std::string path = FilePath(list);
    if (path.empty()) {
        // An earlier message, such as why the folder could not be made, is kept instead of this
        // general one.
        if (lastError_.empty()) lastError_ = "程序文件夹不可用，无法保存历史";
        return false;
    }
    std::string bytes;
    for (const std::string& e : lists_[Index(list)]) {
        // Each entry is encoded back to GB18030 and ended with CR LF, the form Load reads.
        bytes += Utf8ToGb18030(e);
        bytes += "\r\n";
    }
    std::string error;
    if (!ReplaceFile(path, bytes, error)) {
        lastError_ = error;
        return false;
    }
    return true;
}

} // namespace vantaro
