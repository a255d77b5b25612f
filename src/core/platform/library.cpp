/*
 * Finds and loads shared libraries: LibraryCandidates lists lib<name>.so in the set folder or else
 * the executable's folder, then the bare file name, and TBoundLibrary dlopens the first that loads
 * and dlcloses it when destroyed.
 */
#include "core/platform/library.h"

#include "core/common/paths.h"

#include <dlfcn.h>
#include <mutex>

namespace vantaro {

namespace {
std::mutex gFolderMutex;
std::string gFolder;
} // namespace

void SetLibraryFolder(std::string folder) {
    std::lock_guard lock(gFolderMutex);
    gFolder = std::move(folder);
}

std::vector<std::string> LibraryCandidates(std::string_view name) {
    const std::string file = "lib" + std::string(name) + ".so";
    std::string folder;
    {
        std::lock_guard lock(gFolderMutex);
        folder = gFolder;
    }
    if (folder.empty()) {
        const std::string exe = ProgramPath();
        if (!exe.empty()) folder = FolderOf(exe);
    }
    std::vector<std::string> candidates;
    // E.g. name "dirpick" gives JoinPath(folder, "libdirpick.so") and then "libdirpick.so"; when
    // no folder is found only the bare name remains.
    if (!folder.empty()) candidates.push_back(JoinPath(folder, file));
    candidates.push_back(file);
    return candidates;
}

TBoundLibrary::TBoundLibrary(const std::vector<std::string>& candidates) {
    for (const auto& name : candidates) {
        // A bare name goes through the platform's search; a path is taken only if it is a file.
        if (name.find('/') != std::string::npos && !FileExists(name)) continue;
        // RTLD_NOW resolves every symbol at load, so a library with a missing dependency fails
        // here and the next candidate is tried.
        handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle) break;
    }
}

TBoundLibrary::~TBoundLibrary() {
    // Pointers got through Export are no longer usable after this.
    if (handle) ::dlclose(handle);
}

void* TBoundLibrary::Symbol(const char* name) const { return handle ? ::dlsym(handle, name) : nullptr; }

} // namespace vantaro
