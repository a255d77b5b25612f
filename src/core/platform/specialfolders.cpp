/*
 * Resolves the home folder, the XDG base and user folders, and maps shell folder numbers onto
 * them. HomeDir feeds every fallback; BaseDir takes an absolute XDG variable or a folder under
 * home; XdgUserDir reads user-dirs.dirs line by line through ParseUserDirLine and falls back to
 * DefaultUserDir. SpecialFolderPath picks a folder by number, rejects any result that is empty,
 * relative or the root, then normalizes it and optionally adds the separator. ShellFolderPath,
 * SystemFolder and the two EnsureSpecialFolder callers all go through it, and nothing is cached:
 * each call reads the environment and the file again.
 */
#include "core/platform/specialfolders.h"

#include "core/common/paths.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

namespace vantaro {

namespace {

// An unset variable and one set to an empty value both give an empty string, so callers treat them
// alike.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Empty when the base is unknown, so no folder falls to the root.
std::string Join(const std::string& base, const char* rest) {
    // Example: base "/home/a" with rest ".config" gives NormalizePath("/home/a/.config"); an empty
    // base gives "" rather than "/.config".
    return base.empty() ? std::string() : NormalizePath(base + "/" + rest);
}

// Only absolute values count, as the base directory rules say.
std::string BaseDir(const char* var, const char* fallback) {
    // An empty or relative value such as "cfg" is ignored; with the variable unset and
    // HOME=/home/a, XdgConfigHome gives /home/a/.config.
    const std::string value = Env(var);
    if (!value.empty() && value.front() == '/') return NormalizePath(value);
    return Join(HomeDir(), fallback);
}

std::string DefaultUserDir(const std::string& name) {
    // Only these eight names have a default, each relative to home; any other name gives an empty
    // path.
    static const struct { const char* key; const char* folder; } kDefaults[] = {
        {"DESKTOP", "Desktop"},     {"DOCUMENTS", "Documents"}, {"DOWNLOAD", "Downloads"},
        {"MUSIC", "Music"},         {"PICTURES", "Pictures"},   {"VIDEOS", "Videos"},
        {"TEMPLATES", "Templates"}, {"PUBLICSHARE", "Public"},
    };
    for (const auto& d : kDefaults)
        if (name == d.key) return Join(HomeDir(), d.folder);
    return {};
}

// One line of user-dirs.dirs: XDG_DESKTOP_DIR="$HOME/Desktop"; only "$HOME/..." and
// absolute paths are allowed there.
bool ParseUserDirLine(const std::string& line, const std::string& key, std::string& out) {
    const std::string prefix = "XDG_" + key + "_DIR=";
    // Leading blanks are allowed, but the key must follow them at once, so a commented line "#
    // XDG_..." never matches.
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, prefix.size(), prefix) != 0) return false;
    std::string value = line.substr(start + prefix.size());
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t')) value.pop_back();
    // The value must be wholly quoted; a lone quote fails the size check.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return false;
    value = value.substr(1, value.size() - 2);
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        unescaped += value[i];
    }
    // "$HOME" alone gives the home itself, "$HOME/Desktop" gives home + "/Desktop", and "$HOMEX"
    // is refused because the rest does not start with '/'.
    if (unescaped.rfind("$HOME", 0) == 0) {
        const std::string rest = unescaped.substr(5);
        if (!rest.empty() && rest.front() != '/') return false;
        const std::string home = HomeDir();
        // Without a home the entry is refused; XdgUserDir then tries DefaultUserDir, which also
        // needs the home.
        if (home.empty()) return false;
        out = NormalizePath(home + rest);
        return true;
    }
    // Any other form, such as a relative path or another variable, is refused.
    if (!unescaped.empty() && unescaped.front() == '/') {
        out = NormalizePath(unescaped);
        return true;
    }
    return false;
}

std::string EnsureSpecialFolder(int number, std::string* error) {
    const std::string folder = ShellFolderPath(number, false);
    if (folder.empty()) {
        if (error) *error = "找不到用户的主文件夹";
        return {};
    }
    // An existing folder is returned untouched; otherwise error is passed on to MakeFolders and an
    // empty path comes back when it fails.
    if (!FolderExists(folder) && !MakeFolders(folder, error)) return {};
    return folder;
}

} // namespace

int WindowsVersionCode() { return 2001; }

std::string HomeDir() {
    // A relative HOME is returned as it is; SpecialFolderPath later rejects the relative paths
    // built from it.
    std::string home = Env("HOME");
    if (!home.empty()) return NormalizePath(home);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return NormalizePath(pw->pw_dir);
    return {};
}

std::string XdgConfigHome() { return BaseDir("XDG_CONFIG_HOME", ".config"); }
std::string XdgDataHome() { return BaseDir("XDG_DATA_HOME", ".local/share"); }
std::string XdgCacheHome() { return BaseDir("XDG_CACHE_HOME", ".cache"); }

std::string XdgUserDir(const std::string& name) {
    // A missing file leaves the stream failed, so the loop never runs and the defaults apply;
    // lines that do not parse are skipped.
    std::ifstream in(XdgConfigHome() + "/user-dirs.dirs");
    std::string found;
    for (std::string line; std::getline(in, line);) {
        std::string value;
        if (ParseUserDirLine(line, name, value)) found = value; // the last entry counts
    }
    return found.empty() ? DefaultUserDir(name) : found;
}

std::string SpecialFolderPath(int number, bool withSlash, int versionCode) {
    (void)versionCode; // one generation of the desktop only
    std::string path;
    switch (number) {
    case 0: path = XdgUserDir("DESKTOP"); break;
    // Three numbers share one folder.
    case 2: case 11: case 48: path = Join(XdgDataHome(), "applications"); break;
    case 5: path = XdgUserDir("DOCUMENTS"); break;
    case 6: path = Join(HomeDir(), "Favorites"); break;
    case 7: path = Join(XdgConfigHome(), "autostart"); break;
    case 8: path = Join(XdgDataHome(), "RecentDocuments"); break;
    case 14: path = XdgUserDir("VIDEOS"); break;
    case 26: path = XdgConfigHome(); break;
    case 28: path = XdgDataHome(); break;
    case 32: path = XdgCacheHome(); break;
    case 37: path = Join(XdgConfigHome(), "vantaro"); break;
    // An unknown number leaves path empty, which the check below turns into an empty result
    // whatever withSlash says.
    default: break;
    }
    // Without a home the folders cannot be placed; never let them fall to the root.
    if (path.empty() || path.front() != '/' || path == "/") return {};
    path = NormalizePath(path);
    return withSlash ? AddTrailingBackslash(path) : path;
}

// versionCode takes its default of -1.
std::string ShellFolderPath(int number, bool withSlash) { return SpecialFolderPath(number, withSlash); }

// Number 37 is the "vantaro" folder under the config home.
std::string SystemFolder() { return SpecialFolderPath(37, true); }

std::string WindowsFolder() { return {}; }

// Number 6 is ~/Favorites and 8 is RecentDocuments under the data home.
std::string FavoritesFolder(std::string* error) { return EnsureSpecialFolder(6, error); }

std::string RecentFolder(std::string* error) { return EnsureSpecialFolder(8, error); }

} // namespace vantaro
