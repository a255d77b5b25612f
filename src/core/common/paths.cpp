/*
 * Takes path texts apart and puts them together by string work on '/', asks the file system
 * whether files and folders exist, and finds or creates the program's data folder from the
 * environment. The text helpers build on one another: NamePart underlies NameAfterLastBackslash
 * and LastPathPart, NormalizePath underlies SamePath and MakeFolders, and SafeNameFromData feeds
 * PathInFolder, which WriteInternetShortcut uses so the file it writes stays directly inside its
 * folder. Failures come back as false or an empty string, with a message through an optional error
 * pointer; nothing throws.
 */
#include "core/common/paths.h"

#include "core/common/atomicfile.h"
#include "core/common/encoding.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace vantaro {

namespace {

// Only one '/' goes, so "/a//" gives "/a/" and "/" gives an empty view; callers that must keep the
// root test for "/" first.
std::string_view DropOneTrailingSlash(std::string_view path) {
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return path;
}

// An unset variable and one set to an empty text both give "", so callers treat the two alike.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// $HOME wins; otherwise the password entry of the real user id; empty when neither names a folder.
std::string HomeFolder() {
    std::string home = Env("HOME");
    if (!home.empty()) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

std::string ErrnoText(int err) { return std::strerror(err); }

} // namespace

std::string NameAfterLastBackslash(std::string_view path) {
    // Unlike NamePart, a text without any '/' names no file here.
    if (path.find('/') == std::string_view::npos) return {};
    return std::string(NamePart(path));
}

// The dot must lie after the last '/': "/a.b/c" has its dot at 2 and its slash at 4, so ".qdf" is
// added, giving "/a.b/c.qdf", while "/a/c." keeps its final dot and stays as it is.
std::string AddDefaultExtension(std::string_view path, std::string_view ext) {
    if (path.empty()) return {};
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
        return std::string(path);
    std::string out(path);
    out += ext;
    return out;
}

std::string_view NamePart(std::string_view path) {
    const auto pos = path.rfind('/');
    return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

// "/a/b/" becomes "/a/b" and gives "b"; "/a//" becomes "/a/" and gives "".
std::string LastPathPart(std::string_view path) { return std::string(NamePart(DropOneTrailingSlash(path))); }

std::string AddTrailingBackslash(std::string_view path) {
    std::string out(path);
    if (out.empty() || out.back() != '/') out += '/';
    return out;
}

std::string FolderOf(std::string_view path) {
    const auto pos = path.rfind('/');
    if (pos == std::string_view::npos) return ".";
    if (pos == 0) return "/";
    return std::string(path.substr(0, pos));
}

// Only one leading '/' of name is removed before the join, so "/a/" + "/b" gives "/a/b".
std::string JoinPath(std::string_view folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    std::string out(folder);
    if (name.empty()) return out;
    if (out.back() != '/') out += '/';
    if (name.front() == '/') name.remove_prefix(1);
    out += name;
    return out;
}

std::string QuotedPath(std::string_view path) { return "“" + std::string(path) + "”"; }

// A relative path is first joined to the current folder: "a/../b" taken from "/home" becomes
// "/home/a/../b", whose parts home, a, .., b leave "/home/b".
std::string CleanAbsolutePath(std::string_view path) {
    const std::string full = !path.empty() && path.front() == '/' ? std::string(path) : JoinPath(CurrentFolder(), path);
    std::string out;
    std::size_t at = 0;
    // The loop runs while at <= size, so the part after the last '/' is read too; at then becomes
    // size + 1 and the loop ends.
    while (at <= full.size()) {
        std::size_t slash = full.find('/', at);
        if (slash == std::string::npos) slash = full.size();
        const std::string_view part(full.data() + at, slash - at);
        at = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // ".." cuts out back to its last '/'; on an empty out it stays empty, so "/.." ends as
            // "/".
            const auto cut = out.rfind('/');
            out.resize(cut == std::string::npos ? 0 : cut);
            continue;
        }
        out += '/';
        out += part;
    }
    return out.empty() ? "/" : out;
}

std::string RemoveFileNameChars(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string LowerTrim(std::string_view text) { return TrimControl(LowerAscii(text)); }

std::string SafeLowerName(std::string_view text) { return LowerTrim(RemoveFileNameChars(text)); }

// The root is kept whole because dropping its slash would leave an empty text; "/a/b/" becomes
// "/a/b", whose two slashes give 3.
int FolderLevelCount(std::string_view path) {
    std::string folder(path == "/" ? path : DropOneTrailingSlash(path));
    if (folder.empty() || !FolderExists(folder)) return 0;
    if (folder == "/") return 1;
    int count = 1;
    for (char c : folder)
        if (c == '/') ++count;
    return count;
}

// Trace for "/a/b/c": FolderLevelCount gives 4; for levels 2 the scan from the end meets '/' at 4,
// then at 2, and returns "/a"; for levels 3 it reaches the '/' at 0 and returns "/"; levels 4 is
// not below 4 and gives "".
std::string AncestorFolder(std::string_view path, int levels) {
    std::string_view folder = path == "/" ? path : DropOneTrailingSlash(path);
    if (folder.empty() || !FolderExists(std::string(folder))) return {};
    if (levels < 1) levels = 1;
    if (levels >= FolderLevelCount(folder)) return {};
    int seen = 0;
    for (std::size_t i = folder.size(); i-- > 0;) {
        if (folder[i] != '/') continue;
        if (++seen == levels) return i == 0 ? std::string("/") : std::string(folder.substr(0, i));
    }
    return {};
}

// "//a///b/" gives "/a/b"; the size check keeps "/" from losing its only slash.
std::string NormalizePath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

bool SamePath(std::string_view a, std::string_view b) { return NormalizePath(a) == NormalizePath(b); }

// At the first differing byte a '/' loses to anything else: "/a/b" against "/a-b" differs at index
// 2, so it comes first. When one path is a prefix of the other, the shorter comes first.
bool PathBefore(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        if (a[i] == '/') return true;
        if (b[i] == '/') return false;
        return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    return a.size() < b.size();
}

std::string SafeNameFromData(std::string_view text) {
    // Bytes the data file could not decode are named by themselves, not by their escapes.
    const std::string name = Utf8TextToBytes(text);
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // '/' would reach into another folder and bytes below 32 or 127 are control characters;
        // all are dropped before trimming.
        if (c == '/' || u < 32 || u == 127) continue;
        out += c;
    }
    out = TrimControl(out);
    // "." and ".." would name the folder itself or its parent, not a file inside it.
    if (out == "." || out == "..") return {};
    return out;
}

std::string PathInFolder(std::string_view folder, std::string_view name) {
    const std::string safe = SafeNameFromData(name);
    if (safe.empty()) return {};
    return AddTrailingBackslash(folder) + safe;
}

namespace {
// A NUL would cut the path short for the system, which would then answer for another file.
bool UsablePath(const std::string& path) { return !path.empty() && path.find('\0') == std::string::npos; }
} // namespace

// stat follows links, so a link to a file counts, and so does any non-folder such as a device or
// pipe.
bool FileExists(const std::string& path) {
    struct stat st {};
    return UsablePath(path) && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool RegularFileExists(const std::string& path) {
    struct stat st {};
    return UsablePath(path) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
    struct stat st {};
    return UsablePath(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Each prefix ending before a '/' is made in turn, then the whole path: "/a/b" makes "/a" and then
// "/a/b". An existing prefix (EEXIST) is passed over, so a file of the same name is only caught by
// the FolderExists check at the end.
bool MakeFolders(const std::string& path, std::string* error) {
    if (path.empty()) {
        if (error) *error = "文件夹路径为空";
        return false;
    }
    const std::string folder = NormalizePath(path);
    std::size_t pos = 0;
    while (true) {
        // On the first pass pos + 1 is 1, so the search skips index 0 and an absolute path never
        // yields an empty or "/" part.
        pos = folder.find('/', pos + 1);
        const std::string part = folder.substr(0, pos);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            if (error) *error = "无法创建文件夹 " + part + "：" + ErrnoText(errno);
            return false;
        }
        if (pos == std::string::npos) break;
    }
    if (!FolderExists(folder)) {
        if (error) *error = "无法创建文件夹 " + folder + "：已有同名文件";
        return false;
    }
    return true;
}

std::string ProgramFolder() { return ProgramFolder(false, nullptr); }

// $VANTARO_HOME comes first; $XDG_DATA_HOME is used only when it starts with '/', else
// $HOME/.local/share. The folder is created when missing, and any failure leaves the reason in
// *error and returns "".
std::string ProgramFolder(bool withSlash, std::string* error) {
    std::string folder = Env("VANTARO_HOME");
    if (folder.empty()) {
        std::string data = Env("XDG_DATA_HOME");
        if (data.empty() || data.front() != '/') {
            const std::string home = HomeFolder();
            if (home.empty()) {
                if (error) *error = "找不到用户的主文件夹";
                return {};
            }
            data = home + "/.local/share";
        }
        folder = data + "/vantaro";
    }
    folder = NormalizePath(folder);
    if (!FolderExists(folder) && !MakeFolders(folder, error)) return {};
    return withSlash ? AddTrailingBackslash(folder) : folder;
}

// getcwd answers ERANGE when the buffer is too short; the buffer is then doubled and the call
// repeated, any other error giving "".
std::string CurrentFolder() {
    std::vector<char> buffer(PATH_MAX);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

// readlink adds no NUL, so the text is built from its length; a result that fills the whole buffer
// may be cut short and is refused.
std::string ProgramPath() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf)) return {};
    return std::string(buf, static_cast<std::size_t>(n));
}

std::string ProgramBaseName() { return NameAfterLastBackslash(ProgramPath()); }

std::string ApplicationTitle() { return "Vantaro v1.0.2.3"; }

// Makes the name safe, drops CR and LF from the url, converts that line to GB18030 and refuses an
// existing link or a file without its owner's write bit before writing.
bool WriteInternetShortcut(std::string_view folder, std::string_view name, std::string_view url,
                           std::string* error) {
    const std::string path = PathInFolder(folder, name);
    if (path.empty()) {
        if (error) *error = "无效的文件名：" + std::string(name);
        return false;
    }
    std::string line = "URL=";
    for (char c : url)
        if (c != '\r' && c != '\n') line += c;
    const std::string bytes = "[InternetShortcut]\r\n" + Utf8ToGb18030(line) + "\r\n";

    struct stat st {};
    // lstat looks at the link itself rather than its target; when nothing of that name exists the
    // check is skipped and the file is created.
    if (::lstat(path.c_str(), &st) == 0 && (S_ISLNK(st.st_mode) || (st.st_mode & S_IWUSR) == 0)) {
        // A link is not followed out of the folder; a read-only shortcut stays as it is.
        if (error) *error = "无法写入文件 " + path + "：" + ErrnoText(S_ISLNK(st.st_mode) ? ELOOP : EACCES);
        return false;
    }
    // Whole or not at all: a full disk leaves no shortcut cut short under the name.
    return WriteFileAtomically(path, bytes, 0644, error, false);
}

} // namespace vantaro
