#include "core/catalogue/batchcollect.h"

#include "core/common/folderentries.h"
#include "core/common/paths.h"

#include <utility>

namespace vantaro {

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
        if (SamePath(line, path)) return false;
    list.push_back(path);
    return true;
}

namespace {

// Links are never walked into. A file is collected also through a link, but only a regular
// one: reading a FIFO or a device would never end, and none of them can be a catalogue or a
// data file. Telling a link's target takes a stat, which never opens the entry.
constexpr LinkRule kLinks = LinkRule::ReportTarget;

bool IsRegularFile(const FolderEntry& e) {
    return e.kind == EntryKind::File || (e.kind == EntryKind::Link && e.target == EntryKind::File);
}

void Walk(const std::string& folder, std::string_view extension, const std::atomic<bool>& stop,
          const std::function<void(const std::string&)>& looking,
          const std::function<void(const std::string&)>& found) {
    std::vector<std::string> folders;
    std::vector<std::pair<std::string, bool>> files; // name, collected when it matches
    {
        // One listing, two passes: subfolders before the folder's own files.
        TFolderReader dir(folder, kLinks);
        if (!dir.ok()) return;
        FolderEntry entry;
        while (dir.Next(entry)) {
            if (entry.kind == EntryKind::Folder) folders.push_back(entry.name);
            else files.emplace_back(entry.name, HasExtension(entry.name, extension) && IsRegularFile(entry));
        }
    }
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
    std::string start = NormalizePath(folder);
    if (start.back() != '/') start.push_back('/');
    Walk(start, extension, stop, looking, found);
}

void CollectCatalogueFolder(const std::string& folder, const std::atomic<bool>& stop,
                            const std::function<void(const std::string&)>& looking,
                            const std::function<void(const std::string&)>& found) {
    CollectFolderFiles(folder, ".db", stop, looking, found);
}

} // namespace vantaro
