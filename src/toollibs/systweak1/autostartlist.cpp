/*
 * Reads the XDG autostart entries of one folder and rewrites them to switch them off and on.
 * ListAutostartEntries reads each *.desktop file and takes Name and Hidden from its [Desktop
 * Entry] group. SetEntryHidden writes the same lines back whole, with the Hidden line dropped, or
 * placed first in that group. Both read through ReadLines.
 */
#include "toollibs/systweak1/autostartlist.h"

#include "core/common/fdio.h"
#include "core/platform/desktopentry.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace systweak1 {

namespace {

// Only a regular file of a sane size is read: a FIFO or a device in the folder (or a link to
// one) must neither block the list nor fill the memory. Opened without blocking, then checked
// on the descriptor, so what is checked is what is read.
bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
    lines.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > off_t(kMaxEntrySize)) {
        ::close(fd);
        return false;
    }
    std::string text;
    const bool read = vantaro::ReadToEnd(fd, text, kMaxEntrySize);
    ::close(fd);
    if (!read || text.size() > kMaxEntrySize) return false; // unreadable, or grew while being read
    // Splits at each newline and drops one trailing carriage return per line. Text ending in a
    // newline gives no empty last line, because start then equals the size. Example: "a\r\nb\n"
    // gives "a" and "b".
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return true;
}

// Nothing is trimmed, so " [x]" is not a group header.
bool IsGroup(const std::string& line) { return line.size() >= 2 && line.front() == '[' && line.back() == ']'; }

// Calls f(line) for each line of the [Desktop Entry] group.
template <typename F>
void ForMainGroup(const std::vector<std::string>& lines, F f) {
    bool inside = false;
    for (const std::string& line : lines) {
        // A later group ends the main one, and lines before any header are skipped.
        if (IsGroup(line)) inside = line == "[Desktop Entry]";
        else if (inside) f(line);
    }
}

// Spaces before '=' are dropped, so "Name = x" gives the key "Name". A line with no '=' gives an
// empty key, which matches nothing.
std::string KeyOf(const std::string& line) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) return {};
    std::string key = line.substr(0, eq);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    return key;
}

// Only called on lines whose key matched, so the '=' exists. Leading spaces are dropped and
// trailing ones kept.
std::string ValueOf(const std::string& line) {
    std::string value = line.substr(line.find('=') + 1);
    value.erase(0, value.find_first_not_of(' '));
    return value;
}

} // namespace

std::vector<TAutostartEntry> ListAutostartEntries(const std::string& folder) {
    std::vector<TAutostartEntry> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return entries;
    while (const dirent* e = ::readdir(dir)) {
        const std::string file = e->d_name;
        // The name must be longer than the suffix: a file named just ".desktop" (8 characters) is
        // skipped.
        if (file.size() <= 8 || file.compare(file.size() - 8, 8, ".desktop") != 0) continue;
        // name starts as the file name. A Name line replaces it, and a later Name line wins over
        // an earlier one.
        TAutostartEntry entry{folder + "/" + file, file, false};
        std::vector<std::string> lines;
        // An unreadable entry leaves lines empty, so it keeps its file name and counts as not
        // hidden.
        entry.readable = ReadLines(entry.path, lines);
        ForMainGroup(lines, [&](const std::string& line) {
            const std::string key = KeyOf(line);
            if (key == "Name") entry.name = ValueOf(line);
            else if (key == "Hidden") entry.hidden = ValueOf(line) == "true";
        });
        entries.push_back(entry);
    }
    ::closedir(dir);
    // readdir returns entries in no set order; sorting by path keeps the list the same from one
    // Fill to the next.
    std::sort(entries.begin(), entries.end(),
              [](const TAutostartEntry& a, const TAutostartEntry& b) { return a.path < b.path; });
    return entries;
}

bool SetEntryHidden(const std::string& path, bool hidden) {
    struct stat st {};
    std::vector<std::string> lines;
    // stat follows a link, so the mode of the link's target is the one given to the new file.
    if (::stat(path.c_str(), &st) != 0 || !ReadLines(path, lines)) return false;
    std::string text;
    bool inside = false, placed = false;
    for (const std::string& line : lines) {
        if (IsGroup(line)) {
            inside = line == "[Desktop Entry]";
            text += line + "\n";
            // Hidden=true goes right after the first [Desktop Entry] header. Every old Hidden line
            // in that group is skipped, so afterwards there is one such line when hiding and none
            // when showing.
            if (inside && hidden && !placed) {
                text += "Hidden=true\n";
                placed = true;
            }
            continue;
        }
        if (inside && KeyOf(line) == "Hidden") continue;
        text += line + "\n";
    }
    // A file with no main group gets one at the front, so the entry still ends up hidden.
    if (hidden && !placed) text = "[Desktop Entry]\nHidden=true\n" + text;
    return vantaro::ReplaceFileWhole(path, text, st.st_mode & 0777);
}

} // namespace systweak1
