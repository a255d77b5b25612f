#pragma once
// Emptying a folder without ever following a symbolic link: links are removed as entries,
// subfolders are entered through their own descriptors, so no path length or link inside
// the tree can lead the removal anywhere else.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace systweak1 {

struct TFolderCounts {
    std::uint64_t files = 0;   // everything that is neither a folder nor a link
    std::uint64_t folders = 0; // subfolders at any depth (mode 1 only)
    std::uint64_t links = 0;
    bool unreadable = false;   // some folder could not be read: there is more than counted
    std::uint64_t Total() const { return files + folders + links; }
};

struct TEmptyResult {
    std::uint64_t removed = 0;
    std::uint64_t failed = 0;
    bool stopped = false;
};

// Never emptied: "/", the system's own top folders (/etc, /usr, /lib*, ...), a mount point
// (a whole disc or partition), the home folder itself and any folder holding it. Links are
// resolved first.
bool IsRefusedFolder(const std::string& folder, const std::string& home, const std::vector<std::string>& mountPoints);

// mode 1: the folder's contents with all subfolders; mode 0: its files and links only.
TFolderCounts CountContents(const std::string& folder, int mode, const std::atomic<bool>& stop);
// removed counts up as entries go, for a progress display on another thread.
TEmptyResult EmptyFolder(const std::string& folder, int mode, const std::atomic<bool>& stop,
                         std::atomic<std::uint64_t>& removed);

} // namespace systweak1
