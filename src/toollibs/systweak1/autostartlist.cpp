#include "autostartlist.h"

#include "platform/desktopentry.h"

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace systweak1 {

namespace {

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool IsGroup(const std::string& line) { return line.size() >= 2 && line.front() == '[' && line.back() == ']'; }

// Calls f(line) for each line of the [Desktop Entry] group.
template <typename F>
void ForMainGroup(const std::vector<std::string>& lines, F f) {
    bool inside = false;
    for (const std::string& line : lines) {
        if (IsGroup(line)) inside = line == "[Desktop Entry]";
        else if (inside) f(line);
    }
}

std::string KeyOf(const std::string& line) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) return {};
    std::string key = line.substr(0, eq);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    return key;
}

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
        if (file.size() <= 8 || file.compare(file.size() - 8, 8, ".desktop") != 0) continue;
        TAutostartEntry entry{folder + "/" + file, file, false};
        ForMainGroup(ReadLines(entry.path), [&](const std::string& line) {
            const std::string key = KeyOf(line);
            if (key == "Name") entry.name = ValueOf(line);
            else if (key == "Hidden") entry.hidden = ValueOf(line) == "true";
        });
        entries.push_back(entry);
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const TAutostartEntry& a, const TAutostartEntry& b) { return a.path < b.path; });
    return entries;
}

bool SetEntryHidden(const std::string& path, bool hidden) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    const std::vector<std::string> lines = ReadLines(path);
    std::string text;
    bool inside = false, placed = false;
    for (const std::string& line : lines) {
        if (IsGroup(line)) {
            inside = line == "[Desktop Entry]";
            text += line + "\n";
            if (inside && hidden && !placed) {
                text += "Hidden=true\n";
                placed = true;
            }
            continue;
        }
        if (inside && KeyOf(line) == "Hidden") continue;
        text += line + "\n";
    }
    if (hidden && !placed) text = "[Desktop Entry]\nHidden=true\n" + text;
    return vantaro::ReplaceFileWhole(path, text, st.st_mode & 0777);
}

} // namespace systweak1
