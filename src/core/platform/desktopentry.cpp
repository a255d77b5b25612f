/*
 * Escapes text for desktop-entry files and writes such files whole. ExecArgument quotes a program
 * path and then runs it through DesktopString, so an Exec value gets both levels of escaping.
 */
#include "core/platform/desktopentry.h"

#include "core/common/atomicfile.h"
#include "core/common/paths.h"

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
        // Inside the double quotes these four characters keep a special meaning and get a
        // backslash, and '%' is doubled. Example: a$b becomes "a\$b", and the later DesktopString
        // pass doubles that backslash.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return DesktopString(quoted);
}

// A crash leaves the old file or the new one.
bool ReplaceFileWhole(const std::string& path, const std::string& bytes, unsigned mode) {
    // The folder is created first, because the temporary file is made inside it.
    const std::string folder = FolderOf(path);
    if (!FolderExists(folder) && !MakeFolders(folder)) return false;
    return WriteFileAtomically(path, bytes, mode);
}

} // namespace vantaro
