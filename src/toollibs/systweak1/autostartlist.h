#pragma once
// The user's XDG autostart entries: listed, switched off and on through "Hidden=true",
// removed.
#include <string>
#include <vector>

namespace systweak1 {

struct TAutostartEntry {
    std::string path;
    std::string name; // the entry's Name, or its file name when it has none
    bool hidden = false;
};

std::vector<TAutostartEntry> ListAutostartEntries(const std::string& folder);
// Rewrites the entry with or without "Hidden=true" in its [Desktop Entry] group, keeping
// every other line; a link is replaced by a file of its own rather than written through.
bool SetEntryHidden(const std::string& path, bool hidden);

} // namespace systweak1
