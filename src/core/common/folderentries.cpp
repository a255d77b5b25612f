#include "common/folderentries.h"

#include "common/paths.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace vantaro {

bool ReadFolderEntries(const std::string& folder, std::vector<FolderEntry>& out) {
    out.clear();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    const std::string prefix = AddTrailingBackslash(folder);
    while (const dirent* e = ::readdir(dir)) {
        FolderEntry entry{e->d_name, false};
        if (entry.name == "." || entry.name == "..") continue;
        if (e->d_type == DT_DIR) {
            entry.folder = true;
        } else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st {};
            if (::stat((prefix + entry.name).c_str(), &st) == 0) entry.folder = S_ISDIR(st.st_mode);
            else if (e->d_type == DT_UNKNOWN) continue;
        }
        out.push_back(std::move(entry));
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return true;
}

} // namespace vantaro
