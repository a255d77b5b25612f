#include "platform/desktopentry.h"

#include "common/atomicfile.h"
#include "common/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace vantaro {

std::string DesktopString(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out;
}

std::string ExecArgument(std::string_view program) {
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '\r' || c == '\n') continue;
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return DesktopString(quoted);
}

// A crash leaves the old file or the new one.
bool ReplaceFileWhole(const std::string& path, const std::string& bytes, unsigned mode) {
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!FolderExists(folder) && !MakeFolders(folder)) return false;
    RemoveDeadTempFiles(path);
    std::string temp;
    const int fd = CreateTempBeside(path, temp);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, mode) == 0;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

} // namespace vantaro
