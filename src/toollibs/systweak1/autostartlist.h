#pragma once
// The user's XDG autostart entries: listed, switched off and on through "Hidden=true",
// removed. Only regular files are read; anything else is listed by its file name.
#include <cstddef>
#include <string>
#include <vector>

namespace systweak1 {

// A larger "desktop entry" is not one, and is not read.
inline constexpr std::size_t kMaxEntrySize = 1 << 20;

struct TAutostartEntry {
    std::string path;
    std::string name; // the entry's Name, or its file name when it has none
    bool hidden = false;
    bool readable = true; // false: not a regular file of at most kMaxEntrySize, left unread
};

std::vector<TAutostartEntry> ListAutostartEntries(const std::string& folder);
// Rewrites the entry with or without "Hidden=true" in its [Desktop Entry] group, keeping
// every other line; a link is replaced by a file of its own rather than written through.
// false when it cannot be read or written (an entry that is not readable, above).
bool SetEntryHidden(const std::string& path, bool hidden);

} // namespace systweak1
