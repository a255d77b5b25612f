#include "catalogue/batchcollect.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <utility>

namespace vantaro {

std::string NormaliseCataloguePath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

bool SameCataloguePath(std::string_view a, std::string_view b) {
    return NormaliseCataloguePath(a) == NormaliseCataloguePath(b);
}

bool HasCatalogueExtension(std::string_view name) { return HasExtension(name, ".db"); }

bool HasExtension(std::string_view name, std::string_view extension) {
    if (name.size() < extension.size()) return false;
    const std::string_view tail = name.substr(name.size() - extension.size());
    for (size_t i = 0; i < tail.size(); ++i) {
        const char c = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] | 0x20) : tail[i];
        if (c != extension[i]) return false;
    }
    return true;
}

bool AddCatalogueLine(std::vector<std::string>& list, const std::string& path) {
    for (const auto& line : list)
        if (SameCataloguePath(line, path)) return false;
    list.push_back(path);
    return true;
}

namespace {

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

bool IsRealFolder(const std::string& path, const dirent* entry) {
    if (entry->d_type == DT_DIR) return true;
    if (entry->d_type != DT_UNKNOWN) return false;
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Only regular files (also through a link) are collected: reading a FIFO or a device would
// never end, and none of them can be a catalogue or a data file. stat never opens the entry.
bool IsRegularFile(const std::string& path, const dirent* entry) {
    if (entry->d_type == DT_REG) return true;
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) return false;
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void Walk(const std::string& folder, std::string_view extension, const std::atomic<bool>& stop,
          const std::function<void(const std::string&)>& looking,
          const std::function<void(const std::string&)>& found) {
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) return;
    // One listing, two passes: subfolders before the folder's own files.
    std::vector<std::string> folders;
    std::vector<std::pair<std::string, bool>> files; // name, collected when it matches
    while (const dirent* entry = readdir(dir.get())) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string full = folder + name;
        if (IsRealFolder(full, entry)) {
            folders.push_back(std::move(name));
        } else {
            const bool wanted = HasExtension(name, extension) && IsRegularFile(full, entry);
            files.emplace_back(std::move(name), wanted);
        }
    }
    dir.reset();
    for (const auto& name : folders) {
        if (stop.load(std::memory_order_relaxed)) return;
        Walk(folder + name + "/", extension, stop, looking, found);
    }
    for (const auto& [name, wanted] : files) {
        if (stop.load(std::memory_order_relaxed)) return;
        if (looking) looking(name);
        if (wanted && found) found(folder + name);
    }
}

} // namespace

void CollectFolderFiles(const std::string& folder, std::string_view extension, const std::atomic<bool>& stop,
                        const std::function<void(const std::string&)>& looking,
                        const std::function<void(const std::string&)>& found) {
    if (folder.empty()) return;
    std::string start = NormaliseCataloguePath(folder);
    if (start.back() != '/') start.push_back('/');
    Walk(start, extension, stop, looking, found);
}

void CollectCatalogueFolder(const std::string& folder, const std::atomic<bool>& stop,
                            const std::function<void(const std::string&)>& looking,
                            const std::function<void(const std::string&)>& found) {
    CollectFolderFiles(folder, ".db", stop, looking, found);
}

} // namespace vantaro
