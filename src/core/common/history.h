#pragma once
// The remembered catalogue files, personal data files and search texts: four lists, each
// mirrored by a text file in the program's folder (GB18030, one entry per line, CR LF).
// File paths keep their case and are told apart as paths; search texts are lower-cased and
// told apart without regard to ASCII case.
#include <string>
#include <vector>

namespace vantaro {

class THistory {
public:
    enum class List { CatalogueFiles = 0, DataFiles = 1, CatalogueSearchTexts = 2, DataSearchTexts = 3 };

    static constexpr const char* kFileNames[4] = {"BatchFileHistory.ini", "QuorinDataHistory.ini",
                                                  "BatchSearchFileNameHistory.ini",
                                                  "QuorinSearchFileNameHistory.ini"};

    // Loads the four lists from the program's folder, creating empty files for the missing
    // ones. Never throws: a folder that cannot be made or written leaves LastError() set.
    THistory();
    explicit THistory(std::string folder);

    // Each addition rewrites that list's file, even when the entry was already present.
    // false when the file could not be written (the list in memory is updated all the same).
    bool AddCatalogueFile(const std::string& path) { return AddPath(List::CatalogueFiles, path); }
    bool AddDataFile(const std::string& path) { return AddPath(List::DataFiles, path); }
    bool AddCatalogueSearchText(const std::string& text) { return AddText(List::CatalogueSearchTexts, text); }
    bool AddDataSearchText(const std::string& text) { return AddText(List::DataSearchTexts, text); }

    const std::vector<std::string>& Entries(List list) const { return lists_[Index(list)]; }
    const std::vector<std::string>& DataFiles() const { return Entries(List::DataFiles); }
    const std::vector<std::string>& CatalogueFiles() const { return Entries(List::CatalogueFiles); }
    const std::vector<std::string>& CatalogueSearchTexts() const { return Entries(List::CatalogueSearchTexts); }
    const std::vector<std::string>& DataSearchTexts() const { return Entries(List::DataSearchTexts); }

    // Drops the entries whose file no longer exists from the list in memory (the file is
    // rewritten at the next addition) and returns what is left, in order.
    const std::vector<std::string>& PruneMissingFiles(List list);
    // Replaces the list in memory by `paths` (duplicates dropped); the file is not written.
    void Rebuild(List list, const std::vector<std::string>& paths);
    // Adds every path of `paths` and writes the list once. An empty list is written out
    // empty, so that deleting every entry in the history window is kept.
    bool WriteBack(List list, const std::vector<std::string>& paths);

    const std::string& Folder() const { return folder_; }
    std::string FilePath(List list) const;
    // Chinese text of the last failure to make the folder or write a file; empty if none.
    const std::string& LastError() const { return lastError_; }

private:
    static size_t Index(List list) { return static_cast<size_t>(list); }
    void Load();
    bool AddPath(List list, const std::string& path);
    bool AddText(List list, const std::string& text);
    bool Contains(List list, const std::string& entry) const;
    bool Write(List list);

    std::string folder_;
    std::vector<std::string> lists_[4];
    std::string lastError_;
};

} // namespace vantaro
