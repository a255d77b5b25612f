#pragma once
// Libraries bound by name for one use and unloaded again: lib<name>.so in the program's
// library folder first (the executable's own folder), then the platform's library search.
#include <string>
#include <string_view>
#include <vector>

namespace vantaro {

// Where lib<name>.so is looked for, in order.
std::vector<std::string> LibraryCandidates(std::string_view name);
// The folder looked in first; empty (the default) means the executable's folder.
void SetLibraryFolder(std::string folder);

class TBoundLibrary {
public:
    // Loads the first candidate that loads; a path is tried only when it names a file.
    explicit TBoundLibrary(const std::vector<std::string>& candidates);
    explicit TBoundLibrary(std::string_view name) : TBoundLibrary(LibraryCandidates(name)) {}
    ~TBoundLibrary();
    TBoundLibrary(const TBoundLibrary&) = delete;
    TBoundLibrary& operator=(const TBoundLibrary&) = delete;

    bool Loaded() const { return handle != nullptr; }
    // The export, or nullptr when the library or the export is missing.
    template <typename Fn>
    Fn Export(const char* name) const {
        return reinterpret_cast<Fn>(Symbol(name));
    }

private:
    void* Symbol(const char* name) const;
    void* handle = nullptr;
};

} // namespace vantaro
