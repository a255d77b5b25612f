/*
 * Loads libdirpick for a single call of its folder export, copying the chosen path before the
 * library goes out of scope and is unloaded.
 */
#include "core/platform/pickfolder.h"

#include "core/platform/library.h"

namespace vantaro {

std::vector<std::string> DirpickCandidates() { return LibraryCandidates("dirpick"); }

std::string PickFolderFrom(const std::vector<std::string>& libraries, void* owner) {
    std::string result;
    TBoundLibrary library(libraries);
    if (auto browse = library.Export<GetQuorinShellBrowseFn>("GetQuorinShellBrowse")) {
        // Copied at once: the text belongs to the library.
        if (const char* chosen = browse("/", owner, -1, 14, 80)) result = chosen;
    }
    // Stays empty when the library, the export or a choice is missing.
    return result;
}

std::string PickFolder(void* owner) { return PickFolderFrom(DirpickCandidates(), owner); }

} // namespace vantaro
