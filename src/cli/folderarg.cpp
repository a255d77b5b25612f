/*
 * Turns the folder and catalogue arguments of a command into what the commands work with.
 * FullFolderPath puts the current folder in front of a relative folder and passes the text through
 * PlainFullPath. CatalogueArgument maps the argument to its catalogue file and checks with stat
 * that it is a regular file. Both report failure by returning false with a message in `error`.
 */
#include "cli/folderarg.h"

#include "core/catalogue/cataloguestore.h"
#include "core/common/paths.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace cli {

namespace {

// Splits on '/', drops empty parts and ".", and lets ".." remove the last part kept. For example
// "/a/./b//../c" becomes "/a/c". ".." at the top stays at "/", and when nothing is left the result
// is "/".
std::string PlainFullPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    // The `<=` also lets the text after the last slash count as a part; a trailing slash only adds
    // an empty part, which is dropped.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = slash + 1;
    }
    std::string out;
    for (const auto& part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

} // namespace

bool FullFolderPath(const std::string& arg, std::string& path, std::string& error) {
    path = arg;
    if (!path.empty() && path[0] != '/') {
        // Rows hold full paths, as a folder chosen in the dialog always is.
        const std::string cwd = vantaro::CurrentFolder();
        // errno is read as CurrentFolder left it when it returned an empty text.
        if (cwd.empty()) {
            error = std::string("无法读取当前文件夹：") + std::strerror(errno);
            return false;
        }
        path = cwd + "/" + path;
    }
    path = PlainFullPath(path);
    return true;
}

// stat follows links, so a link to a regular file is accepted. A missing file gets its own
// message; any other stat failure shows the system's error text.
bool CatalogueArgument(const std::string& arg, std::string& file, std::string& error) {
    file = vantaro::CatalogueFileFor(arg);
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        error = file + (errno == ENOENT ? ": 文件不存在" : std::string(": 无法访问：") + std::strerror(errno));
        return false;
    }
    if (S_ISREG(st.st_mode)) return true;
    error = file + ": " + vantaro::NotRegularFileText(st.st_mode) + "，不是光盘目录文件";
    return false;
}

} // namespace cli
